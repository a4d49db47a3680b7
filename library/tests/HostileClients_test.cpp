// The real program against clients that mean harm: endless headers, slow
// clients from many addresses while a gateway uploads, too many connections
// from one address, and password guessing around the sign-in throttle; and
// the server layer's answer to a handler that fails.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "http/HttpServer.h"
#include "access/PasswordHash.h"
#include "TestSupport.h"

namespace reportlib {
namespace {

using std::chrono::milliseconds;
using testing::LibraryProcess;
using testing::RawAnswer;
using Clock = std::chrono::steady_clock;

using testing::kPage;

// A connection to 127.0.0.1:port from the loopback address `from` (127.0.0.x).
int Connect(int port, const std::string& from = "127.0.0.1") {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("cannot connect from " + from);
  }
  return fd;
}

// Sends the request and reads the answer until the server closes, within `limit`.
RawAnswer Exchange(int fd, const std::string& request, milliseconds limit = milliseconds(5000)) {
  RawAnswer answer;
  answer.connected = true;
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const Clock::time_point deadline = Clock::now() + limit;
  char buffer[8192];
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
      answer.timed_out = true;
      break;
    }
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.raw.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  if (answer.raw.rfind("HTTP/1.", 0) == 0) answer.status = std::atoi(answer.raw.c_str() + 9);
  const size_t body = answer.raw.find("\r\n\r\n");
  if (body != std::string::npos) answer.body = answer.raw.substr(body + 4);
  return answer;
}

RawAnswer Get(int port, const std::string& target, const std::string& headers = "",
              const std::string& from = "127.0.0.1") {
  return Exchange(Connect(port, from), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                           headers + "Connection: close\r\n\r\n");
}

// The process's resident memory: now, and the most it ever held (kB).
long MemoryKb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

class HostileClientsTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  const std::string db_ = dir_.File("library.db");
};

TEST_F(HostileClientsTest, EndlessHeadersGet431AndLeaveTheMemoryFlat) {
  LibraryProcess library({"--db", db_});
  ASSERT_EQ(Get(library.port(), "/_stats").status, 200);
  const long peak_before = MemoryKb(library.pid(), "VmHWM:");
  // Eight connections at once, each sending 8 KiB header lines until the
  // library closes it, at most 40 MB each.
  std::vector<std::future<std::pair<RawAnswer, size_t>>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::async(std::launch::async, [&library] {
      const int fd = Connect(library.port());
      std::string head = "GET /_stats HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      const std::string pad = "X-Pad: " + std::string(8192, 'p') + "\r\n";
      size_t sent = 0;
      while (sent < 40u << 20) {
        const std::string& piece = sent == 0 ? head.append(pad) : pad;
        const ssize_t wrote = send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (wrote <= 0) break;
        sent += static_cast<size_t>(wrote);
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 0) > 0) break;  // the library has answered
      }
      return std::make_pair(Exchange(fd, ""), sent);
    }));
  }
  for (auto& client : clients) {
    const auto [answer, sent] = client.get();
    EXPECT_EQ(answer.status, 431) << answer.raw.substr(0, 200);
    EXPECT_LT(sent, 40u << 20) << "the library read on past the head's limit";
  }
  const long peak_after = MemoryKb(library.pid(), "VmHWM:");
  RecordProperty("peak_kb_before", std::to_string(peak_before));
  RecordProperty("peak_kb_after", std::to_string(peak_after));
  std::cout << "memory peak " << peak_before << " kB before, " << peak_after << " kB after\n";
  EXPECT_LT(peak_after - peak_before, 16 * 1024) << "kB";
  EXPECT_EQ(Get(library.port(), "/_stats").status, 200);
}

