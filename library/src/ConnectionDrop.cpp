#include "ConnectionDrop.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace reportlib {
namespace {

struct Endpoint {
  std::string address;
  int port = -1;
};

bool ToEndpoint(const sockaddr_storage& storage, Endpoint& endpoint) {
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    endpoint.port = ntohs(v4.sin_port);
  } else if (storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    endpoint.port = ntohs(v6.sin6_port);
  } else {
    return false;
  }
  endpoint.address = text;
  return true;
}

bool SocketEnds(int fd, Endpoint& local, Endpoint& peer) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0 ||
      !ToEndpoint(storage, local)) {
    return false;
  }
  length = sizeof storage;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0 &&
         ToEndpoint(storage, peer);
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

bool DropConnection(const std::string& local_addr, int local_port, const std::string& remote_addr,
                    int remote_port) {
  std::unique_ptr<DIR, DirCloser> dir(opendir("/proc/self/fd"));
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    Endpoint local, peer;
    if (!SocketEnds(static_cast<int>(fd), local, peer)) continue;
    if (local.port == local_port && peer.port == remote_port && peer.address == remote_addr &&
        (local_addr.empty() || local.address == local_addr)) {
      return shutdown(static_cast<int>(fd), SHUT_RDWR) == 0;
    }
  }
  return false;
}

}  // namespace reportlib
