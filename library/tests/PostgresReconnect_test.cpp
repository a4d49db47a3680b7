// The PostgreSQL store through what a studio's database server goes
// through while a playtest runs: a restart, every session terminated, the
// server stopped for a while, and an answer to a COMMIT lost on the way.
// Each case has a server of its own, which it restarts and stops.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PostgresServer.h"
#include "core/Exception.h"
#include "store/postgres/PgConnection.h"
#include "store/postgres/PostgresReportStore.h"

namespace reportlib {
namespace {

using testing::PostgresServer;

StoreQuery Report(int n) {
  char guid[64];
  std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-%012d}", n, n);
  return StoreQuery{guid, "Doe", "Jane", "jane@example.com",
                    "vType=crash&vMap=c1a0&vX=" + std::to_string(n) + "&vY=2"};
}

std::vector<std::string> Texts(const std::vector<ReportField>& fields) {
  std::vector<std::string> texts;
  for (const ReportField& field : fields) texts.push_back(field.name + "=" + field.value);
  return texts;
}

// Closes every session on the library's database from a connection of its
// own, as an administrator or a failover does.
void TerminateSessions(const std::string& uri) {
  PgConnection admin(uri);
  admin.Execute(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
      " WHERE datname = current_database() AND pid <> pg_backend_pid()",
      "test");
}

// The reads a page makes, each on the store's reading connections; several
// at once first, so that the pool holds several idle connections.
void ReadPages(PostgresReportStore& store) {
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) readers.emplace_back([&] { store.Count(); });
  for (std::thread& reader : readers) reader.join();
}

struct Drop {
  const char* name;
  std::function<void(PostgresServer&, const std::string& uri)> drop;
};

const Drop kDrops[] = {
    {"pg_ctl restart", [](PostgresServer& server, const std::string&) { server.Restart(); }},
    {"pg_terminate_backend of every session",
     [](PostgresServer&, const std::string& uri) { TerminateSessions(uri); }},
};

TEST(PostgresReconnect, StoresAndReadsSucceedFirstTimeAfterTheConnectionsAreDropped) {
  PostgresServer server;
  for (const Drop& drop : kDrops) {
    SCOPED_TRACE(drop.name);
    const std::string uri = server.FreshDatabase();
    PostgresReportStore store(uri);
    ASSERT_EQ(store.Store(Report(1)), StoreOutcome::kStored);
    ReadPages(store);

    // Between two stores: the second is stored at its first try.
    drop.drop(server, uri);
    ASSERT_EQ(store.Store(Report(2)), StoreOutcome::kStored);
    EXPECT_EQ(store.Store(Report(2)), StoreOutcome::kAlreadyStored);

    // Between two page reads: every read of the next page answers.
    drop.drop(server, uri);
    const ReportStore::Overview page = store.Look(ReportFilter(), "vType", 5, 0, 10,
                                                  ReportStore::Order::kNewestFirst);
    EXPECT_EQ(page.matching, 2);
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.rows[0].sequence, 2);
    GroupSummary before;
    ASSERT_TRUE(store.FindGroup(1, before));
    drop.drop(server, uri);
    EXPECT_EQ(store.ListGroups(ReportFilter(), "", 0, 10).groups, 1);
    drop.drop(server, uri);
    GroupSummary after;
    ASSERT_TRUE(store.FindGroup(1, after));
    EXPECT_EQ(Texts(after.fields), Texts(before.fields));
    EXPECT_EQ(after.count, 2);
    drop.drop(server, uri);
    EXPECT_TRUE(store.Contains(Report(1).guid));
    std::vector<std::thread> readers;
    std::atomic<int> counted{0};
    for (int i = 0; i < 4; ++i) {
      readers.emplace_back([&] { counted += store.Count() == 2; });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(counted.load(), 4);

    // A change whose transaction never began is made after a drop too: a group's.
    drop.drop(server, uri);
    TriageChange comment;
    comment.action = "comment";
    comment.value = "seen after the restart";
    EXPECT_EQ(store.ApplyTriage(1, "lead", comment, {"lead"}), "");
    EXPECT_EQ(store.GroupHistory(1).size(), 1u);
    // And an erasure.
    drop.drop(server, uri);
    EXPECT_EQ(store.Erase(EraseScope::Report(1)), 1);
    EXPECT_EQ(store.Count(), 1);
  }
}

