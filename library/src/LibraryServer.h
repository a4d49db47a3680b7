// The library's listener: serves the routes on one thread pool and can close
// its port for a while and reopen it on the same port number, so that clients
// meet a real "connection refused" (a library that is down).
//
// Start() binds (port 0 picks a free port) and serves on a background thread.
// GoDown() may be called from any thread, request handlers included. Stop()
// ends serving, cuts injected delays short and joins; the destructor stops too.
// Bind failures, and a certificate or key that cannot be loaded, throw Exception.
//
// Every connection is bounded, since the library may face a whole studio
// network: a request line of kMaxRequestLineBytes (LongRequestLines.h, above
// the longest line a gateway sends; answered 414), headers of kMaxHeaderBytes
// in all (431), no body beyond kMaxBodyBytes (413), and kReadTimeout for each
// read of the request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LibraryRoutes.h"

namespace httplib {
class Server;
}

namespace reportlib {

// PEM files of the certificate (chain) and its private key; empty: plain HTTP.
struct TlsFiles {
  std::string certificate;
  std::string private_key;
};

class LibraryServer {
 public:
  static constexpr size_t kMaxHeaderBytes = 8192;
  static constexpr size_t kMaxBodyBytes = 1024;  // the gateway sends no body at all
  static constexpr std::chrono::seconds kReadTimeout{5};

  // `context.go_down` is set by the server itself.
  LibraryServer(std::string bind_host, int port, RouteContext context, TlsFiles tls = {});
  ~LibraryServer();
  LibraryServer(const LibraryServer&) = delete;
  LibraryServer& operator=(const LibraryServer&) = delete;

  // Returns the port listened on.
  int Start();
  // Closes the port now; listens again on it once `span` has passed (and
  // requests in progress have ended). A call during an outage extends it.
  void GoDown(std::chrono::milliseconds span);
  void Stop();

  int port() const { return port_; }
  const std::string& bind_host() const { return bind_host_; }

 private:
  std::unique_ptr<httplib::Server> MakeServer();
  void Serve();
  // Closes the listening socket of the current server; the mutex is held.
  void StopListeningLocked();

  const std::string bind_host_;
  int port_;
  RouteContext context_;
  const TlsFiles tls_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<httplib::Server> server_;
  bool listening_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point down_until_;
  std::thread thread_;
};

}  // namespace reportlib
