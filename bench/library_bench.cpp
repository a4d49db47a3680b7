// library_bench: N simulated gateways against a running reference library.
// Each gateway uploads reports as the gateway does: a verification of the
// report's record GUID (not stored yet), then the store query; one report is
// done when the store is acknowledged. Over kept-alive connections (one per
// gateway, as a reverse proxy keeps them) or a new connection per request.
// Prints reports per second and the latency of a report (p50, p99, max).
// With --slow-clients K, K hostile clients from K loopback addresses
// (127.0.0.2, 127.0.0.3, ...) meanwhile send request heads a byte at a time,
// one byte every second, and open a new connection whenever the library
// closes theirs. Figures, not assertions; bench/library-bench starts a fresh
// library. With --ports P1,P2,... gateway i uploads to the library on the
// i-th port in turn (several libraries on one database, each gateway kept on
// one, as a balancer that keeps connections spreads them).
//
//   library_bench --port P|--ports P1,P2 [--host 127.0.0.1] [--path /PAGE] [--gateways N]
//                 [--reports M] [--mode keepalive|new] [--seconds S]
//                 [--slow-clients K]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::vector<int> ports;  // --ports: the gateways spread over these in turn
  std::string path = "/Playtester1_HLClient_Entry.ASP";
  int gateways = 8;
  int reports = 500;  // per gateway
  bool keep_alive = true;
  int seconds = 60;  // the run stops after this, finished or not
  int slow_clients = 0;
};

// One HTTP/1.1 client connection that reconnects when the server closes it.
class Connection {
 public:
  Connection(const Options& options, int port) : options_(options), port_(port) {}
  ~Connection() { Close(); }

  // Sends a GET and reads the answer; the body, or "" on any failure.
  bool Get(const std::string& target, std::string& body) {
    if (fd_ < 0 && !Open()) return false;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + options_.host +
                                "\r\nUser-Agent: library_bench\r\n" +
                                (options_.keep_alive ? "" : "Connection: close\r\n") + "\r\n";
    // One write, as WinHTTP sends a request without a body.
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      Close();
      return false;
    }
    const bool ok = ReadAnswer(body);
    if (!ok || !options_.keep_alive || server_closes_) Close();
    return ok;
  }
  long reconnects() const { return opened_ > 0 ? opened_ - 1 : 0; }

 private:
  bool Open() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    inet_pton(AF_INET, options_.host.c_str(), &address.sin_addr);
    const timeval limit{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      Close();
      return false;
    }
    ++opened_;
    buffer_.clear();
    return true;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    server_closes_ = false;
  }
  bool Fill() {
    char chunk[8192];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  bool ReadAnswer(std::string& body) {
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return false;
    }
    std::string head = buffer_.substr(0, end);
    for (char& c : head) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const size_t length_at = head.find("\r\ncontent-length:");
    if (head.rfind("http/1.1 200", 0) != 0 || length_at == std::string::npos) return false;
    const size_t length = std::strtoul(head.c_str() + length_at + 17, nullptr, 10);
    server_closes_ = head.find("\r\nconnection: close") != std::string::npos;
    while (buffer_.size() < end + 4 + length) {
      if (!Fill()) return false;
    }
    body = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    return true;
  }

  const Options& options_;
  const int port_;
  int fd_ = -1;
  long opened_ = 0;
  bool server_closes_ = false;
  std::string buffer_;
};

std::string NewGuid(std::mt19937_64& random) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string guid = "{";
  for (int group : {8, 4, 4, 4, 12}) {
    if (guid.size() > 1) guid += '-';
    for (int i = 0; i < group; ++i) guid += kHex[random() % 16];
  }
  return guid + "}";
}

struct GatewayResult {
  std::vector<double> report_ms;
  long failures = 0;
  long reconnects = 0;
};

void RunGateway(const Options& options, int index, Clock::time_point deadline,
                GatewayResult& result) {
  std::mt19937_64 random(std::random_device{}() ^ (static_cast<uint64_t>(index) << 32));
  Connection connection(options, options.ports[index % options.ports.size()]);
  std::string body;
  for (int i = 0; i < options.reports && Clock::now() < deadline; ++i) {
    const std::string guid = NewGuid(random);
    const Clock::time_point start = Clock::now();
    const bool verified = connection.Get(options.path + "?VerifyRecord=" + guid, body) &&
                          body.find("!false!") != std::string::npos;
    const bool stored =
        verified &&
        connection.Get(options.path + "?VerifyKey=" + guid + "&vLastName=Bench&vFirstName=Gateway" +
                           std::to_string(index) +
                           "&vEmailAddress=bench@example.org&vReport=load%20test&vMap=c1a0&vX=" +
                           std::to_string(i) + "&vY=-77.5&vZ=12",
                       body) &&
        body.find("!true!") != std::string::npos;
    if (!stored) {
      ++result.failures;
      continue;
    }
    result.report_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  result.reconnects = connection.reconnects();
}

// One slow client from its own loopback address: an endless head, a byte a
// second, on a connection opened again whenever the library closes it.
void RunSlowClient(const Options& options, int index, const std::atomic<bool>& stop) {
  const std::string head = "GET " + options.path + " HTTP/1.1\r\nHost: " + options.host + "\r\n";
  while (!stop) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(2 + index));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(options.port));
    inet_pton(AF_INET, options.host.c_str(), &address.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    for (size_t sent = 0; !stop; ++sent) {
      const char byte = sent < head.size() ? head[sent] : 'x';
      if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
      for (int tenth = 0; tenth < 10 && !stop; ++tenth) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    close(fd);
  }
}

