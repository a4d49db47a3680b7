// The library's command line:
//   report_library --database sqlite:FILE|postgresql://... (or --db FILE)
//                  [--form-secret FILE] [--port N] [--path /PAGE] [--bind HOST]
//                  [--users FILE] [--tls-cert FILE --tls-key FILE]
//                  [--launch-fields MAP,X,Y,Z] [--code-page N]
//                  [--trusted-proxy ADDRESS]... [--read-timeout-ms N]
//                  [--map-images DIR] [--keep-days N]
//                  [--group-fields A,B,...] [--group-radius N]
//                  [--enable-faults [--refuse N] [--fail N [--fail-status S]]
//                   [--delay-ms D [--delay-count N]] [--drop-ack N] [--down-ms M]]
//   report_library --add-user NAME --users FILE
//   report_library --help
// --database names the store (OpenStore.h); --db FILE is sqlite:FILE. A
// PostgreSQL URI that carries a password is refused: libpq reads it from its
// password or service file. --form-secret is the file of the secret of the
// forms that change the library (FormToken.h): beside a SQLite file unless
// given; with PostgreSQL it is needed once there are users, the same file for
// every library on one database. Port 0 picks a free port. --users names the users file of the people who
// may read the library (without it: this machine only); --add-user writes
// an entry into it and ends. --enable-faults opens the fault control (/_fault)
// for tests; the fault flags arm the same faults as /_fault and need it. Both
// are read here; only the test variant takes them (FaultSwitch.h).
// With a certificate and key (PEM files) the library serves HTTPS only.
// --launch-fields names the report fields of a place in the game (default
// vMap,vX,vY,vZ, as the kit's samples send them), for the "Play here" links.
// --group-fields (default vType,vMap) and --group-radius (game units around a
// group's first report, default 256; 0 ignores the place) say which reports
// form a group (ReportGroups.h).
// --code-page is the Windows ANSI code page of reports whose gateway does
// not say which it sends (CodePage.h; default 1252).
// --trusted-proxy names a reverse proxy (an IP address; repeatable) whose
// X-Forwarded-For names the client for the sign-in throttle. --read-timeout-ms
// is the longest a client may stay silent (default 5000; whole seconds, at
// least one, while an answer is read); a request's head must come whole
// within twice it.
// --map-images is the folder of the maps' pictures (MapRoutes.h);
// --keep-days erases reports older than N days at start and daily (Retention.h).
// Parsing throws Exception with a message that names the bad argument.
#pragma once

#include <string>
#include <vector>

#include "store/OpenStore.h"
#include "store/PlayHere.h"
#include "store/ReportGroups.h"

namespace reportlib {

struct LibraryOptions {
  std::string database;  // as OpenStore reads it; --db FILE gives "sqlite:FILE"
  std::string form_secret_path;  // empty: beside a SQLite file
  int port = 8080;
  std::string page_path = "/Playtester1_HLClient_Entry.ASP";
  std::string bind_host = "127.0.0.1";
  std::string tls_cert;  // PEM certificate (chain); empty: plain HTTP
  std::string tls_key;   // PEM private key of that certificate
  std::string users_path;  // empty: loopback clients only
  std::string add_user;    // set: write this user's entry into users_path and end
  bool help = false;       // print the usage and end
  LaunchFields launch;
  std::vector<std::string> group_fields = GroupRules().fields;
  int group_radius = 256;
  int code_page = 1252;
  std::vector<std::string> trusted_proxies;  // canonical addresses
  int read_timeout_ms = 5000;
  std::string map_images;  // empty: no pictures, the maps get axes and a grid
  int keep_days = 0;       // 0: reports are kept until erased
  bool fault_control = false;
  // Fault-control parameters in /_fault's names, e.g. {"refuse", "2"}.
  std::vector<std::pair<std::string, std::string>> faults;
};

LibraryOptions ParseCommandLine(const std::vector<std::string>& arguments);

// The file of the forms' secret: --form-secret, else beside the SQLite file
// ("FILE.form-secret"); "" for a PostgreSQL database without --form-secret.
std::string FormSecretPath(const LibraryOptions& options);

extern const char* const kUsage;

}  // namespace reportlib
