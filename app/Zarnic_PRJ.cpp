// Entry point of the COM Gateway. The gateway's parts and their order live in
// TGateway (app/Gateway.h). A start the playtester did not ask for (the
// sign-in entry's /Quiet, or COM starting the server) shows no window and
// starts no game once the settings are confirmed. The exit code is 0 on every
// path but a failed /RegServer, which a setup must be able to tell.
#include <windows.h>

#include <string>
#include <vector>

#include "app/Gateway.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  std::vector<std::string> arguments;
  for (int i = 1; i < __argc; ++i) arguments.emplace_back(__argv[i]);
  TGateway gateway(instance, arguments);
  return gateway.Run();
}
