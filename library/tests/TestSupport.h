// Helpers for the library's tests: a temporary directory, a raw HTTP/1.0
// client that sends a request target byte for byte (as the gateway does) and
// tells "no answer" from "refused", and the library program as a child process.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace reportlib::testing {

// The gateway's exchange page, where it verifies and stores reports.
constexpr const char* kPage = "/Playtester1_HLClient_Entry.ASP";

// The record GUID of the tests that store one report, and the exchange
// page's target that stores Jane Doe's `report` under it.
inline const std::string kGuid = "{11111111-2222-3333-4444-555555555555}";
std::string StoreTarget(const std::string& report);

// The lines of a text: its newline characters.
inline size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// Whether `part` occurs in `text`.
inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A fresh directory, removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RawAnswer {
  bool connected = false;  // false: the connection was refused
  bool timed_out = false;  // the answer did not end within the limit
  std::string raw;         // every byte received
  int status = 0;          // 0 when no status line arrived
  std::string body;
};

// GET `target` over HTTP/1.0 from 127.0.0.1:port, reading until the server closes.
RawAnswer RawGet(int port, const std::string& target,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));

// Sends `request` byte for byte to 127.0.0.1:port and reads until the server closes.
RawAnswer RawSend(int port, const std::string& request,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));

// Writes ca.pem (a test authority), server.pem and server.key (a certificate
// for 127.0.0.1 and localhost that it signed) into the folder. Test-only keys.
void MakeTestCertificates(const std::string& folder);

// The gateway's encoding of a verification query value: letters, digits and
// '=' stay, every other byte becomes "%" + two lowercase hexadecimal digits.
std::string GatewayEncode(const std::string& text);

// "VerifyKey=..." store query of the gateway, unencoded.
std::string StoreQueryText(const std::string& guid, const std::string& last,
                           const std::string& first, const std::string& email,
                           const std::string& report);

// A listing's lines without their second field, the received time; a line
// whose second field is not "YYYY-MM-DDTHH:MM:SS.SSSZ" becomes "BAD TIME: <line>".
std::string WithoutReceivedTimes(const std::string& listing);

// The received time of a listing's line as seconds since 1970 (UTC); -1 when malformed.
long long ReceivedSeconds(const std::string& line);

// Whether the bytes are valid UTF-8.
bool IsValidUtf8(const std::string& text);

struct ProgramResult {
  int exit_code = -1;  // -1: it did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs a program (argv[0] a path) to its end, `input` on its standard input.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input = "");

// The program's two builds: the packaged one, and the test variant with the
// fault control (--enable-faults).
enum class Program { kPackaged, kWithFaults };

// The report_library program, started with the given arguments and "--port 0";
// `launcher` comes before the program (e.g. {"ip", "netns", "exec", "ns"}).
class LibraryProcess {
 public:
  explicit LibraryProcess(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& launcher = {})
      : LibraryProcess(Program::kPackaged, arguments, launcher) {}
  LibraryProcess(Program program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& launcher = {});
  ~LibraryProcess();  // kill -9 if still running
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // The fault control's token from the second line (with --enable-faults).
  const std::string& fault_token() const { return fault_token_; }
  void Signal(int signal_number);
  // Waits for the end; the exit status as waitpid reports it.
  int Wait();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string fault_token_;
};

}  // namespace reportlib::testing