TEST_F(HostileClientsTest, SlowClientsFromManyAddressesDoNotHoldUpAGateway) {
  // A head must come whole within 2 s here; a byte every 200 ms never
  // leaves a connection silent for the 1 s read time-out.
  LibraryProcess library({"--db", db_, "--read-timeout-ms", "1000"});
  std::atomic<bool> stop{false};
  std::atomic<int> cut{0};
  std::vector<std::thread> slow;
  for (int i = 0; i < 40; ++i) {
    slow.emplace_back([&, i] {
      const int fd = Connect(library.port(), "127.0.0." + std::to_string(2 + i));
      const std::string head = std::string("GET ") + kPage + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      for (size_t sent = 0; !stop; ++sent) {
        const char byte = sent < head.size() ? head[sent] : 'x';
        if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 200) > 0) {
          char c;
          if (recv(fd, &c, 1, 0) <= 0) break;  // closed by the library
        }
      }
      if (!stop) ++cut;
      close(fd);
    });
  }
  // A stand-in gateway verifies and stores meanwhile, each request within
  // 5 s (the gateway's own limit is 20 s).
  for (int i = 0; i < 10; ++i) {
    char guid[39];
    std::snprintf(guid, sizeof guid, "{%08d-1111-2222-3333-444444444444}", i);
    const RawAnswer verified =
        Get(library.port(), std::string(kPage) + "?" + testing::GatewayEncode(std::string("VerifyRecord=") + guid));
    ASSERT_FALSE(verified.timed_out);
    EXPECT_NE(verified.body.find("!false!"), std::string::npos);
    const RawAnswer stored = Get(library.port(), std::string(kPage) + "?" +
                                                     testing::StoreQueryText(guid, "Doe", "Jane",
                                                                             "j@x", "Msg=slow"));
    ASSERT_FALSE(stored.timed_out);
    EXPECT_NE(stored.body.find("!true!"), std::string::npos);
  }
  // Every slow client is cut off once its head's time is up.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (cut < 40 && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(50));
  stop = true;
  for (std::thread& client : slow) client.join();
  EXPECT_EQ(cut, 40);
  EXPECT_EQ(Get(library.port(), "/_stats").body.find("stored 10\n") != std::string::npos, true);
}

