#include "GatewayConnection.h"

#include "Text.h"
#include "ZarnicReport.h"
#include "core/Classify.h"

namespace zarnic {

namespace {

// The description the gateway set for the call that just failed, or empty
// text when none reached this thread.
std::wstring GatewayDescription() {
  IErrorInfo* info = nullptr;
  std::wstring text;
  if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) {
      text.assign(description, SysStringLen(description));
      SysFreeString(description);
    }
    info->Release();
  }
  return text;
}

}  // namespace

SendResult GatewayConnection::Connect() {
  IZarnic* fresh = nullptr;
  const HRESULT hr = CoCreateInstance(CLSID_Zarnic, nullptr, CLSCTX_LOCAL_SERVER, IID_IZarnic,
                                      reinterpret_cast<void**>(&fresh));
  Drop();
  if (SUCCEEDED(hr)) {
    zarnic_ = fresh;
    return SendResult{};
  }
  return SendResult{hr, ClassifyConnect(hr), SystemText(hr)};
}

SendResult GatewayConnection::Send(std::wstring_view report) {
  BSTR text = SysAllocStringLen(report.data(), static_cast<UINT>(report.size()));
  if (text == nullptr && !report.empty()) {
    return SendResult{E_OUTOFMEMORY, Verdict::kRefused, SystemText(E_OUTOFMEMORY)};
  }
  SetErrorInfo(0, nullptr);  // a stale description must not pass for this call's
  const HRESULT hr = zarnic_->SendString1(text);
  SysFreeString(text);
  if (SUCCEEDED(hr)) return SendResult{hr, Verdict::kAccepted, std::string()};
  const std::string gateway = Utf8FromWide(GatewayDescription());
  return SendResult{hr, ClassifyCall(hr, gateway), gateway.empty() ? SystemText(hr) : gateway};
}

void GatewayConnection::Drop() {
  if (zarnic_ != nullptr) zarnic_->Release();
  zarnic_ = nullptr;
  retired_ = false;
}

}  // namespace zarnic
