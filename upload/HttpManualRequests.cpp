// The manual request controls of the diagnostics window. Their panel is
// created disabled and nothing enables it; the handlers stay usable from code.
#include <memory>
#include <string>

#include "core/Base64.h"
#include "upload/Httptst1.h"
#include "upload/core/RequestUrl.h"
#include "win/gui/MessageBox.h"

namespace {

// The example credential of HTTP Basic authentication (RFC 2617) and its
// encoded form as the standard gives it.
constexpr char kBasicCredential[] = "Aladdin:open sesame";
constexpr char kBasicCredentialEncoded[] = "QWxhZGRpbjpvcGVuIHNlc2FtZQ==";

}  // namespace

void THttpTestForm::GetButtonClick(TObject* /*Sender*/) {
  std::string discarded;
  HttpGet(URLEdit->Text().c_str(), ProxyHostEdit->Text().c_str(), ProxyPortEdit->Text().c_str(),
          StringToSend->Text().c_str(), DateTimeEdit->Text().c_str(), discarded);
}

void THttpTestForm::PrepareManualRequest() {
  DisplayMemo->Lines.Clear();
  DocumentMemo->Lines.Clear();
  EnableRequestButtons(false);
  HttpCli1.Proxy = ProxyHostEdit->Text();
  HttpCli1.ProxyPort = ProxyPortEdit->Text();
  HttpCli1.RcvdStream.reset();
  HttpCli1.URL = URLEdit->Text();
  StartDocument(HttpCli1.URL);
}

void THttpTestForm::PostButtonClick(TObject* /*Sender*/) {
  PrepareManualRequest();
  HttpCli1.SendData = DataEdit->Text();
  HttpCli1.ModifiedSince.clear();
  try {
    HttpCli1.Post();
  } catch (const std::exception& error) {
    EnableRequestButtons(true);
    HttpCli1.SendData.clear();
    const THttpError* http = dynamic_cast<const THttpError*>(&error);
    DisplayMemo->Lines.Add("POST Failed !");
    DisplayMemo->Lines.Add("StatusCode   = " + std::to_string(http ? http->StatusCode : 404));
    DisplayMemo->Lines.Add("ReasonPhrase = " + (http ? http->ReasonPhrase : error.what()));
    HttpCli1DocEnd(&HttpCli1);
    return;
  }
  HttpCli1.SendData.clear();
  DisplayMemo->Lines.Add("StatusCode = " + std::to_string(HttpCli1.StatusCode));
  for (const std::string& line : HttpCli1.RcvdHeader) DisplayMemo->Lines.Add("hdr>" + line);
  std::string discarded;
  if (document_started_) LoadDocument(discarded);
  EnableRequestButtons(true);
}

void THttpTestForm::HeadButtonClick(TObject* /*Sender*/) {
  PrepareManualRequest();
  const std::string since = DateTimeEdit->Text();
  HttpCli1.ModifiedSince = since.empty() ? "" : HttpDateFromLocalText(since);
  try {
    HttpCli1.Head();
  } catch (const std::exception& error) {
    EnableRequestButtons(true);
    const THttpError* http = dynamic_cast<const THttpError*>(&error);
    DisplayMemo->Lines.Add("HEAD Failed !");
    DisplayMemo->Lines.Add("StatusCode   = " + std::to_string(http ? http->StatusCode : 404));
    DisplayMemo->Lines.Add("ReasonPhrase = " + (http ? http->ReasonPhrase : error.what()));
    return;
  }
  DisplayMemo->Lines.Add("StatusCode = " + std::to_string(HttpCli1.StatusCode));
  for (const std::string& line : HttpCli1.RcvdHeader) DisplayMemo->Lines.Add("hdr>" + line);
  EnableRequestButtons(true);
}

void THttpTestForm::AbortButtonClick(TObject* /*Sender*/) { HttpCli1.Abort(); }

void THttpTestForm::Check64ButtonClick(TObject* /*Sender*/) {
  DisplayMemo->Lines.Add(Base64EncodeLine(kBasicCredential) == kBasicCredentialEncoded
                             ? "Base64 encoding works OK !"
                             : "Base64 encoding does not work !");
}

void THttpTestForm::Button1Click(TObject* /*Sender*/) {
  ShowMessageBox("Disabled", "Title", MB_OK);
}
