#include "LongRequestLines.h"

#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>

namespace reportlib {
namespace {

// Waits until fd is ready for events, at most `seconds`; false on a time-out.
bool WaitFor(int fd, short events, time_t seconds) {
  pollfd ready{fd, events, 0};
  int result;
  do {
    result = poll(&ready, 1, static_cast<int>(seconds * 1000));
  } while (result < 0 && errno == EINTR);
  return result > 0;
}

void Address(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? getpeername(fd, raw, &length) : getsockname(fd, raw, &length)) != 0) return;
  char host[NI_MAXHOST];
  if (getnameinfo(raw, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0) ip = host;
  port = ntohs(address.ss_family == AF_INET6
                   ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                   : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// The bytes of one connection: the socket itself, or TLS over it.
class Transport {
 public:
  explicit Transport(int fd) : fd_(fd) {}
  virtual ~Transport() = default;
  int fd() const { return fd_; }
  // Bytes already received and waiting inside the transport (TLS records).
  virtual bool HasPending() const { return false; }
  // > 0 bytes read, 0 at the peer's end, < 0 on an error.
  virtual ssize_t Receive(char* buffer, size_t size) { return recv(fd_, buffer, size, 0); }
  virtual ssize_t Send(const char* data, size_t size) {
    return send(fd_, data, size, MSG_NOSIGNAL);
  }

 private:
  int fd_;
};

class TlsTransport : public Transport {
 public:
  TlsTransport(int fd, SSL* ssl) : Transport(fd), ssl_(ssl) {}
  bool HasPending() const override { return SSL_pending(ssl_) > 0; }
  ssize_t Receive(char* buffer, size_t size) override {
    const int read = SSL_read(ssl_, buffer, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    if (read > 0) return read;
    return SSL_get_error(ssl_, read) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }
  ssize_t Send(const char* data, size_t size) override {
    const int written = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    return written > 0 ? written : -1;
  }

 private:
  SSL* ssl_;
};

// The connection as cpp-httplib reads it: each request line is taken here
// first (TakeRequestLine), and cpp-httplib reads its stand-in, then the
// rest of the request as it came.
class RequestStream : public httplib::Stream {
 public:
  enum class Line { kTaken, kClosed, kTooLong };

  RequestStream(Transport& transport, time_t read_seconds, time_t write_seconds)
      : transport_(transport), read_seconds_(read_seconds), write_seconds_(write_seconds) {}

  bool is_readable() const override {
    return stand_in_pos_ < stand_in_.size() || in_pos_ < in_.size() || transport_.HasPending() ||
           WaitFor(transport_.fd(), POLLIN, read_seconds_);
  }
  bool is_writable() const override { return WaitFor(transport_.fd(), POLLOUT, write_seconds_); }

  ssize_t read(char* ptr, size_t size) override {
    if (stand_in_pos_ < stand_in_.size()) return Serve(stand_in_, stand_in_pos_, ptr, size);
    if (in_pos_ >= in_.size() && !Fill()) return -1;
    return Serve(in_, in_pos_, ptr, size);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return transport_.Send(ptr, size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(transport_.fd(), true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(transport_.fd(), false, ip, port);
  }
  socket_t socket() const override { return transport_.fd(); }

  // Between requests: whether the next one begins within `seconds`.
  bool WaitForRequest(time_t seconds) const {
    return in_pos_ < in_.size() || transport_.HasPending() ||
           WaitFor(transport_.fd(), POLLIN, seconds);
  }

  // Reads the next request line through its LF. A well-formed line
  // ("METHOD SP TARGET SP VERSION CR LF") is handed on with the target "/"
  // and its target kept for RestoreTarget; any other line goes on as it is,
  // for cpp-httplib to refuse.
  Line TakeRequestLine() {
    stand_in_.clear();
    stand_in_pos_ = 0;
    target_.clear();
    replaced_ = false;
    std::string line;
    for (;;) {
      const size_t end = in_.find('\n', in_pos_);
      if (end != std::string::npos) {
        line.append(in_, in_pos_, end + 1 - in_pos_);
        in_pos_ = end + 1;
        break;
      }
      line.append(in_, in_pos_, std::string::npos);
      in_pos_ = in_.size();
      if (line.size() > kMaxRequestLineBytes) return Line::kTooLong;
      if (!Fill()) return Line::kClosed;
    }
    if (line.size() > kMaxRequestLineBytes) return Line::kTooLong;
    stand_in_ = line;
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) return Line::kTaken;
    const std::string body = line.substr(0, line.size() - 2);
    const size_t first = body.find(' ');
    const size_t last = body.rfind(' ');
    if (first == std::string::npos || first == 0 || last == first || last + 1 == body.size()) {
      return Line::kTaken;
    }
    target_ = body.substr(first + 1, last - first - 1);
    if (target_.empty() || target_.find(' ') != std::string::npos) return Line::kTaken;
    stand_in_ = body.substr(0, first) + " /" + body.substr(last) + "\r\n";
    replaced_ = true;
    return Line::kTaken;
  }

  // Puts the request's own target back, read as cpp-httplib reads one, but
  // with the query from the first '?' to the end.
  void RestoreTarget(httplib::Request& request) const {
    if (!replaced_) return;
    request.target = target_;
    const size_t mark = target_.find('?');
    request.path = httplib::detail::decode_url(target_.substr(0, mark), false);
    request.params.clear();
    if (mark != std::string::npos && mark + 1 < target_.size()) {
      httplib::detail::parse_query_text(target_.substr(mark + 1), request.params);
    }
  }

  void RefuseTooLong() {
    static const char kAnswer[] =
        "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    write(kAnswer, sizeof kAnswer - 1);
  }

 private:
  static ssize_t Serve(const std::string& from, size_t& pos, char* ptr, size_t size) {
    const size_t count = std::min(size, from.size() - pos);
    std::memcpy(ptr, from.data() + pos, count);
    pos += count;
    return static_cast<ssize_t>(count);
  }
  // Reads what has arrived (waiting at most the read time-out) into in_.
  bool Fill() {
    if (!transport_.HasPending() && !WaitFor(transport_.fd(), POLLIN, read_seconds_)) return false;
    char chunk[16 * 1024];
    const ssize_t read = transport_.Receive(chunk, sizeof chunk);
    if (read <= 0) return false;
    in_.assign(chunk, static_cast<size_t>(read));
    in_pos_ = 0;
    return true;
  }

  Transport& transport_;
  const time_t read_seconds_;
  const time_t write_seconds_;
  std::string in_;  // received and not yet read
  size_t in_pos_ = 0;
  std::string stand_in_;  // the request line cpp-httplib reads
  size_t stand_in_pos_ = 0;
  std::string target_;
  bool replaced_ = false;
};

class ListenQueue {
 public:
  virtual ~ListenQueue() = default;
  virtual void Widen() = 0;
};

// Serves the requests of one connection with cpp-httplib's request handling,
// as cpp-httplib's own loop does: up to its keep-alive count, each waiting at
// most its keep-alive time-out, while the server listens.
template <class Base>
class LongLines : public Base, public ListenQueue {
 public:
  using Base::Base;

  void Widen() override {
    const socket_t sock = this->svr_sock_;
    if (sock != INVALID_SOCKET)
      listen(sock, SOMAXCONN);  // a listening socket takes a new queue length
  }

 protected:
  bool ServeConnection(Transport& transport,
                       const std::function<void(httplib::Request&)>& prepare) {
    const int yes = 1;
    setsockopt(transport.fd(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    RequestStream stream(transport, this->read_timeout_sec_, this->write_timeout_sec_);
    bool served = false;
    for (size_t left = this->keep_alive_max_count_;
         left > 0 && this->svr_sock_ != INVALID_SOCKET &&
         stream.WaitForRequest(this->keep_alive_timeout_sec_);
         --left) {
      const RequestStream::Line line = stream.TakeRequestLine();
      if (line == RequestStream::Line::kClosed) break;
      if (line == RequestStream::Line::kTooLong) {
        stream.RefuseTooLong();
        return false;
      }
      bool closed = false;
      served = this->process_request(stream, left == 1, closed, [&](httplib::Request& request) {
        stream.RestoreTarget(request);
        if (prepare) prepare(request);
      });
      if (!served || closed) break;
    }
    return served;
  }

  static void Close(socket_t sock) {
    shutdown(sock, SHUT_RDWR);
    close(sock);
  }
};

class PlainServer final : public LongLines<httplib::Server> {
 private:
  bool process_and_close_socket(socket_t sock) override {
    Transport transport(sock);
    const bool served = ServeConnection(transport, nullptr);
    Close(sock);
    return served;
  }
};

class TlsServer final : public LongLines<httplib::SSLServer> {
 public:
  using LongLines<httplib::SSLServer>::LongLines;

 private:
  bool process_and_close_socket(socket_t sock) override {
    bool served = false;
    if (SSL* ssl = SSL_new(ssl_context())) {
      // Blocking, with the read time-out on the handshake and on every read
      // and write: a client that stalls cannot hold the thread for long.
      fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) & ~O_NONBLOCK);
      const timeval read_limit{read_timeout_sec_, 0};
      const timeval write_limit{write_timeout_sec_, 0};
      setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &read_limit, sizeof read_limit);
      setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &write_limit, sizeof write_limit);
      SSL_set_fd(ssl, sock);
      if (SSL_accept(ssl) == 1) {
        TlsTransport transport(sock, ssl);
        served =
            ServeConnection(transport, [ssl](httplib::Request& request) { request.ssl = ssl; });
        if (served) SSL_shutdown(ssl);
      }
      SSL_free(ssl);
    }
    Close(sock);
    return served;
  }
};

}  // namespace

void WidenListenQueue(httplib::Server& server) {
  if (auto* queue = dynamic_cast<ListenQueue*>(&server)) queue->Widen();
}

std::unique_ptr<httplib::Server> MakeLongLineServer() { return std::make_unique<PlainServer>(); }

std::unique_ptr<httplib::Server> MakeLongLineTlsServer(const std::string& certificate,
                                                       const std::string& private_key) {
  return std::make_unique<TlsServer>(certificate.c_str(), private_key.c_str());
}

}  // namespace reportlib