TEST_F(HostileClientsTest, ConnectionsPerAddressAreCappedWithAnAnswer) {
  LibraryProcess library({"--db", db_});
  std::vector<int> held;
  for (int i = 0; i < 64; ++i) held.push_back(Connect(library.port(), "127.0.0.9"));
  // The library takes the 64 from its listen queue in its own time.
  RawAnswer over;
  for (const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
       Clock::now() < deadline;) {
    over = Get(library.port(), "/_stats", "", "127.0.0.9");
    if (over.status == 503) break;
  }
  EXPECT_EQ(over.status, 503);
  EXPECT_EQ(over.body, "too many connections from your address: at most 64 at once\n");
  EXPECT_NE(over.raw.find("Retry-After: 1\r\n"), std::string::npos);
  // Another address goes on; once the connections close, this one does too.
  EXPECT_EQ(Get(library.port(), "/_stats", "", "127.0.0.10").status, 200);
  for (int fd : held) close(fd);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  while ((status = Get(library.port(), "/_stats", "", "127.0.0.9").status) != 200 &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(status, 200);
}

class ThrottleTest : public HostileClientsTest {
 protected:
  void SetUp() override {
    std::ofstream(dir_.File("users")) << "lead:" << HashPassword("pw", 1000) << "\n"
                                      << "tester:" << HashPassword("tpw", 1000) << "\n";
  }
  static std::string Authorization(const std::string& base64) {
    return "Authorization: Basic " + base64 + "\r\n";
  }
  const std::string kLeadWrong = Authorization("bGVhZDp3cm9uZw==");  // lead:wrong
  const std::string kLeadRight = Authorization("bGVhZDpwdw==");      // lead:pw
  const std::string kTesterRight = Authorization("dGVzdGVyOnRwdw==");  // tester:tpw
};

TEST_F(ThrottleTest, ForwardedForCountsOnlyFromATrustedProxy) {
  {
    // No trusted proxy: a new X-Forwarded-For each time changes nothing.
    LibraryProcess library({"--db", db_, "--users", dir_.File("users")});
    EXPECT_EQ(Get(library.port(), "/_stats", "X-Forwarded-For: 192.0.2.1\r\n" + kLeadWrong).status, 401);
    for (int i = 2; i < 6; ++i) {
      const RawAnswer held = Get(library.port(), "/_stats",
                                 "X-Forwarded-For: 192.0.2." + std::to_string(i) + "\r\n" + kLeadWrong);
      EXPECT_EQ(held.status, 429) << i;
    }
    // Another name from the same address is not held up by lead's typos.
    EXPECT_EQ(Get(library.port(), "/_stats", kTesterRight).status, 200);
  }
  {
    // Behind a trusted proxy (this machine): the last address it did not add
    // itself, across all the lines.
    LibraryProcess library({"--db", db_, "--users", dir_.File("users"), "--trusted-proxy", "127.0.0.1"});
    const auto via = [&](const std::string& lines, const std::string& authorization) {
      return Get(library.port(), "/_stats", lines + authorization).status;
    };
    EXPECT_EQ(via("X-Forwarded-For: 203.0.113.7\r\n", kLeadWrong), 401);
    // The client writes its own entries in front; the proxy's entry is last.
    EXPECT_EQ(via("X-Forwarded-For: 198.51.100.1, 203.0.113.7\r\n", kLeadWrong), 429);
    EXPECT_EQ(via("X-Forwarded-For: 198.51.100.2\r\nX-Forwarded-For: 203.0.113.7\r\n", kLeadWrong),
              429);
    EXPECT_EQ(via("X-Forwarded-For: 203.0.113.7, 127.0.0.1\r\n", kLeadWrong), 429);
    // A client at another address, behind the same proxy, goes on.
    EXPECT_EQ(via("X-Forwarded-For: 203.0.113.7\r\nX-Forwarded-For: 203.0.113.8\r\n", kLeadRight), 200);
  }
}

TEST_F(ThrottleTest, ParallelGuessesWaitTheirTurn) {
  LibraryProcess library({"--db", db_, "--users", dir_.File("users")});
  std::vector<std::future<int>> guesses;
  for (int i = 0; i < 16; ++i) {
    guesses.push_back(std::async(std::launch::async, [&] {
      return Get(library.port(), "/_stats", kLeadWrong).status;
    }));
  }
  int refused = 0, held = 0;
  for (auto& guess : guesses) {
    const int status = guess.get();
    refused += status == 401;
    held += status == 429;
  }
  EXPECT_EQ(refused, 1) << "guesses of one name are checked one at a time";
  EXPECT_EQ(held, 15);
}

TEST(HttpServerErrorsTest, AnUnexpectedErrorAnswers500WithAReferenceOnly) {
  HttpServer server(
      [](const HttpRequest& request, HttpResponse& response) {
        if (request.path == "/stream") {
          response.set_chunked_content_provider("text/plain", [](DataSink&) -> bool {
            throw std::runtime_error("SQLITE_CORRUPT: database disk image is malformed");
          });
          return;
        }
        throw std::runtime_error("SQLITE_CORRUPT: database disk image is malformed");
      },
      HttpLimits());
  const int port = server.Listen("127.0.0.1", 0);
  const RawAnswer failed = Get(port, "/anything");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.raw.find("SQLITE"), std::string::npos) << failed.raw;
  EXPECT_NE(failed.body.find("reference "), std::string::npos) << failed.body;
  // A stream that fails half-way is cut off, never finished as if whole.
  const RawAnswer cut = Get(port, "/stream");
  EXPECT_EQ(cut.raw.find("SQLITE"), std::string::npos) << cut.raw;
  EXPECT_EQ(cut.raw.find("\r\n0\r\n\r\n"), std::string::npos) << "no last chunk";
}

}  // namespace
}  // namespace reportlib
