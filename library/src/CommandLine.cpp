#include "CommandLine.h"

#include <map>

#include "text/CodePage.h"
#include "access/AccessGate.h"
#include "core/Exception.h"

namespace reportlib {
namespace {

// Command-line fault flags and the /_fault parameters they stand for.
const std::map<std::string, std::string> kFaultFlags = {{"--refuse", "refuse"},
                                                        {"--fail", "fail"},
                                                        {"--fail-status", "status"},
                                                        {"--delay-ms", "delay"},
                                                        {"--delay-count", "delay_count"},
                                                        {"--drop-ack", "drop_ack"},
                                                        {"--down-ms", "down"}};

int ReadPort(const std::string& text) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) > 65535) {
    throw Exception("(ParseCommandLine) bad port: " + text);
  }
  return std::stoi(text);
}

}  // namespace

const char* const kUsage =
    "usage: report_library --database DATABASE [--form-secret FILE] [--port N]\n"
    "       [--path /PAGE] [--bind HOST]\n"
    "       [--users FILE] [--tls-cert FILE --tls-key FILE] [--launch-fields MAP,X,Y,Z]\n"
    "       [--code-page N] [--trusted-proxy ADDRESS]... [--read-timeout-ms N]\n"
    "       [--map-images DIR] [--keep-days N]\n"
    "       [--group-fields A,B,...] [--group-radius N]\n"
    "       [--enable-faults [--refuse N] [--fail N [--fail-status S]]\n"
    "        [--delay-ms D [--delay-count N]] [--drop-ack N] [--down-ms M]]\n"
    "       report_library --add-user NAME --users FILE\n"
    "       report_library --help\n"
    "\n"
    "DATABASE is sqlite:FILE (created when missing; --db FILE means the same) or\n"
    "postgresql://USER@HOST[:PORT]/NAME (also postgres://). A PostgreSQL password is\n"
    "never taken from the command line: libpq reads it from its password file\n"
    "(~/.pgpass or PGPASSFILE), a service file (PGSERVICEFILE) or its environment.\n"
    "--form-secret names the file of the secret of the library's forms (default: beside\n"
    "a SQLite file); with PostgreSQL and --users it is needed, the same for every\n"
    "library on one database.\n"
    "Serves the gateway's page (default /Playtester1_HLClient_Entry.ASP) to anyone, and\n"
    "the stored reports (/, /_reports, /_stats, the exports and every other path) only\n"
    "to the people in the users file, signed in with HTTP Basic; without --users, only\n"
    "to clients on this machine. --launch-fields names the report fields of a place in\n"
    "the game (default vMap,vX,vY,vZ) for the \"Play here\" links. --code-page is the\n"
    "Windows ANSI code page of gateways that do not name theirs (default 1252).\n"
    "--map-images names a folder of pictures of the maps (MAP.png, with its world\n"
    "bounds in MAP.json) drawn under the reports on /_map. --keep-days erases the\n"
    "reports older than N days, at start and once a day.\n"
    "Reports with equal --group-fields (default vType,vMap) within --group-radius game\n"
    "units (default 256; 0: anywhere) of a group's first report form one group (/_groups).\n"
    "Failed sign-ins are slowed down per client address; X-Forwarded-For names the\n"
    "client only when it comes from a --trusted-proxy (repeatable). --read-timeout-ms\n"
    "bounds a silent client (default 5000); a request's head must come within twice it.\n"
    "--add-user sets NAME's password in FILE (read without echo, or from standard\n"
    "input when it is not a terminal). --enable-faults and the fault flags exist in\n"
    "the tests' build report_library_faults only. See the library's README.md.\n";

