/*
 * Serves HTTP, or HTTPS when a certificate is given, through libmicrohttpd, and runs the handler
 * on worker threads of its own. The event threads call Access repeatedly for one request: with the
 * head, with body bytes, and then for the answer. To run the handler, the connection is suspended
 * and a job queued; the worker that finishes it resumes the connection, and the next Access call
 * queues the answer. Streamed answers fetch their chunks by the same suspend and resume. A
 * watchdog thread cuts connections that outlive their deadline.
 */
#include "http/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>

#include "LogLine.h"
#include "core/Exception.h"

namespace reportlib {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPlainText = "text/plain; charset=utf-8";
// Event threads of libmicrohttpd: they only move bytes.
constexpr unsigned kEventThreads = 2;
// Room in a connection's memory pool beyond the head: the answer's head and
// the pool's own bookkeeping.
constexpr size_t kPoolHeadroom = 0;
// Bytes a streamed answer hands libmicrohttpd at a time.
constexpr size_t kStreamBlock = 32 * 1024;

// A reference for one error, so that an answer can point into the log
// without telling the client what went wrong.
std::string NewErrorReference() {
  // Several workers can fail at the same moment and the generator keeps state, so draws take
  // turns.
  static std::mutex mutex;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(random()));
  return text;
}

// A null address leaves text and port as they were; a family other than IPv4 and IPv6 empties text
// and leaves port alone.
void AddressOf(const sockaddr* address, std::string& text, int& port) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address == nullptr) return;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer);
    port = ntohs(v4->sin_port);
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer);
    port = ntohs(v6->sin6_port);
  }
  text = buffer;
}

