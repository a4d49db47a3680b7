#include "LibraryServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <iostream>

#include "LongRequestLines.h"
#include "core/Exception.h"

namespace reportlib {
namespace {

// Injected delays hold a thread each; a gateway that gives up and retries
// must still find free threads.
constexpr size_t kRequestThreads = 32;
// An idle kept-alive connection holds a thread too.
constexpr time_t kKeepAliveSeconds = 2;
// Requests on one connection before it is closed (cpp-httplib's default is 5):
// a reverse proxy keeps its connections open and would reconnect all the time.
// Bounded, so busy kept-alive connections still hand their threads over.
constexpr size_t kKeepAliveRequests = 100;

// Bytes of the request's headers as they stood on the wire (name, ": ", value, CR LF).
size_t HeaderBytes(const httplib::Request& request) {
  size_t bytes = 0;
  for (const auto& header : request.headers) bytes += header.first.size() + header.second.size() + 4;
  return bytes;
}

}  // namespace

LibraryServer::LibraryServer(std::string bind_host, int port, RouteContext context, TlsFiles tls)
    : bind_host_(std::move(bind_host)),
      port_(port),
      context_(std::move(context)),
      tls_(std::move(tls)) {
  context_.go_down = [this](int milliseconds) { GoDown(std::chrono::milliseconds(milliseconds)); };
}

LibraryServer::~LibraryServer() { Stop(); }

std::unique_ptr<httplib::Server> LibraryServer::MakeServer() {
  std::unique_ptr<httplib::Server> server;
  if (tls_.certificate.empty()) {
    server = MakeLongLineServer();
  } else {
    server = MakeLongLineTlsServer(tls_.certificate, tls_.private_key);
    if (!server->is_valid()) {
      throw Exception("(LibraryServer) cannot load the certificate " + tls_.certificate +
                      " with the key " + tls_.private_key);
    }
  }
  server->set_read_timeout(kReadTimeout);
  server->set_keep_alive_timeout(kKeepAliveSeconds);
  server->set_keep_alive_max_count(kKeepAliveRequests);
  server->set_payload_max_length(kMaxBodyBytes);
  // Before any route: the header limit, then who may read (LibraryRoutes' AdmitRequest).
  server->set_pre_routing_handler([this](const httplib::Request& request,
                                         httplib::Response& response) {
    if (HeaderBytes(request) > kMaxHeaderBytes) {
      response.status = 431;
      return httplib::Server::HandlerResponse::Handled;
    }
    return AdmitRequest(request, response, context_) ? httplib::Server::HandlerResponse::Unhandled
                                                     : httplib::Server::HandlerResponse::Handled;
  });
  server->new_task_queue = [] { return new httplib::ThreadPool(kRequestThreads); };
  // httplib's default adds SO_REUSEPORT, which lets a second library (a stale
  // demo, a parallel test) share the port unnoticed. SO_REUSEADDR alone still
  // reopens a port whose old connections linger in TIME_WAIT.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  InstallRoutes(*server, context_);
  return server;
}

int LibraryServer::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  server_ = MakeServer();
  if (port_ == 0) {
    port_ = server_->bind_to_any_port(bind_host_);
    if (port_ < 0) port_ = 0;
  } else if (!server_->bind_to_port(bind_host_, port_)) {
    port_ = 0;
  }
  if (port_ == 0) throw Exception("(LibraryServer::Start) cannot listen on " + bind_host_);
  WidenListenQueue(*server_);
  listening_ = true;
  thread_ = std::thread([this] { Serve(); });
  return port_;
}

void LibraryServer::StopListeningLocked() {
  if (!listening_) return;
  // stop() only acts on a server that has entered its accept loop; the serving
  // thread enters it right after binding, without needing the mutex.
  for (int waited_ms = 0; !server_->is_running() && waited_ms < 2000; ++waited_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->stop();
  listening_ = false;
}

void LibraryServer::GoDown(std::chrono::milliseconds span) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || !server_) return;
  down_until_ = std::max(down_until_, std::chrono::steady_clock::now() + span);
  StopListeningLocked();
  wake_.notify_all();
}

void LibraryServer::Serve() {
  for (;;) {
    server_->listen_after_bind();  // returns once StopListeningLocked() closed the port
    std::unique_lock<std::mutex> lock(mutex_);
    listening_ = false;
    while (!stopping_ && std::chrono::steady_clock::now() < down_until_) {
      wake_.wait_until(lock, down_until_);
    }
    // Reopen the same port; another program may hold it for a moment.
    while (!stopping_) {
      try {
        auto next = MakeServer();
        if (next->bind_to_port(bind_host_, port_)) {
          WidenListenQueue(*next);
          server_ = std::move(next);
          listening_ = true;
          break;
        }
        std::cerr << "report_library: port " << port_ << " busy, trying again" << std::endl;
      } catch (const std::exception& error) {  // e.g. the certificate file went away
        std::cerr << "report_library: " << error.what() << ", trying again" << std::endl;
      }
      wake_.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (stopping_) return;
  }
}

void LibraryServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || !thread_.joinable()) return;
    stopping_ = true;
    context_.faults->CancelWaits();
    StopListeningLocked();
    wake_.notify_all();
  }
  thread_.join();
}

}  // namespace reportlib
