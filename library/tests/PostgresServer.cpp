/*
 * Runs a private PostgreSQL server for tests in a temporary folder that holds its data, log and
 * socket, and hands out URIs of new databases on it. Construction finds the installed programs,
 * runs initdb, picks a port and starts the server; Stop kills it and deletes the folder. Halt and
 * Resume keep folder and port, so a URI given out earlier works again after Resume. Tests that
 * need no server of their own share one, which lives until the test program's global teardown.
 */
#include "PostgresServer.h"

#include <arpa/inet.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace reportlib::testing {
namespace {

constexpr const char* kServerUser = "postgres";

std::runtime_error Failure(const std::string& what) {
  return std::runtime_error("test PostgreSQL server: " + what);
}

// Binds to port 0, for which the kernel picks an unused port, and reads the choice back with
// getsockname. The socket is closed before returning so that the server can bind the port itself.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) close(fd);
    throw Failure("no free loopback port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a PostgreSQL program as the server's user; a test run by another
// user than root runs it as itself (PostgreSQL refuses only root).
ProgramResult RunAsServerUser(std::vector<std::string> argv) {
  // The "--" ends runuser's own options, so that flags such as -D reach the PostgreSQL program.
  if (geteuid() == 0) argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", kServerUser, "--"});
  return RunProgram(argv);
}

}  // namespace

// Returns the bin folder of the highest installed major version, or an empty string if none is
// found.
std::string PostgresBinFolder() {
  glob_t found{};
  std::string newest;
  int newest_version = -1;
  if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      const std::filesystem::path bin = std::filesystem::path(found.gl_pathv[i]).parent_path();
      // Compared as numbers, because as text "9" would sort after "15". For
      // /usr/lib/postgresql/15/bin the parent's name gives 15.
      const int version = std::atoi(bin.parent_path().filename().c_str());
      if (version > newest_version) {
        newest_version = version;
        newest = bin.string();
      }
    }
  }
  globfree(&found);
  return newest;
}

PostgresServer::PostgresServer() : bin_(PostgresBinFolder()) {
  if (bin_.empty() || access((bin_ + "/initdb").c_str(), X_OK) != 0) {
    throw Failure(
        "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb): run "
        "scripts/install-deps, which installs Debian's postgresql");
  }
  const passwd* user = getpwnam(kServerUser);
  // A null user is accepted for a run without root, since only the chown below, done as root,
  // reads it.
  if (!user && geteuid() == 0) {
    throw Failure(std::string("no system user ") + kServerUser + " (package postgresql)");
  }
  char pattern[] = "/tmp/library-pg-XXXXXX";
  if (!mkdtemp(pattern)) throw Failure("cannot create a temporary folder");
  folder_ = pattern;
  // The destructor does not run when a constructor throws, so the folder and a server that may
  // have started are cleaned up here.
  try {
    if (geteuid() == 0 && chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      throw Failure("cannot give " + folder_ + " to " + kServerUser);
    }
    const ProgramResult init =
        RunAsServerUser({bin_ + "/initdb", "-D", folder_ + "/data", "-A", "trust", "-U", "postgres",
                         "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"});
    if (init.exit_code != 0) throw Failure("initdb failed:\n" + init.output);
    port_ = FreeLoopbackPort();
    Start();
  } catch (...) {
    Stop();
    throw;
  }
}

PostgresServer::~PostgresServer() { Stop(); }

// -w waits, bounded by -t, until the server accepts connections (or has stopped).
std::vector<std::string> PostgresServer::PgCtl(const char* action) const {
  // The port is passed on every start, so a restart keeps it. The Unix socket goes into the
  // server's own folder, which its user can write to.
  const std::string options = "-p " + std::to_string(port_) + " -k " + folder_ +
                              " -c listen_addresses=127.0.0.1 -c max_connections=200";
  return {bin_ + "/pg_ctl",
          "-D",
          folder_ + "/data",
          "-l",
          folder_ + "/server.log",
          "-o",
          options,
          "-m",
          "fast",
          "-w",
          "-t",
          "60",
          action};
}

void PostgresServer::Start() {
  const ProgramResult start = RunAsServerUser(PgCtl("start"));
  if (start.exit_code != 0) {
    throw Failure("pg_ctl start failed:\n" + start.output + "\n" +
                  ReadAll(folder_ + "/server.log"));
  }
}

void PostgresServer::Restart() {
  const ProgramResult restart = RunAsServerUser(PgCtl("restart"));
  if (restart.exit_code != 0) throw Failure("pg_ctl restart failed:\n" + restart.output);
}

void PostgresServer::Halt() {
  const ProgramResult stop = RunAsServerUser(PgCtl("stop"));
  if (stop.exit_code != 0) throw Failure("pg_ctl stop failed:\n" + stop.output);
}

void PostgresServer::Resume() { Start(); }

// Clearing folder_ at the end makes a second call do nothing. After Halt there is no
// postmaster.pid, so only the folder is removed.
void PostgresServer::Stop() {
  if (folder_.empty()) return;
  if (std::filesystem::exists(folder_ + "/data/postmaster.pid")) {
    // An immediate stop skips the shutdown checkpoint, which is fine for data deleted next.
    RunAsServerUser({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-m", "immediate", "-w", "stop"});
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

std::string PostgresServer::CreateDatabase(const std::string& name) {
  // The name is pasted into the SQL below, as CREATE DATABASE takes no parameters for it.
  for (const char c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') throw Failure("bad name " + name);
  }
  const std::string base = "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/";
  PGconn* connection = PQconnectdb((base + "postgres").c_str());
  std::string error;
  if (PQstatus(connection) != CONNECTION_OK) {
    error = PQerrorMessage(connection);
  } else {
    PGresult* result =
        PQexec(connection, ("CREATE DATABASE " + name + " TEMPLATE template0").c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK) error = PQerrorMessage(connection);
    PQclear(result);
  }
  // A failed connection must be finished too. The message was copied into error first, because
  // libpq frees its own here.
  PQfinish(connection);
  if (!error.empty()) throw Failure("cannot create database " + name + ": " + error);
  return base + name;
}

namespace {

PostgresServer* shared_server = nullptr;

class StopSharedServer : public ::testing::Environment {
 public:
  void TearDown() override {
    delete shared_server;
    shared_server = nullptr;
  }
};
// Registered during static initialization, before the tests run; GoogleTest owns and deletes the
// environment.
const auto* const kStopSharedServer = ::testing::AddGlobalTestEnvironment(new StopSharedServer);

}  // namespace

// Starts the server on first use, with the lock keeping two threads from starting two. If the
// constructor throws, the pointer stays null and the next call tries again.
PostgresServer& SharedPostgresServer() {
  static std::mutex starting;
  std::lock_guard<std::mutex> lock(starting);
  if (!shared_server) shared_server = new PostgresServer();
  return *shared_server;
}

// The counter rises before use, so prefix "a" with databases_ at 4 gives "a_5".
std::string PostgresServer::FreshDatabase(const std::string& prefix) {
  return CreateDatabase(prefix + "_" + std::to_string(++databases_));
}

}  // namespace reportlib::testing
