#include "app/ZarnicImpl.h"

#include <exception>

#include "core/Exception.h"
#include "queue/Messagequeue.h"
#include "queue/ReportIntake.h"

TZarnicImpl::QueueProviderFunction TZarnicImpl::QueueProvider = nullptr;

const char* const TZarnicImpl::kNoQueueMessage =
    "(TZarnicImpl::SendString1) The report queue is not available yet; please try again.";

void* TZarnicImpl::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IZarnic)) {
    return static_cast<IZarnic*>(this);
  }
  return nullptr;
}

std::string AnsiFromBstr(BSTR text) {
  if (text == nullptr || text[0] == L'\0') return std::string();
  // Length -1 stops at the first NUL, wherever the BSTR's own length says.
  int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    throw Exception("(TZarnicImpl::SendString1) Unable to convert the report to ANSI text.");
  }
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], size, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(size) - 1);  // the terminating NUL
  return narrow;
}

HRESULT STDMETHODCALLTYPE TZarnicImpl::SendString1(BSTR StringToSend) {
  try {
    const std::string report = AnsiFromBstr(StringToSend);
    TMessageQueue* queue = QueueProvider != nullptr ? QueueProvider() : nullptr;
    if (queue == nullptr) throw Exception(kNoQueueMessage);
    QueueReport(*queue, report);
    return S_OK;
  } catch (const std::exception& error) {
    return ReportComError(CLSID_Zarnic, IID_IZarnic, error.what());
  } catch (...) {
    return ReportComError(CLSID_Zarnic, IID_IZarnic,
                          "(TZarnicImpl::SendString1) Unexpected error.");
  }
}
