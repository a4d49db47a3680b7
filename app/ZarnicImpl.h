// TZarnicImpl: the class Zarnic of the report intake server. Game client code
// creates one object per client and calls SendString1 once per report; each
// report goes to the intake target (the report service), which appends it as
// "POST:" + text to the report queue. Objects have no state of their own; the
// wrappers of win/com/ComServer.h own the reference count. Runs on the
// server's apartment thread only.
#pragma once

#include <string>

#include "Zarnic_PRJ_TLB.h"
#include "win/com/ComServer.h"

// Where the intake hands a report.
class ReportIntakeTarget {
 public:
  virtual ~ReportIntakeTarget() = default;
  // Queues the report; throws Exception with the client's description when
  // it is not queued.
  virtual void TakeReport(const std::string& report) = 0;
};

class TZarnicImpl : public TComObjectRoot, public IZarnic {
 public:
  // Set by start-up before the class object is registered and cleared after
  // it is revoked, so every call that COM can deliver finds it; tests supply
  // their own.
  static ReportIntakeTarget* Intake;

  // The description a client gets when there is no intake target.
  static const char* const kNoIntakeMessage;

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
