/*
 * Keeps at most one serving HttpServer and replaces it after an outage. Start opens the first and
 * launches Serve, which sleeps until GoDown shuts the listener or Stop sets stopping_; after an
 * outage it retires the old server and opens another. mutex_ guards the flags and down_until_
 * shared by these threads.
 */
#include "http/LibraryServer.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/Exception.h"

namespace reportlib {
namespace {

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  text = content.str();
  // Reading through rdbuf leaves the stream state alone, so only a failed open shows here; an
  // empty file returns true, hence the caller's empty checks.
  return file.good() || file.eof();
}

}  // namespace

LibraryServer::LibraryServer(std::string bind_host, int port, RouteContext context, TlsFiles tls,
                             HttpLimits limits)
    : bind_host_(std::move(bind_host)),
      port_(port),
      context_(std::move(context)),
      tls_(std::move(tls)),
      limits_(limits) {
  context_.go_down = [this](int milliseconds) { GoDown(std::chrono::milliseconds(milliseconds)); };
}

LibraryServer::~LibraryServer() { Stop(); }

std::unique_ptr<HttpServer> LibraryServer::Listen() {
  TlsPem pem;
  if (!tls_.certificate.empty() &&
      (!ReadFile(tls_.certificate, pem.certificate) || !ReadFile(tls_.private_key, pem.private_key) ||
       pem.certificate.empty() || pem.private_key.empty())) {
    throw Exception("(LibraryServer) cannot load the certificate " + tls_.certificate +
                    " with the key " + tls_.private_key);
  }
  auto server = std::make_unique<HttpServer>(
      [this](const HttpRequest& request, HttpResponse& response) {
        HandleRequest(request, response, context_);
      },
      limits_, std::move(pem));
  // Replaces a requested port 0 with the picked one, so a later reopening binds the same number.
  port_ = server->Listen(bind_host_, port_);
  return server;
}

int LibraryServer::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  server_ = Listen();
  listening_ = true;
  thread_ = std::thread([this] { Serve(); });
  return port_;
}

void LibraryServer::GoDown(std::chrono::milliseconds span) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  // Outages never shorten: 500 ms asked for 1000 ms into a 3000 ms outage still ends at 3000.
  down_until_ = std::max(down_until_, std::chrono::steady_clock::now() + span);
  if (listening_ && server_) server_->CloseListener();
  listening_ = false;
  wake_.notify_all();
}

void LibraryServer::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !listening_; });
    while (!stopping_ && std::chrono::steady_clock::now() < down_until_) {
      wake_.wait_until(lock, down_until_);
    }
    if (stopping_) return;
    // The requests in progress end, then the old server's connections close.
    std::unique_ptr<HttpServer> old = std::move(server_);
    // Destroying the server waits for its handlers, and one calling GoDown needs mutex_; holding
    // it here would deadlock.
    lock.unlock();
    old.reset();
    lock.lock();
    // Reopen the same port; another program may hold it for a moment.
    while (!stopping_) {
      try {
        server_ = Listen();
        listening_ = true;
        break;
      } catch (const std::exception& error) {  // e.g. the certificate file went away
        std::cerr << "report_library: " << error.what() << ", trying again" << std::endl;
      }
      // Waiting releases mutex_, so Stop can get in and end the retries early.
      wake_.wait_for(lock, std::chrono::milliseconds(100));
    }
  }
}

void LibraryServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || !thread_.joinable()) return;
    stopping_ = true;
    if (context_.stopping) context_.stopping();
    wake_.notify_all();
  }
  // Joined without mutex_, which Serve must retake to see stopping_ and return.
  thread_.join();
  server_.reset();
}

}  // namespace reportlib
