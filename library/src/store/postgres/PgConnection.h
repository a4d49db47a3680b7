// libpq, thinly: one connection, results that free themselves, text
// parameters ($1, $2, ...), and a small pool of reading connections.
// Failures throw Exception naming the operation and PostgreSQL's message; a
// statement stopped by the reading connections' time limit throws
// SearchTimedOut; one that found the connection closed by the server throws
// ConnectionLost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <libpq-fe.h>

#include "core/Exception.h"

namespace reportlib {

// How long opening a connection may take before it fails: a server that is
// down or unreachable fails the request that needed it, it never holds it.
constexpr int kConnectTimeoutSeconds = 5;

// A statement that failed because the server closed the connection (its
// restart, a failover, an idle time-out, pg_terminate_backend): the same
// work may succeed on a new connection.
class ConnectionLost : public Exception {
 public:
  ConnectionLost(const std::string& message, bool commit_sent)
      : Exception(message), commit_sent(commit_sent) {}
  // COMMIT had gone out: the server may have committed the transaction.
  const bool commit_sent;
};

// A statement's parameter: text, or NULL.
using PgParam = std::optional<std::string>;

class PgResult {
 public:
  explicit PgResult(PGresult* result) : result_(result, PQclear) {}
  int Rows() const { return PQntuples(result_.get()); }
  bool IsNull(int row, int column) const { return PQgetisnull(result_.get(), row, column); }
  std::string Text(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       PQgetlength(result_.get(), row, column));
  }
  int64_t Number(int row, int column) const;
  double Real(int row, int column) const;
  // A bytea column's bytes (sent in PostgreSQL's hex form, "\\x...").
  std::string Bytes(int row, int column) const;
  PGresult* get() const { return result_.get(); }

 private:
  std::unique_ptr<PGresult, void (*)(PGresult*)> result_;
};

class PgConnection {
 public:
  // Connects with `uri` as libpq reads it (the password, if any, from
  // PGPASSFILE, ~/.pgpass, a service file or the environment).
  explicit PgConnection(const std::string& uri);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  PgResult Run(const std::string& sql, const std::vector<PgParam>& params,
               const char* operation);
  void Execute(const std::string& sql, const char* operation) { Run(sql, {}, operation); }
  // Runs `work` in a transaction: committed when it returns, rolled back when
  // it throws. A connection lost at the COMMIT throws ConnectionLost with
  // commit_sent: whether it was committed is unknown.
  template <typename Work>
  auto InTransaction(const char* operation, Work&& work) {
    Execute("BEGIN", operation);
    try {
      if constexpr (std::is_void_v<decltype(work())>) {
        work();
        Commit(operation);
      } else {
        auto result = work();
        Commit(operation);
        return result;
      }
    } catch (...) {
      if (IsOpen()) PQclear(PQexec(connection_, "ROLLBACK"));
      throw;
    }
  }
  // Whether the connection is still open, as far as libpq knows: a server
  // restart closes it, which the next statement finds.
  bool IsOpen() const { return PQstatus(connection_) == CONNECTION_OK; }
  // The statement time limit set on it, in milliseconds (-1: none set).
  int64_t limit_ms = -1;

 private:
  void Commit(const char* operation);

  PGconn* connection_ = nullptr;
};

// Bytes as a parameter for a bytea column: its hex form, "\\x4142".
std::string Bytea(const std::string& bytes);

// Refuses a URI that carries a password: it belongs in a password file.
void CheckNoPassword(const std::string& uri);

// Reading connections, made when first wanted, at most `size` at once; a
// caller waits for one when all are taken. Each bounds a statement in time.
class PgReaders {
 public:
  PgReaders(std::string uri, size_t size, std::chrono::milliseconds limit);
  ~PgReaders();

  class Lease {
   public:
    Lease(PgReaders& readers, std::unique_ptr<PgConnection> connection)
        : readers_(&readers), connection_(std::move(connection)) {}
    Lease(Lease&&) = default;
    ~Lease();
    PgConnection& operator*() const { return *connection_; }
    PgConnection* operator->() const { return connection_.get(); }

   private:
    PgReaders* readers_;
    std::unique_ptr<PgConnection> connection_;
  };
  Lease Take();
  // Runs `work` (PgConnection& -> result) on a lent connection. A connection
  // the server closed since it was last used is found by the statement
  // that uses it: the other idle ones are closed too (opened before the
  // same drop, most likely), and the work runs once more on a new one.
  template <typename Work>
  auto Read(Work&& work) {
    try {
      const Lease lease = Take();
      return work(*lease);
    } catch (const ConnectionLost& lost) {
      ForgetIdle(lost.what());
    }
    const Lease lease = Take();
    return work(*lease);
  }
  // Applies to every statement from the next Take() on; 0 or less stops
  // every statement at once (tests).
  void SetLimit(std::chrono::milliseconds limit);

 private:
  void Give(std::unique_ptr<PgConnection> connection);
  void ForgetIdle(const std::string& why);

  const std::string uri_;
  const size_t size_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  size_t open_ = 0;
  std::chrono::milliseconds limit_;
};

}  // namespace reportlib
