// The library's command line:
//   report_library --db FILE [--port N] [--path /PAGE] [--bind HOST]
//                  [--refuse N] [--fail N [--fail-status S]] [--delay-ms D [--delay-count N]]
//                  [--drop-ack N] [--down-ms M]
// Port 0 picks a free port. The fault flags arm the same faults as /_fault.
// Parsing throws Exception with a message that names the bad argument.
#pragma once

#include <string>
#include <vector>

namespace reportlib {

struct LibraryOptions {
  std::string db_path;
  int port = 8080;
  std::string page_path = "/Playtester1_HLClient_Entry.ASP";
  std::string bind_host = "127.0.0.1";
  // Fault-control parameters in /_fault's names, e.g. {"refuse", "2"}.
  std::vector<std::pair<std::string, std::string>> faults;
};

LibraryOptions ParseCommandLine(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace reportlib