// The text is copied into the response, because callers pass temporaries that are gone before it
// is sent.
bool QueueText(MHD_Connection* connection, int status, const std::string& text,
               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  MHD_Response* response = MHD_create_response_from_buffer(
      text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return false;
  MHD_add_response_header(response, "Content-Type", kPlainText);
  for (const auto& [name, value] : headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  // Gives up this function's reference only; the connection holds its own until a queued response
  // is sent.
  MHD_destroy_response(response);
  return queued == MHD_YES;
}

}  // namespace

// One connection as the server watches it.
struct HttpServer::Connection {
  std::string address;
  int port = 0;
  // Stays -1 when libmicrohttpd does not tell the descriptor, and the watchdog then passes the
  // connection by.
  int fd = -1;
  // Decided once, when the connection opens; it stays set even if others from the address close
  // later.
  bool over_cap = false;
  // The head being read started then (the connection's start, or the end of
  // the previous answer), and the connection is cut at the deadline.
  Clock::time_point head_start;
  // The maximum means no deadline, as while a request is handled and answered.
  Clock::time_point deadline = Clock::time_point::max();
  bool cut = false;
  std::string target;  // the request line's target, as received
};

// One request, from its complete head to its answer.
struct HttpServer::Exchange {
  // kReading lasts until the body has arrived, kWorking while a worker owns the request and
  // response, and kAnswering from the moment the response is filled.
  enum class State { kReading, kWorking, kAnswering };
  State state = State::kReading;
  HttpRequest request;
  HttpResponse response;
  size_t body_bytes = 0;
  bool over_cap = false;
  bool takes_form = false;  // a POST to a form path: its body is kept
};

// A streamed answer: the worker makes a chunk while the connection waits.
struct HttpServer::Stream {
  HttpServer* server = nullptr;
  MHD_Connection* connection = nullptr;
  ContentProvider provider;
  std::string path;  // for the log
  // Guards chunk, sent, done and failed, which a worker fills and an event thread reads.
  std::mutex mutex;
  std::string chunk;
  // Bytes of chunk already handed to libmicrohttpd; the next read starts here.
  size_t sent = 0;
  bool done = false;
  bool failed = false;
};

// Made for one call of the provider on a worker thread. What it writes gathers in the stream's
// chunk and goes out after the connection is resumed.
class HttpServer::Sink : public DataSink {
 public:
  explicit Sink(Stream& stream) : stream_(stream) {}
  bool write(const char* data, size_t size) override {
    std::lock_guard<std::mutex> lock(stream_.mutex);
    stream_.chunk.append(data, size);
    return true;
  }
  void done() override {
    std::lock_guard<std::mutex> lock(stream_.mutex);
    stream_.done = true;
  }

 private:
  Stream& stream_;
};

// libmicrohttpd's callbacks, each handing on to the server.
struct MhdCallbacks {
  static MHD_Result Access(void* server, MHD_Connection* connection, const char*,
                           const char* method, const char*, const char* upload_data,
                           size_t* upload_data_size, void** request_context) {
    auto* exchange = static_cast<HttpServer::Exchange*>(*request_context);
    // The exchange goes by reference because the first call creates it. It is stored back whatever
    // the result, so that Completed can delete it.
    const bool go_on = static_cast<HttpServer*>(server)->Access(connection, method, upload_data,
                                                                upload_data_size, exchange);
    *request_context = exchange;
    return go_on ? MHD_YES : MHD_NO;
  }
  // libmicrohttpd takes the returned pointer as the request's first context, and null is how
  // Access recognises a new request.
  static void* RequestLine(void* server, const char* uri, MHD_Connection* connection) {
    static_cast<HttpServer*>(server)->RequestLine(connection, uri);
    return nullptr;
  }
  static void Completed(void* server, MHD_Connection* connection, void** request_context,
                        MHD_RequestTerminationCode) {
    // Ends the life of the exchange, and with it the body that a fixed answer is sent from.
    delete static_cast<HttpServer::Exchange*>(*request_context);
    *request_context = nullptr;
    static_cast<HttpServer*>(server)->RequestDone(connection);
  }
  static void Notify(void* server, MHD_Connection* connection, void**,
                     MHD_ConnectionNotificationCode event) {
    if (event == MHD_CONNECTION_NOTIFY_STARTED) {
      static_cast<HttpServer*>(server)->Opened(connection);
    } else {
      static_cast<HttpServer*>(server)->Closed(connection);
    }
  }
  // The holder is the shared pointer that Answer put on the heap; it belongs to the response until
  // Free deletes it.
  static ssize_t Read(void* holder, uint64_t, char* buffer, size_t max) {
    const auto& stream = *static_cast<std::shared_ptr<HttpServer::Stream>*>(holder);
    return stream->server->ReadStream(stream, buffer, max);
  }
  static void Free(void* holder) { delete static_cast<std::shared_ptr<HttpServer::Stream>*>(holder); }
  static MHD_Result Header(void* request, MHD_ValueKind, const char* name, const char* value) {
    // A header without a value arrives as null and is kept as an empty string.
    static_cast<HttpRequest*>(request)->headers.emplace_back(name, value ? value : "");
    return MHD_YES;
  }
};

HttpServer::HttpServer(Handler handler, HttpLimits limits, TlsPem tls)
    : handler_(std::move(handler)), limits_(limits), tls_(std::move(tls)) {}

HttpServer::~HttpServer() { Stop(); }

// Listens on the first resolved address that works, starts the threads and then the daemon, and
// returns the port in use. Throws when the host does not resolve, no address can be bound, or the
// daemon does not start.
int HttpServer::Listen(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    throw Exception("(HttpServer) cannot resolve " + host);
  }
  int family = AF_INET;
  for (addrinfo* at = found; at != nullptr && listen_fd_ < 0; at = at->ai_next) {
    const int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) continue;
    // Not SO_REUSEPORT: a second library must not share the port unnoticed.
    // SO_REUSEADDR still reopens a port whose old connections linger in TIME_WAIT.
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, at->ai_addr, at->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0) {
      listen_fd_ = fd;
      family = at->ai_family;
    } else {
      close(fd);
    }
  }
  freeaddrinfo(found);
  if (listen_fd_ < 0) throw Exception("(HttpServer) cannot listen on " + host + ":" + std::to_string(port));
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  // Reads back what was bound: for port 0 the kernel has picked a port, and the caller learns it
  // from the return value.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &length);
  std::string bound_host;
  AddressOf(reinterpret_cast<sockaddr*>(&bound), bound_host, port);

  watching_ = true;
  watchdog_ = std::thread([this] { Watch(); });
  // The workers start before the daemon, whose first request may queue a job at once.
  for (unsigned i = 0; i < limits_.worker_threads; ++i) workers_.emplace_back([this] { Work(); });

  // libmicrohttpd counts this in whole seconds, so it is rounded up: 1500 ms gives (1500 + 999) /
  // 1000 = 2. At least 1 is passed, because 0 would switch the timeout off.
  const unsigned silence_seconds = static_cast<unsigned>(
      std::max<long long>(1, (limits_.read_timeout.count() + 999) / 1000));
  // The daemon's limit per address is half as large again as the server's own. With a cap of 10 it
  // admits 15, so the 11th to 15th connection can be told why they are refused by the 503 in
  // Access.
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_LISTEN_SOCKET, listen_fd_, nullptr},
      {MHD_OPTION_THREAD_POOL_SIZE, kEventThreads, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits_.max_head_bytes + kPoolHeadroom), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, limits_.max_connections, nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT,
       limits_.connections_per_address + limits_.connections_per_address / 2, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, silence_seconds, nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&MhdCallbacks::Completed), this},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&MhdCallbacks::Notify), this},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&MhdCallbacks::RequestLine), this},
  };
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
  if (family == AF_INET6) flags |= MHD_USE_IPv6;
  if (!tls_.certificate.empty()) {
    flags |= MHD_USE_TLS;
    // The daemon gets pointers into tls_, so that member must stay unchanged while the daemon
    // runs.
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls_.certificate.c_str())});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls_.private_key.c_str())});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  // The port is given as 0 because the socket comes ready through the options.
  daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &MhdCallbacks::Access, this,
                             MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
  if (daemon_ == nullptr) {
    // The watchdog and the workers are already running; Stop ends them before the error leaves.
    Stop();
    throw Exception("(HttpServer) cannot serve on " + host + ":" + std::to_string(port) +
                    (tls_.certificate.empty() ? "" : " (is the certificate with its key usable?)"));
  }
  return port;
}

