#include "app/ZarnicImpl.h"

#include <exception>

#include "core/Exception.h"
#include "core/StepTrace.h"
#include "win/system/AnsiText.h"

const char* const TZarnicImpl::kNoIntakeMessage =
    "(TZarnicImpl::SendString1) The report queue is not available; please try again.";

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
  step_trace::Scope timed(step_trace::Step::kCall);
  try {
    std::string report;
    {
      step_trace::Scope converting(step_trace::Step::kCallConvert);
      report = AnsiFromBstr(StringToSend);
    }
    ReportIntakeTarget* intake = intake_ ? *intake_ : nullptr;
    if (intake == nullptr) throw Exception(kNoIntakeMessage);
    intake->TakeReport(report);
    return S_OK;
  } catch (const std::exception& error) {
    return ReportComError(CLSID_Zarnic, IID_IZarnic, error.what());
  } catch (...) {
    return ReportComError(CLSID_Zarnic, IID_IZarnic,
                          "(TZarnicImpl::SendString1) Unexpected error.");
  }
}
