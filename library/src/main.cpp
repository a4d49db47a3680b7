// report_library: the reference central report library (see library/README.md).
#include <signal.h>

#include <iostream>
#include <map>
#include <memory>

#include "CommandLine.h"
#include "FaultSwitch.h"
#include "access/FormToken.h"
#include "http/LibraryServer.h"
#include "access/PasswordHash.h"
#include "access/PasswordPrompt.h"
#include "store/OpenStore.h"
#include "store/Retention.h"
#include "access/UsersFile.h"
#include "core/Exception.h"

using namespace reportlib;

namespace {

int AddUser(const LibraryOptions& options) {
  if (!IsUserName(options.add_user)) {
    throw Exception("(main) bad user name (1 to 64 bytes, no colon, space or control byte): " +
                    options.add_user);
  }
  const std::string entry = HashPassword(ReadNewPassword(options.add_user));
  const bool replaced = SetUserEntry(options.users_path, options.add_user, entry);
  std::cerr << "report_library: " << (replaced ? "changed the password of " : "added ")
            << options.add_user << " in " << options.users_path << std::endl;
  return 0;
}

int Run(const LibraryOptions& options, const sigset_t& stop_signals) {
  // Fault flags are checked before anything opens.
  RouteContext context;
  const FaultSwitch faults = SwitchFaults(options, context);
  // Read before anything listens: a bad users file stops the start.
  std::unique_ptr<AccessGate> access = options.users_path.empty()
                                           ? std::make_unique<AccessGate>()
                                           : std::make_unique<AccessGate>(options.users_path);
  StoreOptions store_options;
  store_options.code_page = options.code_page;
  store_options.groups.fields = options.group_fields;
  store_options.groups.radius = options.group_radius;
  store_options.groups.place = options.launch;
  const std::unique_ptr<ReportStore> opened = OpenStore(options.database, store_options);
  ReportStore& store = *opened;
  // Its first sweep ends before the port opens.
  std::unique_ptr<RetentionSweeper> retention =
      options.keep_days > 0 ? std::make_unique<RetentionSweeper>(store, options.keep_days)
                            : nullptr;
  // The secret of the forms that change the library, beside a SQLite
  // database (which the library may write) unless named; only with users,
  // since only users change.
  std::unique_ptr<FormToken> forms;
  if (access->has_users_file()) {
    forms = std::make_unique<FormToken>(LoadOrCreateSecret(FormSecretPath(options)));
  }
  LibraryStats stats;
  context.page_path = options.page_path;
  context.store = &store;
  context.stats = &stats;
  context.access = access.get();
  context.launch = options.launch;
  context.https = !options.tls_cert.empty();
  context.trusted_proxies = options.trusted_proxies;
  context.forms = forms.get();
  context.map_images = options.map_images;
  HttpLimits limits;
  limits.read_timeout = std::chrono::milliseconds(options.read_timeout_ms);
  LibraryServer server(options.bind_host, options.port, std::move(context),
                       TlsFiles{options.tls_cert, options.tls_key}, limits);
  const int port = server.Start();
  // Closed before the port is announced, so a harness sees it closed at once.
  if (faults.down_ms > 0) server.GoDown(std::chrono::milliseconds(faults.down_ms));
  // Test harnesses read this first line to learn a port picked by --port 0.
  std::cout << "listening on " << options.bind_host << ":" << port << std::endl;
  // The one who started a testing library learns the fault control's token here.
  if (!faults.token.empty()) std::cout << "fault token " << faults.token << std::endl;
  std::cerr << "report_library: " << (options.tls_cert.empty() ? "http" : "https") << ", fault control "
            << (options.fault_control ? "on" : "off") << std::endl;
  if (!access->has_users_file()) {
    std::cerr << "report_library: no --users: the reports answer only clients on this machine"
              << std::endl;
  } else {
    const size_t users = access->UserCount();
    std::cerr << "report_library: " << users << " users in " << options.users_path
              << (users == 0 ? ": nobody may read the reports yet" : "") << std::endl;
    if (options.tls_cert.empty() && !IsLoopbackName(options.bind_host)) {
      std::cerr << "report_library: warning: passwords travel in clear over plain HTTP; serve "
                   "HTTPS (--tls-cert, --tls-key) or stay behind an HTTPS proxy"
                << std::endl;
    }
  }

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  std::cerr << "report_library: signal " << signal_number << ", stopping" << std::endl;
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A dropped connection makes the library's own write fail; that must not kill it.
  signal(SIGPIPE, SIG_IGN);
  // SIGTERM and SIGINT are taken by sigwait in main; blocked before any thread starts.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    const LibraryOptions options =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::cout << kUsage;
      return 0;
    }
    if (!options.add_user.empty()) return AddUser(options);
    return Run(options, stop_signals);
  } catch (const std::exception& error) {
    std::cerr << "report_library: " << error.what() << "\n" << kUsage;
    return 1;
  }
}
