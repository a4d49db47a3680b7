// TZarnicImpl: the class Zarnic of the report intake server. Game client code
// creates one object per client and calls SendString1 once per report; each
// report is appended as "POST:" + text to the report queue of the diagnostics
// window. Objects have no state of their own; the wrappers of win/com/ComServer.h
// own the reference count. Runs on the server's apartment thread only.
#pragma once

#include <string>

#include "Zarnic_PRJ_TLB.h"
#include "upload/core/UploadCycle.h"
#include "win/com/ComServer.h"

class TMessageQueue;

class TZarnicImpl : public TComObjectRoot, public IZarnic {
 public:
  // Finds the report queue at the moment of a call; nullptr while there is
  // none (before the diagnostics window was first shown, or after it closed).
  // Start-up points it at the diagnostics window; tests supply their own.
  using QueueProviderFunction = TMessageQueue* (*)();
  static QueueProviderFunction QueueProvider;

  // The settings the upload would use at the moment of a call (library URL,
  // names, address): a report is taken only if its store request fits with
  // them. nullptr stands for empty settings. Start-up points it at the
  // diagnostics window's settings link; tests supply their own.
  using SettingsProviderFunction = PlaytesterSettings (*)();
  static SettingsProviderFunction SettingsProvider;

  // The description a client gets when it calls while no queue exists.
  static const char* const kNoQueueMessage;

  // The interfaces offered: IUnknown and IZarnic, one and the same pointer.
  void* FindInterface(REFIID riid);

  // Appends the report; S_OK, or DISP_E_EXCEPTION with error information
  // carrying the failure's message. Never throws.
  HRESULT STDMETHODCALLTYPE SendString1(BSTR StringToSend) override;
};

// The narrow form of a report in the system's ANSI code page, as far as its
// first NUL; a null BSTR is the empty text. Throws Exception if the system
// cannot convert it.
std::string AnsiFromBstr(BSTR text);
