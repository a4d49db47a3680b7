#include "app/ZarnicServer.h"

#include "core/CommandLine.h"
#include "win/system/ProgramFile.h"

TComModule ZarnicModule;

TZarnicModuleStart::TZarnicModuleStart(HINSTANCE instance,
                                       const std::vector<std::string>& arguments) {
  ZarnicModule.Start(instance, arguments);
  ZarnicModule.Automation = true;
  switch (DecideStartupAction(arguments)) {
    case StartupAction::RegisterAndExit: {
      ZarnicModule.Run = false;
      // The failure's HRESULT is the exit code: non-zero, and it says why.
      const HRESULT hr = RegisterZarnicServer(ZarnicModule, ProgramFilePathW());
      ExitProcess(SUCCEEDED(hr) ? 0 : static_cast<UINT>(hr));
    }
    case StartupAction::UnregisterAndExit:
      ZarnicModule.Run = false;
      UnregisterZarnicServer(ProgramFilePathW());
      ExitProcess(0);
    case StartupAction::RegisterAndRun:
      RegisterZarnicServer(ZarnicModule, ProgramFilePathW());
      break;
    case StartupAction::Run:
      break;
  }
}

TZarnicClassObject::TZarnicClassObject(TComModule& module, ReportIntakeTarget& intake)
    : intake_(std::make_shared<ReportIntakeTarget*>(&intake)),
      registration_(module, CLSID_Zarnic, intake_) {}

TZarnicClassObject::~TZarnicClassObject() {
  Revoke();
  *intake_ = nullptr;
}
