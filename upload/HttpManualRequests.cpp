// The manual request controls of the diagnostics window. Their panel is
// created disabled and nothing enables it; the handlers stay usable from code.
// Each request runs on the linked exchange and shows its traffic here.
#include <string>

#include "core/Base64.h"
#include "upload/Httptst1.h"
#include "win/gui/MessageBox.h"

namespace {

// The example credential of HTTP Basic authentication (RFC 2617) and its
// encoded form as the standard gives it.
constexpr char kBasicCredential[] = "Aladdin:open sesame";
constexpr char kBasicCredentialEncoded[] = "QWxhZGRpbjpvcGVuIHNlc2FtZQ==";

}  // namespace

void THttpTestForm::GetButtonClick(TObject* /*Sender*/) {
  if (Exchange == nullptr) return;
  // The answer is only shown, not used.
  Exchange->HttpGet(URLEdit->Text().c_str(), ProxyHostEdit->Text().c_str(),
                    ProxyPortEdit->Text().c_str(), StringToSend->Text().c_str(),
                    DateTimeEdit->Text().c_str(), nullptr);
}

void THttpTestForm::PostButtonClick(TObject* /*Sender*/) {
  if (Exchange == nullptr) return;
  Exchange->Post(URLEdit->Text(), DataEdit->Text(), ProxyHostEdit->Text(), ProxyPortEdit->Text());
}

void THttpTestForm::HeadButtonClick(TObject* /*Sender*/) {
  if (Exchange == nullptr) return;
  Exchange->Head(URLEdit->Text(), ProxyHostEdit->Text(), ProxyPortEdit->Text(),
                 DateTimeEdit->Text());
}

void THttpTestForm::AbortButtonClick(TObject* /*Sender*/) {
  if (Exchange != nullptr) Exchange->Abort();
}

void THttpTestForm::Check64ButtonClick(TObject* /*Sender*/) {
  DisplayMemo->Lines.Add(Base64EncodeLine(kBasicCredential) == kBasicCredentialEncoded
                             ? "Base64 encoding works OK !"
                             : "Base64 encoding does not work !");
}

void THttpTestForm::Button1Click(TObject* /*Sender*/) {
  ShowMessageBox("Disabled", "Title", MB_OK);
}
