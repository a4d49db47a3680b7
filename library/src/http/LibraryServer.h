// The library's listener: serves the routes (HttpServer.h) and can close its
// port for a while and reopen it on the same port number, so that clients
// meet a real "connection refused" (a library that is down).
//
// Start() binds (port 0 picks a free port) and serves. GoDown() may be called
// from any thread, request handlers included. Stop() ends serving, cuts
// injected delays short and waits for the handlers; the destructor stops too.
// Bind failures, and a certificate or key that cannot be loaded, throw
// Exception. HttpLimits bounds what any one client can take.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "http/HttpServer.h"
#include "routes/LibraryRoutes.h"

namespace reportlib {

// PEM files of the certificate (chain) and its private key; empty: plain HTTP.
struct TlsFiles {
  std::string certificate;
  std::string private_key;
};

class LibraryServer {
 public:
  // `context.go_down` is set by the server itself.
  LibraryServer(std::string bind_host, int port, RouteContext context, TlsFiles tls = {},
                HttpLimits limits = HttpLimits());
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
  // A new server on the port; throws Exception.
  std::unique_ptr<HttpServer> Listen();
  void Serve();

  const std::string bind_host_;
  int port_;
  RouteContext context_;
  const TlsFiles tls_;
  const HttpLimits limits_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<HttpServer> server_;
  bool listening_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point down_until_;
  std::thread thread_;
};

}  // namespace reportlib
