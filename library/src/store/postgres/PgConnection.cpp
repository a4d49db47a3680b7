/*
 * Runs SQL over libpq and lends out reading connections. Every statement sent through Run has its
 * failure sorted there into a timeout, a lost connection or a plain error, and PgReaders::Read
 * relies on that sorting to decide whether to try again. The pool's idle list, count and limit are
 * shared under one mutex, which is released while a connection is opened or set up.
 */
#include "store/postgres/PgConnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "core/Exception.h"
#include "store/ReportStore.h"

namespace reportlib {
namespace {

// SQLSTATE of a statement cancelled by statement_timeout.
constexpr const char* kQueryCanceled = "57014";

// Whether a failure's SQLSTATE says the session is over: a connection
// exception (class 08), or the server shutting down, crashing or starting
// (57P01, 57P02, 57P03; pg_terminate_backend is 57P01 too).
bool EndsTheSession(const char* state) {
  // Failures that libpq reports itself, such as a broken socket, carry no SQLSTATE; Run finds
  // those by the connection's status.
  if (!state) return false;
  return std::strncmp(state, "08", 2) == 0 || std::strcmp(state, "57P01") == 0 ||
         std::strcmp(state, "57P02") == 0 || std::strcmp(state, "57P03") == 0;
}

// libpq's message on one line (a log line each): its line breaks and
// indentation as single spaces, nothing trailing.
std::string Trimmed(const char* message) {
  std::string text;
  for (const char* c = message ? message : ""; *c; ++c) {
    const bool space = *c == '\n' || *c == '\t' || *c == ' ';
    if (!space) {
      // Blanks are added only after a non-blank, so "FATAL:  a\n\tb\n" becomes "FATAL: a b".
      text += *c;
    } else if (!text.empty() && text.back() != ' ') {
      text += ' ';
    }
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

int64_t PgResult::Number(int row, int column) const {
  // A NULL column reads as 0, since libpq gives an empty string for it; callers that must tell the
  // two apart ask IsNull.
  return std::strtoll(PQgetvalue(result_.get(), row, column), nullptr, 10);
}

double PgResult::Real(int row, int column) const {
  return std::strtod(PQgetvalue(result_.get(), row, column), nullptr);
}

std::string PgResult::Bytes(int row, int column) const {
  const char* text = PQgetvalue(result_.get(), row, column);
  const size_t length = PQgetlength(result_.get(), row, column);
  std::string bytes;
  if (length < 2 || text[0] != '\\' || text[1] != 'x') return bytes;
  // Setting bit 0x20 turns a capital letter into a small one, so both cases are read. "\x4142"
  // gives 4 * 16 + 1 = 65, "A", then 66, "B".
  const auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  bytes.reserve((length - 2) / 2);
  for (size_t i = 2; i + 1 < length; i += 2) {
    bytes += static_cast<char>(digit(text[i]) * 16 + digit(text[i + 1]));
  }
  return bytes;
}

std::string Bytea(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex = "\\x";
  hex.reserve(2 + bytes.size() * 2);
  // Unsigned, because a negative char would index before kHex; the byte 0xE9 gives "e", then "9".
  for (const unsigned char c : bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

void CheckNoPassword(const std::string& uri) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
  if (!options) {
    const std::string message = Trimmed(error);
    PQfreemem(error);
    throw Exception("(PostgresReportStore) malformed database URI: " + message);
  }
  bool has_password = false;
  // Only what the URI itself says is filled in here, so a password from the environment or a
  // password file does not count. The throw waits until the options are freed.
  for (PQconninfoOption* option = options; option->keyword; ++option) {
    if (std::strcmp(option->keyword, "password") == 0 && option->val && *option->val) {
      has_password = true;
    }
  }
  PQconninfoFree(options);
  if (has_password) {
    throw Exception(
        "(PostgresReportStore) the database URI carries a password: put it in a password file "
        "(PGPASSFILE or ~/.pgpass) or a service file instead");
  }
}

PgConnection::PgConnection(const std::string& uri) {
  // The URI's own connect_timeout, if it has one, overrides this bound
  // (values expanded from dbname replace those before it).
  const std::string timeout = std::to_string(kConnectTimeoutSeconds);
  const char* keywords[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {timeout.c_str(), uri.c_str(), nullptr};
  // The last argument makes libpq expand the URI given as dbname.
  connection_ = PQconnectdbParams(keywords, values, 1);
  if (PQstatus(connection_) != CONNECTION_OK) {
    const std::string message = Trimmed(PQerrorMessage(connection_));
    // A failed attempt still returns an object to free, and the destructor does not run when the
    // constructor throws.
    PQfinish(connection_);
    connection_ = nullptr;
    throw Exception("(PostgresReportStore) cannot connect to the database: " + message);
  }
  // Nothing is answered before its commit is on the server's disk, and a
  // server-wide default cannot weaken that. Times are UTC, as in the reports.
  Execute("SET synchronous_commit = on", "Connect");
  Execute("SET TIME ZONE 'UTC'", "Connect");
  // The result is not checked: unlike the two settings above, a failure here does not refuse the
  // connection.
  PQclear(PQexec(connection_, "SET client_min_messages = warning"));
}

PgConnection::~PgConnection() {
  if (connection_) PQfinish(connection_);
}

PgResult PgConnection::Run(const std::string& sql, const std::vector<PgParam>& params,
                           const char* operation) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // These pointers refer into `params`, which outlives the call; a null pointer is sent as SQL
  // NULL.
  for (const PgParam& param : params) values.push_back(param ? param->c_str() : nullptr);
  // The final 0 asks for results as text, which Number, Real and Bytes depend on. Parameters are
  // text too and end at the first zero byte, so binary data has to go through Bytea.
  PgResult result(PQexecParams(connection_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                               values.data(), nullptr, nullptr, 0));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
  const std::string message = std::string("(PostgresReportStore::") + operation + ") " +
                              Trimmed(PQerrorMessage(connection_));
  if (state && std::strcmp(state, kQueryCanceled) == 0) throw SearchTimedOut(message);
  // Both tests are needed: the server may have announced the end of the session while libpq still
  // counts the connection as open.
  if (PQstatus(connection_) == CONNECTION_BAD || EndsTheSession(state)) {
    throw ConnectionLost(message, false);
  }
  throw Exception(message);
}

void PgConnection::Commit(const char* operation) {
  try {
    Execute("COMMIT", operation);
  } catch (const ConnectionLost& lost) {
    // Only a lost connection leaves the outcome unknown; other failures pass through unchanged.
    throw ConnectionLost(lost.what(), true);
  }
}

PgReaders::PgReaders(std::string uri, size_t size, std::chrono::milliseconds limit)
    : uri_(std::move(uri)), size_(size), limit_(limit) {}

PgReaders::~PgReaders() = default;

PgReaders::Lease::~Lease() {
  // A lease that was moved from holds no connection and gives nothing back.
  if (connection_) readers_->Give(std::move(connection_));
}

PgReaders::Lease PgReaders::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  // open_ counts idle and lent connections and those being opened, so it must stay at or below
  // size_.
  returned_.wait(lock, [this] { return !idle_.empty() || open_ < size_; });
  // PostgreSQL reads 0 as "no limit": the shortest it has stands for none at all.
  const int64_t limit = std::max<int64_t>(limit_.count(), 1);
  std::unique_ptr<PgConnection> connection;
  while (!connection && !idle_.empty()) {
    connection = std::move(idle_.back());
    idle_.pop_back();
    // A connection the server dropped (a restart) is replaced, not lent.
    if (!connection->IsOpen()) {
      connection.reset();
      --open_;
    }
  }
  // The slot is claimed before unlocking, so that other callers cannot exceed size_ while this one
  // connects, and need not wait for it to finish.
  if (!connection) ++open_;
  lock.unlock();
  try {
    if (!connection) connection = std::make_unique<PgConnection>(uri_);
    // A new connection has -1 here, so it is always set; a reused one costs a round trip only
    // after the limit changed.
    if (connection->limit_ms != limit) {
      connection->Execute("SET statement_timeout = " + std::to_string(limit), "Reader");
      connection->limit_ms = limit;
    }
    return Lease(*this, std::move(connection));
  } catch (...) {
    lock.lock();
    // Gives the claimed slot back and wakes a waiter, or each failed connect would shrink the pool
    // for good.
    --open_;
    returned_.notify_one();
    throw;
  }
}

void PgReaders::SetLimit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  limit_ = limit;
}

void PgReaders::ForgetIdle(const std::string& why) {
  std::cerr << "report_library: " << why << "; reading again on a new connection" << std::endl;
  std::lock_guard<std::mutex> lock(mutex_);
  // Lent connections stay counted until Give sees them: with 4 open and 3 idle, 1 remains. Several
  // slots may come free, hence notify_all.
  open_ -= idle_.size();
  idle_.clear();
  returned_.notify_all();
}

void PgReaders::Give(std::unique_ptr<PgConnection> connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (connection->IsOpen()) {
    idle_.push_back(std::move(connection));
  } else {
    --open_;
  }
  // Either way one waiter can go on, with the idle connection or with the freed slot.
  returned_.notify_one();
}

}  // namespace reportlib
