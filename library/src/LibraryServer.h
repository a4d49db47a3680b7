// The library's listener: serves the routes on one thread pool and can close
// its port for a while and reopen it on the same port number, so that clients
// meet a real "connection refused" (a library that is down).
//
// Start() binds (port 0 picks a free port) and serves on a background thread.
// GoDown() may be called from any thread, request handlers included. Stop()
// ends serving, cuts injected delays short and joins; the destructor stops too.
// Bind failures throw Exception.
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

class LibraryServer {
 public:
  // `context.go_down` is set by the server itself.
  LibraryServer(std::string bind_host, int port, RouteContext context);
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

  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<httplib::Server> server_;
  bool listening_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point down_until_;
  std::thread thread_;
};

}  // namespace reportlib
