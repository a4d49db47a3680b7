#include "win/com/ComServer.h"

#include "core/CommandLine.h"
#include "win/system/AnsiText.h"

void TComModule::Start(HINSTANCE instance, const std::vector<std::string>& arguments) {
  Instance = instance;
  MainThreadId = GetCurrentThreadId();
  quit_when_unlocked_ = HasSwitch(arguments, kSwitchAutomation);
}

LONG TComModule::Lock() { return InterlockedIncrement(&lock_count_); }

LONG TComModule::Unlock() {
  LONG count = InterlockedDecrement(&lock_count_);
  // Exactly zero: a count driven below zero by an unmatched LockServer(FALSE)
  // must not end a server whose clients still hold objects.
  if (count == 0 && quit_when_unlocked_) PostThreadMessageA(MainThreadId, WM_QUIT, 0, 0);
  return count;
}

HRESULT ReportComError(REFCLSID clsid, REFIID iid, const std::string& message) noexcept {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return DISP_E_EXCEPTION;
  create->SetGUID(iid);
  LPOLESTR prog_id = nullptr;
  if (SUCCEEDED(ProgIDFromCLSID(clsid, &prog_id)) && prog_id != nullptr) {
    create->SetSource(prog_id);
    CoTaskMemFree(prog_id);
  }
  try {
    std::wstring description = Wide(message);
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
  } catch (...) {
    // Out of memory for the text: the error still goes out, without it.
  }
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
  return DISP_E_EXCEPTION;
}
