// The main window's launch requests: its first minimise, the message of a
// second start and the poll for launch-request windows.
#include "settings/Config.h"

void TfrmConfig::FormResize(TObject* /*Sender*/) {}

void TfrmConfig::WMRunTarvex(TMessage& /*Message*/) {}

void TfrmConfig::timGotoLinkTimer(TObject* /*Sender*/) {}
