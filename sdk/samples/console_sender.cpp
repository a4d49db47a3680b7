// console_sender: sends each argument as one report with Client::Send() and
// prints what the gateway answered. COM starts the gateway if none runs.
//
//   console_sender "vMap=c1a0&vNote=hello" "vMap=c1a1"
//
// Exit code: 0 when every report was taken; 1 when one was refused (the
// rest are not sent); 2 when no gateway could be reached.
#define WIN32_LEAN_AND_MEAN
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "ZarnicClient.h"

namespace {

// Arguments come in the ANSI code page; the client takes UTF-16 as well.
std::wstring FromAnsi(const char* text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(size > 0 ? size : 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], size);
  wide.resize(wide.size() - 1);  // the NUL
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  // Send() runs on this thread, so COM must be initialised here.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fprintf(stderr, "console_sender: COM cannot be initialised\n");
    return 2;
  }
  int status = 0;
  {
    zarnic::Client gateway;
    for (int i = 1; i < argc && status == 0; ++i) {
      const zarnic::SendResult result = gateway.Send(FromAnsi(argv[i]));
      if (result.ok()) {
        std::printf("sent: %s\n", argv[i]);
      } else {
        std::printf("not sent: %s\n  0x%08lX %s\n", argv[i], static_cast<unsigned long>(result.hr),
                    result.description.c_str());
        status = result.verdict == zarnic::Verdict::kNoGateway ? 2 : 1;
      }
    }
  }  // the client lets go of the gateway before COM ends
  CoUninitialize();
  return status;
}