LibraryOptions ParseCommandLine(const std::vector<std::string>& arguments) {
  LibraryOptions options;
  for (size_t i = 0; i < arguments.size(); i += 2) {
    const std::string& flag = arguments[i];
    if (flag == "--enable-faults" || flag == "--help" || flag == "-h") {
      (flag == "--enable-faults" ? options.fault_control : options.help) = true;
      --i;  // a flag without a value
      continue;
    }
    if (i + 1 >= arguments.size()) throw Exception("(ParseCommandLine) " + flag + " needs a value");
    const std::string& value = arguments[i + 1];
    if (flag == "--db" || flag == "--database") {
      if (!options.database.empty()) {
        throw Exception("(ParseCommandLine) give the database once, with --database or --db");
      }
      const std::string error = DatabaseNameError(value);
      if (!error.empty()) throw Exception("(ParseCommandLine) " + flag + ": " + error);
      options.database = flag == "--db" ? "sqlite:" + value : value;
    } else if (flag == "--form-secret") {
      if (value.empty()) throw Exception("(ParseCommandLine) --form-secret takes a file");
      options.form_secret_path = value;
    } else if (flag == "--port") {
      options.port = ReadPort(value);
    } else if (flag == "--path") {
      options.page_path = value;
    } else if (flag == "--bind") {
      options.bind_host = value;
    } else if (flag == "--users") {
      options.users_path = value;
    } else if (flag == "--add-user") {
      options.add_user = value;
    } else if (flag == "--tls-cert") {
      options.tls_cert = value;
    } else if (flag == "--tls-key") {
      options.tls_key = value;
    } else if (flag == "--launch-fields") {
      if (!ReadLaunchFields(value, options.launch)) {
        throw Exception("(ParseCommandLine) --launch-fields takes four field names: MAP,X,Y,Z");
      }
    } else if (flag == "--group-fields") {
      if (!ReadGroupFields(value, options.group_fields)) {
        throw Exception("(ParseCommandLine) --group-fields takes field names: A,B,...");
      }
    } else if (flag == "--group-radius") {
      if (value.empty() || value.size() > 9 ||
          value.find_first_not_of("0123456789") != std::string::npos) {
        throw Exception("(ParseCommandLine) --group-radius takes 0 to 999999999 game units: " +
                        value);
      }
      options.group_radius = std::stoi(value);
    } else if (flag == "--code-page") {
      options.code_page = CodePageOfHeader(value, 0);
      if (options.code_page == 0) {
        throw Exception("(ParseCommandLine) --code-page is one of 874, 932, 936, 949, 950,"
                        " 1250 to 1258, 65001: " + value);
      }
    } else if (flag == "--trusted-proxy") {
      const std::string address = CanonicalAddress(value);
      if (address.empty()) {
        throw Exception("(ParseCommandLine) --trusted-proxy takes an IP address: " + value);
      }
      options.trusted_proxies.push_back(address);
    } else if (flag == "--read-timeout-ms") {
      if (value.empty() || value.size() > 7 ||
          value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) < 50) {
        throw Exception("(ParseCommandLine) --read-timeout-ms takes 50 to 9999999: " + value);
      }
      options.read_timeout_ms = std::stoi(value);
    } else if (flag == "--map-images") {
      if (value.empty()) throw Exception("(ParseCommandLine) --map-images takes a folder");
      options.map_images = value;
    } else if (flag == "--keep-days") {
      if (value.empty() || value.size() > 6 ||
          value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) < 1) {
        throw Exception("(ParseCommandLine) --keep-days takes 1 to 999999: " + value);
      }
      options.keep_days = std::stoi(value);
    } else if (kFaultFlags.count(flag)) {
      options.faults.emplace_back(kFaultFlags.at(flag), value);
    } else {
      throw Exception("(ParseCommandLine) unknown argument: " + flag);
    }
  }
  if (options.help) return options;
  if (!options.add_user.empty()) {
    if (options.users_path.empty()) throw Exception("(ParseCommandLine) --add-user needs --users");
    if (!options.database.empty() || options.fault_control || !options.faults.empty()) {
      throw Exception("(ParseCommandLine) --add-user takes only --users");
    }
    return options;
  }
  if (options.database.empty()) {
    throw Exception("(ParseCommandLine) --database (or --db) is required");
  }
  if (!options.users_path.empty() && FormSecretPath(options).empty()) {
    throw Exception("(ParseCommandLine) --users with a PostgreSQL database needs --form-secret"
                    " FILE (the same file for every library on the database)");
  }
  if (options.tls_cert.empty() != options.tls_key.empty()) {
    throw Exception("(ParseCommandLine) --tls-cert and --tls-key go together");
  }
  // A library on a studio network must not take orders to fail.
  if (!options.faults.empty() && !options.fault_control) {
    throw Exception("(ParseCommandLine) fault flags need --enable-faults");
  }
  // The page shares the server with the listing and control paths.
  const std::string& page = options.page_path;
  if (page.size() < 2 || page[0] != '/' || page.rfind("/_", 0) == 0) {
    throw Exception("(ParseCommandLine) bad page path: " + page);
  }
  return options;
}

std::string FormSecretPath(const LibraryOptions& options) {
  if (!options.form_secret_path.empty()) return options.form_secret_path;
  const DatabaseName name = ReadDatabaseName(options.database);
  return name.kind == DatabaseName::Kind::kSqlite ? name.target + ".form-secret" : std::string();
}

}  // namespace reportlib