bool ReadInt(const char* text, int low, int high, int& value) {
  char* end = nullptr;
  const long read = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || read < low || read > high) return false;
  value = static_cast<int>(read);
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: library_bench --port P|--ports P1,P2 [--host 127.0.0.1] [--path /PAGE] [--gateways N]\n"
               "                     [--reports M] [--mode keepalive|new] [--seconds S]\n"
               "                     [--slow-clients K]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    const std::string flag = argv[i];
    const char* value = argv[i + 1];
    bool ok = true;
    if (flag == "--port") {
      ok = ReadInt(value, 1, 65535, options.port);
      options.ports = {options.port};
    } else if (flag == "--ports") {
      std::string list = value;
      options.ports.clear();
      for (size_t from = 0; ok && from <= list.size();) {
        const size_t comma = std::min(list.find(',', from), list.size());
        int port = 0;
        ok = ReadInt(list.substr(from, comma - from).c_str(), 1, 65535, port);
        options.ports.push_back(port);
        from = comma + 1;
      }
      if (ok) options.port = options.ports.front();
    } else if (flag == "--host") {
      options.host = value;  // a loopback address: the benchmark's only target
    } else if (flag == "--path") {
      options.path = value;
    } else if (flag == "--gateways") {
      ok = ReadInt(value, 1, 256, options.gateways);
    } else if (flag == "--reports") {
      ok = ReadInt(value, 1, 1000000, options.reports);
    } else if (flag == "--seconds") {
      ok = ReadInt(value, 1, 600, options.seconds);
    } else if (flag == "--slow-clients") {
      ok = ReadInt(value, 0, 250, options.slow_clients);
    } else if (flag == "--mode") {
      ok = std::string(value) == "keepalive" || std::string(value) == "new";
      options.keep_alive = std::string(value) == "keepalive";
    } else {
      ok = false;
    }
    if (!ok) return Usage();
  }
  in_addr parsed;
  if (options.port == 0 || inet_pton(AF_INET, options.host.c_str(), &parsed) != 1 ||
      (ntohl(parsed.s_addr) >> 24) != 127) {
    std::fprintf(stderr, "library_bench: give --port, and a loopback --host\n");
    return Usage();
  }

  std::atomic<bool> stop_slow{false};
  std::vector<std::thread> slow;
  for (int i = 0; i < options.slow_clients; ++i) {
    slow.emplace_back(RunSlowClient, std::cref(options), i, std::cref(stop_slow));
  }
  // The slow clients take their connections before the gateways start.
  if (options.slow_clients > 0) std::this_thread::sleep_for(std::chrono::seconds(2));

  std::vector<GatewayResult> results(options.gateways);
  std::vector<std::thread> gateways;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::seconds(options.seconds);
  for (int i = 0; i < options.gateways; ++i) {
    gateways.emplace_back(RunGateway, std::cref(options), i, deadline, std::ref(results[i]));
  }
  for (std::thread& gateway : gateways) gateway.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop_slow = true;
  for (std::thread& client : slow) client.join();

  std::vector<double> all;
  long failures = 0, reconnects = 0;
  for (const GatewayResult& result : results) {
    all.insert(all.end(), result.report_ms.begin(), result.report_ms.end());
    failures += result.failures;
    reconnects += result.reconnects;
  }
  std::sort(all.begin(), all.end());
  const auto at = [&](double share) {
    return all.empty() ? 0.0
                       : all[std::min(all.size() - 1, static_cast<size_t>(all.size() * share))];
  };
  std::printf(
      "%-9s libraries %d  gateways %3d  slow %3d  reports %7zu in %6.2f s  %8.1f reports/s  report p50 %7.2f ms  p99 "
      "%7.2f ms  max %7.2f ms  failures %ld  reconnects %ld\n",
      options.keep_alive ? "keepalive" : "new", static_cast<int>(options.ports.size()),
      options.gateways, options.slow_clients, all.size(), seconds,
      all.size() / seconds, at(0.50), at(0.99), all.empty() ? 0.0 : all.back(), failures,
      reconnects);
  return failures == 0 ? 0 : 1;
}