TEST(PostgresReconnect, WithTheServerDownAStoreFailsAtOnceSayingWhyAndSucceedsAfterTheStart) {
  PostgresServer server;
  const std::string uri = server.FreshDatabase();
  PostgresReportStore store(uri);
  ASSERT_EQ(store.Store(Report(1)), StoreOutcome::kStored);
  server.Halt();
  const struct {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"store", [&] { store.Store(Report(2)); }},
      {"page", [&] { store.Count(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.run();
      ADD_FAILURE() << "answered with the server stopped";
    } catch (const Exception& error) {
      EXPECT_NE(std::string(error.what()).find("cannot connect to the database"),
                std::string::npos)
          << error.what();
    }
  }
  server.Resume();
  EXPECT_EQ(store.Store(Report(2)), StoreOutcome::kStored);
  EXPECT_EQ(store.Count(), 2);
  EXPECT_EQ(store.LastSequence(), 2);
}

// A loopback relay between the store and the server that, once armed, lets
// the next COMMIT through and closes the connection as its answer comes
// back: the transaction is committed, and the store never hears so.
class CommitAnswerCutter {
 public:
  explicit CommitAnswerCutter(int server_port) : server_port_(server_port) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("relay: cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    accepting_ = std::thread([this] { Accept(); });
  }
  ~CommitAnswerCutter() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    accepting_.join();
    for (std::thread& relay : relays_) relay.join();
  }

  int port() const { return port_; }
  void Arm() {
    cut_ = false;
    armed_ = true;
  }
  bool Cut() const { return cut_; }

 private:
  void Accept() {
    while (!stopping_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int server = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(server_port_);
      if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        close(server);
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      relays_.emplace_back([this, client, server] { Relay(client, server); });
    }
  }

  static bool Holds(const char* data, ssize_t size, const char* text) {
    return std::search(data, data + size, text, text + std::strlen(text)) != data + size;
  }

  void Relay(int client, int server) {
    bool commit_sent = false;
    pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[65536];
    while (!stopping_) {
      if (poll(both, 2, 100) < 0) break;
      if (both[0].revents) {
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        if (armed_ && Holds(buffer, got, "COMMIT")) commit_sent = true;
        if (write(server, buffer, got) != got) break;
      }
      if (both[1].revents) {
        const ssize_t got = read(server, buffer, sizeof buffer);
        if (got <= 0) break;
        // The server's "COMMIT" command tag: it has committed.
        if (commit_sent && Holds(buffer, got, "COMMIT")) {
          armed_ = false;
          cut_ = true;
          break;
        }
        if (write(client, buffer, got) != got) break;
      }
    }
    close(client);
    close(server);
  }

  const int server_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> armed_{false};
  std::atomic<bool> cut_{false};
  std::mutex mutex_;
  std::thread accepting_;
  std::vector<std::thread> relays_;
};

TEST(PostgresReconnect, ACommitWhoseAnswerIsLostStoresOnceAndAChangeIsNotMadeTwice) {
  PostgresServer server;
  const std::string direct = server.FreshDatabase();
  CommitAnswerCutter cutter(server.port());
  const std::string relayed = "postgresql://postgres@127.0.0.1:" +
                              std::to_string(cutter.port()) +
                              direct.substr(direct.rfind('/'));
  PostgresReportStore store(relayed);
  ASSERT_EQ(store.Store(Report(1)), StoreOutcome::kStored);

  // The store runs again on a new connection, finds its GUID and stores
  // nothing more: the gateway hears "stored" either way.
  cutter.Arm();
  EXPECT_EQ(store.Store(Report(2)), StoreOutcome::kAlreadyStored);
  EXPECT_TRUE(cutter.Cut());
  PgConnection check(direct);
  const PgResult stored = check.Run(
      "SELECT count(*), max(sequence) FROM reports WHERE guid = $1", {Bytea(Report(2).guid)},
      "test");
  EXPECT_EQ(stored.Number(0, 0), 1);
  EXPECT_EQ(stored.Number(0, 1), 2);
  EXPECT_EQ(store.Count(), 2);
  EXPECT_EQ(store.Store(Report(3)), StoreOutcome::kStored);
  EXPECT_EQ(store.LastSequence(), 3);

  // A comment is not repeatable: the failure says the connection was lost,
  // and the comment, committed, is there once.
  cutter.Arm();
  TriageChange comment;
  comment.action = "comment";
  comment.value = "once";
  EXPECT_THROW(store.ApplyTriage(1, "lead", comment, {"lead"}), ConnectionLost);
  EXPECT_TRUE(cutter.Cut());
  EXPECT_EQ(check.Run("SELECT count(*) FROM group_events WHERE value = 'once'", {}, "test")
                .Number(0, 0),
            1);
  EXPECT_EQ(store.ApplyTriage(1, "lead", comment, {"lead"}), "");
}

}  // namespace
}  // namespace reportlib
