// A PostgreSQL server of the test's own: initdb in a temporary folder owned by
// the `postgres` system user (the tests run as root, which PostgreSQL refuses
// to run as), pg_ctl on a Unix socket in that folder and a free loopback port,
// stopped and removed with the object, also when the test fails. Without
// Debian's postgresql package, Start() throws an exception that says so: the
// PostgreSQL cases fail, they are never skipped.
#pragma once

#include <string>
#include <vector>

namespace reportlib::testing {

class PostgresServer {
 public:
  // Starts the server; throws std::runtime_error naming what went wrong
  // (PostgreSQL missing, initdb or the start failing: with the server's log).
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  int port() const { return port_; }
  // Creates an empty database `name` (letters, digits and '_') and returns
  // its URI, "postgresql://postgres@127.0.0.1:PORT/NAME".
  std::string CreateDatabase(const std::string& name);
  // A new database of its own for each call: "NAME_1", "NAME_2", ...
  std::string FreshDatabase(const std::string& prefix = "library");

  // What a studio's server goes through: a restart (every session closed,
  // the server back when it returns), and a stop and a start on the same
  // port and data. Each waits, bounded, for pg_ctl to finish.
  void Restart();
  void Halt();
  void Resume();

 private:
  void Start();
  void Stop();
  std::vector<std::string> PgCtl(const char* action) const;

  std::string bin_;     // the folder of initdb and pg_ctl
  std::string folder_;  // the temporary folder: data/, the socket, the log
  int port_ = 0;
  int databases_ = 0;
};

// One server for the whole test program, started at its first use (initdb
// costs seconds) and stopped when the program's tests end; a test takes a
// database of its own (FreshDatabase). Throws as the constructor does.
PostgresServer& SharedPostgresServer();

// The folder holding initdb and pg_ctl of the newest PostgreSQL installed
// (/usr/lib/postgresql/<version>/bin); empty when there is none.
std::string PostgresBinFolder();

}  // namespace reportlib::testing
