// TZarnicImpl: the class Zarnic of the report intake server. Game client code
// creates one object per client and calls SendString1 once per report; each
// report goes to the intake target (the report service), which appends it as
// "POST:" + text to the report queue. Objects keep nothing but the link to
// the intake; the wrappers of win/com/ComServer.h own the reference count.
// Runs on the server's apartment thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>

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

// Where the objects of a class object hand their reports: one slot shared by
// the class object and every object it made, so that the gateway can cut the
// objects off before the target goes (a client can still call while COM
// shuts the apartment down). Null: no target any more.
using IntakeLink = std::shared_ptr<ReportIntakeTarget*>;

class TZarnicImpl : public TComObjectRoot, public IZarnic {
 public:
  using Context = IntakeLink;
  explicit TZarnicImpl(IntakeLink intake) : intake_(std::move(intake)) {}

  // The description a client gets when there is no intake target.
  static const char* const kNoIntakeMessage;

  // The interfaces offered: IUnknown and IZarnic, one and the same pointer.
  void* FindInterface(REFIID riid);

  // Appends the report; S_OK, or DISP_E_EXCEPTION with error information
  // carrying the failure's message. Never throws.
  HRESULT STDMETHODCALLTYPE SendString1(BSTR StringToSend) override;

 private:
  const IntakeLink intake_;
};

// The narrow form of a report in the system's ANSI code page, as far as its
// first NUL; a null BSTR is the empty text. Throws Exception if the system
// cannot convert it.
std::string AnsiFromBstr(BSTR text);
