// The library's HTTP server: libmicrohttpd reads and writes every connection
// on its own event threads (epoll), so a connection costs a bounded memory
// pool and never a thread; the routes run on a pool of worker threads while
// their connection waits, suspended.
//
// What any one client can take is bounded:
//  - the head of a request (request line and headers) lives in the
//    connection's memory pool: a head past HttpLimits::max_head_bytes is
//    answered 431 (414 when the request line alone does not fit) and the
//    connection closed; nothing past it is read into memory;
//  - the head must arrive whole within twice the read time-out (the time
//    runs from the connection's start, or from the previous answer on a
//    kept-alive connection), and a connection that stays silent for the read
//    time-out while it sends a request or reads an answer is closed;
//  - a kept-alive connection idle for HttpLimits::keep_alive is closed;
//  - a body beyond max_body_bytes gets 413; only a POST to a path that
//    takes a form (form_paths) has its body read, up to max_form_bytes;
//  - one address holds at most connections_per_address connections: the
//    next ones are answered 503 with a line that says so, and past half as
//    many again they are closed unread.
// A handler that throws gets 500 with a reference number; the log has the text.
// Linux only.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <sys/types.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/HttpMessages.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace reportlib {

struct HttpLimits {
  size_t max_head_bytes = 64 * 1024;
  size_t max_body_bytes = 1024;  // the gateway sends no body at all
  // Paths under these prefixes take a POST with a form (a group's triage, an erasure);
  // every other path answers GET and HEAD only.
  std::vector<std::string> form_paths = {"/_groups/", "/_erase"};
  size_t max_form_bytes = 16 * 1024;
  std::chrono::milliseconds read_timeout{5000};
  std::chrono::milliseconds keep_alive{2000};
  unsigned connections_per_address = 64;
  unsigned max_connections = 900;
  // Handlers at once. Injected delays hold one each; a gateway that gives up
  // and retries must still find a free one.
  unsigned worker_threads = 32;
};

// PEM texts (not file names); both empty: plain HTTP.
struct TlsPem {
  std::string certificate;
  std::string private_key;
};

class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

  HttpServer(Handler handler, HttpLimits limits, TlsPem tls = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (port 0 picks a free one) and serves; returns the port.
  // Throws Exception when the address cannot be bound or the TLS files are
  // unusable.
  int Listen(const std::string& host, int port);
  // Closes the listening socket: new connections are refused at once, the
  // open ones go on.
  void CloseListener();
  // Waits for the handlers at work, then closes every connection.
  void Stop();

 private:
  struct Exchange;
  struct Stream;
  struct Connection;
  class Sink;
  friend struct MhdCallbacks;

  void Opened(MHD_Connection* connection);
  void Closed(MHD_Connection* connection);
  void RequestLine(MHD_Connection* connection, const char* uri);
  void RequestDone(MHD_Connection* connection);
  // A POST to this path brings a form, read up to max_form_bytes.
  bool TakesForm(const std::string& path) const;
  // The body an exchange may bring.
  size_t BodyLimit(const Exchange& exchange) const;
  // False closes the connection without an answer.
  bool Access(MHD_Connection* connection, const char* method, const char* upload_data,
              size_t* upload_data_size, Exchange*& exchange);
  bool Answer(MHD_Connection* connection, Exchange& exchange);
  void RunHandler(const HttpRequest& request, HttpResponse& response);
  ssize_t ReadStream(const std::shared_ptr<Stream>& stream, char* buffer, size_t max);
  // Suspends the connection and runs `job` on a worker; the job resumes it.
  // False when the server is stopping.
  bool SuspendFor(MHD_Connection* connection, std::function<void()> job);
  void Resume(MHD_Connection* connection);
  void Work();
  void Watch();

  const Handler handler_;
  const HttpLimits limits_;
  const TlsPem tls_;
  MHD_Daemon* daemon_ = nullptr;
  int listen_fd_ = -1;
  bool listener_shut_ = false;

  // Connections by address and their deadlines (the head, the idle wait).
  std::mutex connections_mutex_;
  std::unordered_map<MHD_Connection*, std::unique_ptr<Connection>> connections_;
  std::map<std::string, unsigned> per_address_;

  // The workers' queue, and the connections suspended for them.
  std::mutex work_mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_idle_;
  std::deque<std::function<void()>> jobs_;
  unsigned suspended_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::thread watchdog_;
  std::atomic<bool> watching_{false};
};

}  // namespace reportlib