// Turns new connections away while open ones go on. A repeated call does nothing, so Stop can call
// it in any case.
void HttpServer::CloseListener() {
  if (listen_fd_ < 0 || listener_shut_) return;
  // The event threads drop the socket from their epoll sets on their own
  // time, so it stays open until MHD_stop_daemon; shutting it down makes the
  // kernel refuse new connections at once.
  if (daemon_ != nullptr && MHD_quiesce_daemon(daemon_) != listen_fd_) {
    listen_fd_ = -1;  // not handed back: MHD_stop_daemon closes it
    return;
  }
  shutdown(listen_fd_, SHUT_RDWR);
  listener_shut_ = true;
}

// The order matters. Once stopping_ is set no further connection is suspended, and the wait then
// lets the queued jobs finish and resume theirs, since MHD_stop_daemon must not meet a suspended
// connection. A second call finds nothing left to do.
void HttpServer::Stop() {
  CloseListener();
  {
    std::unique_lock<std::mutex> lock(work_mutex_);
    stopping_ = true;
    work_idle_.wait(lock, [this] { return suspended_ == 0; });
    work_ready_.notify_all();
  }
  // Closing the remaining connections still calls Completed and Closed on this object.
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  // The watchdog looks at this once per tick, so the join waits for about 100 ms at most.
  watching_ = false;
  if (watchdog_.joinable()) watchdog_.join();
}

void HttpServer::Opened(MHD_Connection* connection) {
  auto watched = std::make_unique<Connection>();
  if (const MHD_ConnectionInfo* info =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
    AddressOf(info->client_addr, watched->address, watched->port);
  }
  if (const MHD_ConnectionInfo* info =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
    watched->fd = info->connect_fd;
  }
  watched->head_start = Clock::now();
  // An absolute limit for the first head: with a read timeout of 5 s it is cut after 10 s, even if
  // bytes keep trickling in and so never trip the daemon's silence timeout.
  watched->deadline = watched->head_start + 2 * limits_.read_timeout;
  std::lock_guard<std::mutex> lock(connections_mutex_);
  // The count rises before it is compared, so with a cap of 10 the 11th connection is marked. It
  // is not closed here but answered in Access.
  watched->over_cap = ++per_address_[watched->address] > limits_.connections_per_address;
  connections_[connection] = std::move(watched);
}

