// A one-connection-at-a-time HTTP server on 127.0.0.1 for client tests: it
// keeps each request's raw bytes and answers with canned bytes, or holds the
// connection without answering, or closes it without a byte, or sends the
// answer a byte at a time without ever finishing. Holding and trickling end
// when the client closes the connection, which the server counts. Test-only.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RawHttpServer {
 public:
  enum class Behaviour { kAnswer, kHold, kClose, kTrickle };

  explicit RawHttpServer(std::string answer, Behaviour behaviour = Behaviour::kAnswer,
                         DWORD answer_delay_ms = 0)
      : answer_(std::move(answer)), behaviour_(behaviour), delay_ms_(answer_delay_ms) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int size = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 4);
    thread_ = std::thread([this] { Serve(); });
  }

  ~RawHttpServer() {
    stopping_ = true;
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }

  int Port() const { return port_; }
  std::string Url(const std::string& path_and_query) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path_and_query;
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // The requests once every connection made before this call has been read:
  // the server takes connections in the order they came, so once a probe
  // connection of its own is read, so is every one before it (on a busy
  // machine the server may lag behind a client that has already given up).
  // The probe is not kept. Only for a server that answers (kAnswer).
  std::vector<std::string> RequestsSoFar(DWORD timeout_ms = 30000) {
    const std::string probe = "PROBE " + std::to_string(++probes_) + "\r\n\r\n";
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port_));
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      send(client, probe.data(), static_cast<int>(probe.size()), 0);
    }
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    std::vector<std::string> seen;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find(requests_.begin(), requests_.end(), probe);
        if (it != requests_.end()) {
          requests_.erase(it);
          seen = requests_;
          break;
        }
      }
      if (GetTickCount64() >= deadline) break;
      Sleep(10);
    }
    closesocket(client);
    return seen;
  }
  // Connections that the client closed while held or trickled.
  int ClosedByClient() const { return closed_by_client_; }
  // Waits (at most timeout_ms) until the client has closed `count` of them.
  bool WaitForClosedByClient(int count, DWORD timeout_ms) const {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (closed_by_client_ < count) {
      if (GetTickCount64() >= deadline) return false;
      Sleep(10);
    }
    return true;
  }

 private:
  void Serve() {
    for (;;) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::string request = ReadRequest(client);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      if (behaviour_ == Behaviour::kHold) {
        while (!stopping_ && !ClientClosed(client, 20)) {
        }
        if (!stopping_) ++closed_by_client_;
      } else if (behaviour_ == Behaviour::kTrickle) {
        // Each byte well within any per-read time-out; the whole never ends.
        for (size_t i = 0; !stopping_; i = (i + 1) % answer_.size()) {
          if (ClientClosed(client, 200) || send(client, &answer_[i], 1, 0) != 1) {
            ++closed_by_client_;
            break;
          }
        }
      } else if (behaviour_ == Behaviour::kAnswer) {
        for (DWORD waited = 0; waited < delay_ms_ && !stopping_; waited += 20) Sleep(20);
        send(client, answer_.data(), static_cast<int>(answer_.size()), 0);
        shutdown(client, SD_SEND);
      }
      closesocket(client);
    }
  }

  // Waits up to wait_ms for the client to close (or reset) the connection.
  static bool ClientClosed(SOCKET client, DWORD wait_ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(client, &readable);
    timeval wait = {0, static_cast<long>(wait_ms) * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) != 1) return false;
    char byte;
    return recv(client, &byte, 1, MSG_PEEK) <= 0;
  }

  // The header, and a body as long as its Content-Length says.
  static std::string ReadRequest(SOCKET client) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
      size_t end = bytes.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length_at = bytes.find("Content-Length: ");
        size_t body = length_at == std::string::npos || length_at > end
                          ? 0
                          : std::stoul(bytes.substr(length_at + 16));
        if (bytes.size() >= end + 4 + body) return bytes;
      }
      int read = recv(client, chunk, sizeof(chunk), 0);
      if (read <= 0) return bytes;
      bytes.append(chunk, static_cast<size_t>(read));
    }
  }

  std::string answer_;
  Behaviour behaviour_;
  DWORD delay_ms_;
  SOCKET listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> closed_by_client_{0};
  int probes_ = 0;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};
