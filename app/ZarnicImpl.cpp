#include "app/ZarnicImpl.h"

#include <exception>

#include "core/Exception.h"
#include "queue/core/Messagequeue.h"
#include "app/core/ReportIntake.h"
#include "win/system/AnsiText.h"

TZarnicImpl::QueueProviderFunction TZarnicImpl::QueueProvider = nullptr;
TZarnicImpl::SettingsProviderFunction TZarnicImpl::SettingsProvider = nullptr;

const char* const TZarnicImpl::kNoQueueMessage =
    "(TZarnicImpl::SendString1) The report queue is not available yet; please try again.";

void* TZarnicImpl::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IZarnic)) {
    return static_cast<IZarnic*>(this);
  }
  return nullptr;
}

std::string AnsiFromBstr(BSTR text) {
  // The text as far as its first NUL, wherever the BSTR's own length says.
  return text == nullptr ? std::string() : Ansi(std::wstring(text));
}

HRESULT STDMETHODCALLTYPE TZarnicImpl::SendString1(BSTR StringToSend) {
  try {
    const std::string report = AnsiFromBstr(StringToSend);
    TMessageQueue* queue = QueueProvider != nullptr ? QueueProvider() : nullptr;
    if (queue == nullptr) throw Exception(kNoQueueMessage);
    QueueReport(*queue, report,
                SettingsProvider != nullptr ? SettingsProvider() : PlaytesterSettings());
    return S_OK;
  } catch (const std::exception& error) {
    return ReportComError(CLSID_Zarnic, IID_IZarnic, error.what());
  } catch (...) {
    return ReportComError(CLSID_Zarnic, IID_IZarnic,
                          "(TZarnicImpl::SendString1) Unexpected error.");
  }
}