void HttpServer::Closed(MHD_Connection* connection) {
  std::lock_guard<std::mutex> lock(connections_mutex_);
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  const auto count = per_address_.find(found->second->address);
  // An address leaves the map with its last connection, so the map does not grow with every client
  // ever seen.
  if (count != per_address_.end() && --count->second == 0) per_address_.erase(count);
  connections_.erase(found);
}

void HttpServer::RequestLine(MHD_Connection* connection, const char* uri) {
  std::lock_guard<std::mutex> lock(connections_mutex_);
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  Connection& watched = *found->second;
  // Kept here because this callback sees the target before libmicrohttpd splits and decodes it;
  // Access moves it into the request.
  watched.target = uri;
  // A kept-alive connection's idle wait ends with a request line; its head
  // then has the whole time.
  watched.deadline = watched.head_start + 2 * limits_.read_timeout;
}

void HttpServer::RequestDone(MHD_Connection* connection) {
  std::lock_guard<std::mutex> lock(connections_mutex_);
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  found->second->head_start = Clock::now();
  // The connection may now idle for keep_alive; the next request line sets a new deadline.
  found->second->deadline = found->second->head_start + limits_.keep_alive;
}

// Entries are prefixes, so /a also covers /a/b.
bool HttpServer::TakesForm(const std::string& path) const {
  for (const std::string& prefix : limits_.form_paths) {
    if (path.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

size_t HttpServer::BodyLimit(const Exchange& exchange) const {
  return exchange.takes_form ? limits_.max_form_bytes : limits_.max_body_bytes;
}

// Runs on an event thread, several times per request. True without a queued answer asks for a
// further call; false makes libmicrohttpd close the connection.
bool HttpServer::Access(MHD_Connection* connection, const char* method, const char* upload_data,
                        size_t* upload_data_size, Exchange*& exchange) {
  if (exchange == nullptr) {
    exchange = new Exchange;
    HttpRequest& request = exchange->request;
    request.method = method;
    {
      std::lock_guard<std::mutex> lock(connections_mutex_);
      const auto found = connections_.find(connection);
      if (found != connections_.end()) {
        Connection& watched = *found->second;
        request.target = std::move(watched.target);
        watched.target.clear();
        request.remote_addr = watched.address;
        request.remote_port = watched.port;
        exchange->over_cap = watched.over_cap;
        watched.deadline = Clock::time_point::max();  // the head is whole
      }
    }
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &MhdCallbacks::Header, &request);
    // The order counts: takes_form needs the decoded path, and BodyLimit needs takes_form.
    ReadTarget(request);
    exchange->takes_form = request.method == "POST" && TakesForm(request.path);
    const std::string length = request.get_header_value("Content-Length");
    // Refuses by the declared length before the body is read. Up to 18 digits fit in 64 bits, so
    // strtoull cannot overflow; anything longer is refused unparsed.
    if (!length.empty() &&
        (length.size() > 18 || std::strtoull(length.c_str(), nullptr, 10) > BodyLimit(*exchange))) {
      return QueueText(connection, 413, "request body too large\n", {{"Connection", "close"}});
    }
    return true;
  }
  if (*upload_data_size > 0) {  // a form is kept (within its limit); any other body dropped
    // Dropped bytes count too: a chunked body declares no length, and only this sum shows that it
    // is too large.
    exchange->body_bytes += *upload_data_size;
    if (exchange->takes_form && exchange->body_bytes <= BodyLimit(*exchange)) {
      exchange->request.body.append(upload_data, *upload_data_size);
    }
    *upload_data_size = 0;
    // The size set to zero tells libmicrohttpd that the bytes were taken.
    return true;
  }
  // No bytes are left to take, so the state decides: start the handler, keep waiting, or send what
  // it made.
  switch (exchange->state) {
    case Exchange::State::kReading:
      break;
    case Exchange::State::kWorking:
      return true;
    case Exchange::State::kAnswering:
      return Answer(connection, *exchange);
  }
  if (exchange->body_bytes > BodyLimit(*exchange)) {
    return QueueText(connection, 413, "request body too large\n", {{"Connection", "close"}});
  }
  // Closing after the answer frees the connection's place in the count for its address.
  if (exchange->over_cap) {
    return QueueText(connection, 503,
                     "too many connections from your address: at most " +
                         std::to_string(limits_.connections_per_address) + " at once\n",
                     {{"Retry-After", "1"}, {"Connection", "close"}});
  }
  const std::string& verb = exchange->request.method;
  // takes_form already implies a POST, so what is refused here is a POST to another path or some
  // other method; the Allow list depends on the path.
  if (verb != "GET" && verb != "HEAD" && !exchange->takes_form) {
    if (TakesForm(exchange->request.path)) {
      return QueueText(connection, 405, "only GET, HEAD and POST\n", {{"Allow", "GET, HEAD, POST"}});
    }
    return QueueText(connection, 405, "only GET and HEAD\n", {{"Allow", "GET, HEAD"}});
  }
  // Set before the job is queued: a worker may finish at once, and a later write would overwrite
  // its kAnswering.
  exchange->state = Exchange::State::kWorking;
  // The job must not capture exchange itself, a reference to a variable of the callback that is
  // gone when the job runs. The object lives until Completed.
  Exchange* working = exchange;
  if (!SuspendFor(connection, [this, connection, working] {
        RunHandler(working->request, working->response);
        // Comes before Resume, after which an event thread may call Access and must find the
        // response filled.
        working->state = Exchange::State::kAnswering;
        Resume(connection);
      })) {
    // SuspendFor suspended nothing when it returns false, so the answer can be queued directly.
    return QueueText(connection, 503, "the library is stopping\n", {{"Connection", "close"}});
  }
  return true;
}

bool HttpServer::Answer(MHD_Connection* connection, Exchange& exchange) {
  HttpResponse& answer = exchange.response;
  if (answer.drop) return false;  // libmicrohttpd closes the connection unanswered
  MHD_Response* response = nullptr;
  if (answer.provider) {
    auto stream = std::make_shared<Stream>();
    stream->server = this;
    stream->connection = connection;
    stream->provider = std::move(answer.provider);
    stream->path = exchange.request.path;
    // libmicrohttpd carries a plain pointer, so the shared pointer itself goes on the heap.
    auto* holder = new std::shared_ptr<Stream>(std::move(stream));
    response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock,
                                                 &MhdCallbacks::Read, holder, &MhdCallbacks::Free);
    // Without a response nobody would call Free.
    if (response == nullptr) delete holder;
  } else {
    // The exchange, and so the body, lives until the answer has been sent.
    response = MHD_create_response_from_buffer(answer.body.size(), answer.body.data(),
                                               MHD_RESPMEM_PERSISTENT);
  }
  if (response == nullptr) return false;
  for (const auto& [name, value] : answer.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
  MHD_destroy_response(response);
  return queued == MHD_YES;
}

// Turns exceptions into a 500 answer so that the job goes on to Resume. Otherwise the connection
// would stay suspended and Stop would wait for it without end.
void HttpServer::RunHandler(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  try {
    handler_(request, response);
    return;
  } catch (const std::exception& thrown) {
    error = thrown.what();
  } catch (...) {
    error = "unknown error";
  }
  const std::string reference = NewErrorReference();
  Log("error " + reference + " on " + request.method + " " + request.path + ": " + error);
  // Throws away whatever the handler had set before it failed, headers and provider included.
  response = HttpResponse();
  response.status = 500;
  response.set_content("internal error, reference " + reference +
                           " (the library's log says what went wrong)\n",
                       kPlainText);
}

// Hands over buffered bytes first and looks at failed and done after that, so a last chunk written
// together with done() still goes out. With nothing buffered it has a worker make the next chunk.
ssize_t HttpServer::ReadStream(const std::shared_ptr<Stream>& stream, char* buffer, size_t max) {
  {
    std::lock_guard<std::mutex> lock(stream->mutex);
    if (stream->sent < stream->chunk.size()) {
      // With room for 32768 bytes, a chunk of 40000 goes out as 32768 and then 7232.
      const size_t count = std::min(max, stream->chunk.size() - stream->sent);
      std::memcpy(buffer, stream->chunk.data() + stream->sent, count);
      stream->sent += count;
      return static_cast<ssize_t>(count);
    }
    if (stream->failed) return MHD_CONTENT_READER_END_WITH_ERROR;
    if (stream->done) return MHD_CONTENT_READER_END_OF_STREAM;
    stream->chunk.clear();
    stream->sent = 0;
  }
  // The job holds its own reference, so the stream lasts until the job ends, whenever Free runs.
  std::shared_ptr<Stream> next = stream;
  const bool waiting = SuspendFor(stream->connection, [this, next] {
    Sink sink(*next);
    // Stays false when the provider throws, so that ends the answer just as a returned false does.
    bool ok = false;
    try {
      ok = next->provider(sink);
    } catch (const std::exception& thrown) {
      Log("error " + NewErrorReference() + " while streaming " + next->path + ": " + thrown.what());
    }
    if (!ok) {
      std::lock_guard<std::mutex> lock(next->mutex);
      next->failed = true;
    }
    // Needed after a failure as well, since the next read is what reports it to libmicrohttpd.
    Resume(next->connection);
  });
  // 0 means no bytes yet. The suspended connection keeps libmicrohttpd from asking again in a busy
  // loop until the worker resumes it.
  return waiting ? 0 : MHD_CONTENT_READER_END_WITH_ERROR;
}

// Parks the connection and queues its job in one step under the lock, so no worker can resume it
// before it is suspended. Stop sets stopping_ under the same lock, so its wait counts each
// connection suspended before that. The job must call Resume exactly once.
bool HttpServer::SuspendFor(MHD_Connection* connection, std::function<void()> job) {
  std::lock_guard<std::mutex> lock(work_mutex_);
  if (stopping_) return false;
  ++suspended_;
  MHD_suspend_connection(connection);
  jobs_.push_back(std::move(job));
  work_ready_.notify_one();
  return true;
}

void HttpServer::Resume(MHD_Connection* connection) {
  // Resumed before it is counted down: at zero Stop goes on to stop the daemon, and by then the
  // connection must no longer be suspended.
  MHD_resume_connection(connection);
  std::lock_guard<std::mutex> lock(work_mutex_);
  if (--suspended_ == 0) work_idle_.notify_all();
}

void HttpServer::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(work_mutex_);
      // During a stop the workers stay until the queue is empty and nothing is suspended, so jobs
      // already queued still run.
      work_ready_.wait(lock, [this] { return !jobs_.empty() || (stopping_ && suspended_ == 0); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, which the job needs itself in Resume and the other workers need to
    // fetch theirs.
    job();
  }
}

void HttpServer::Watch() {
  // An eighth of the read timeout, held between 10 and 100 ms: 400 ms gives 50, 5000 ms gives 625
  // and so 100. A connection can outlive its deadline by about one tick.
  const auto tick = std::clamp<std::chrono::milliseconds>(limits_.read_timeout / 8,
                                                          std::chrono::milliseconds(10),
                                                          std::chrono::milliseconds(100));
  while (watching_) {
    std::this_thread::sleep_for(tick);
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(connections_mutex_);
    for (auto& [connection, watched] : connections_) {
      // The descriptor stays open until libmicrohttpd has told Closed(),
      // which waits for this lock.
      if (!watched->cut && now >= watched->deadline && watched->fd >= 0) {
        // Shut down but not closed: the descriptor belongs to libmicrohttpd, which notices the end
        // and closes it.
        shutdown(watched->fd, SHUT_RDWR);
        watched->cut = true;
      }
    }
  }
}

}  // namespace reportlib
