// Who may read the library. The reports hold playtesters' names and e-mail
// addresses, so every path but the gateway's page (gateways send no
// credentials) and the fault control (its own, stricter rules) is private:
//  - without a users file, only programs and browsers on this machine may
//    read: the client is on loopback, the Host it names is this machine (a
//    web page that rebinds its own name to 127.0.0.1 still sends that name),
//    and no proxy forwarded the request (behind a reverse proxy on the same
//    machine every client would look like loopback). Others get 403 with a
//    line saying how to add users;
//  - with a users file (UsersFile.h), everyone signs in with HTTP Basic,
//    loopback clients too. The file is read again whenever it changes, so a
//    user added with report_library --add-user can sign in at once. Failed
//    sign-ins are slowed down per client address and user name
//    (SignInThrottle.h).
// A password that was checked once is remembered as a keyed digest (a
// secret of this process), so a signed-in browser does not pay the slow hash
// on every request. Thread-safe; no lock is held during a slow hash.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "access/SignInThrottle.h"

namespace reportlib {

// What the gate looks at in a request.
struct ClientRequest {
  std::string remote_addr;
  std::string host;           // the Host header ("" when absent)
  std::string authorization;  // the Authorization header ("" when absent)
  bool forwarded = false;     // a Forwarded, X-Forwarded-For or X-Real-IP header came with it
  // Whose sign-ins count together (ClientAddress); "" for remote_addr.
  std::string client_address;
};

// The client's address as the sign-in throttle counts it. Without trusted
// proxies, or from a peer that is not one, it is the peer's address: any
// client can write X-Forwarded-For. From a trusted proxy it is the last
// address across all X-Forwarded-For lines that is not a trusted proxy
// itself (each proxy appends the address it was reached from, so the last
// untrusted one is the first that no trusted hop vouches for); when every
// address is a trusted proxy, the first of them. Addresses are compared in
// their canonical form.
std::string ClientAddress(const std::string& peer, const std::vector<std::string>& forwarded_for,
                          const std::vector<std::string>& trusted_proxies);

// An IP address in its canonical text; "" when the text is not one.
std::string CanonicalAddress(const std::string& text);

struct AccessAnswer {
  bool admitted = false;
  int status = 200;           // else 401 (sign in), 403 (not from here), 429 (too many failures)
  std::string body;           // one line, for the refusals
  std::string authenticate;   // the WWW-Authenticate header of a 401
  long long retry_after = 0;  // seconds, for a 429
  std::string user;           // who signed in (admitted through the users file)
};

bool IsLoopbackAddress(const std::string& address);
// "localhost" or a loopback address written as one (never a name that merely starts like one).
bool IsLoopbackName(const std::string& host);
// The host part of a Host header: "127.0.0.1:8080" -> "127.0.0.1", "[::1]:80" -> "::1".
std::string HostName(const std::string& header);
// A client on this machine that talks to the library directly, as above.
bool IsLoopbackClient(const ClientRequest& client);

class AccessGate {
 public:
  // No users file: loopback clients only.
  AccessGate() = default;
  // HTTP Basic over the users file; reads it now (throws Exception when it
  // cannot be read or is malformed).
  explicit AccessGate(std::string users_path);
  AccessGate(const AccessGate&) = delete;
  AccessGate& operator=(const AccessGate&) = delete;

  AccessAnswer Decide(const ClientRequest& client,
                      SignInThrottle::Clock::time_point now = SignInThrottle::Clock::now());

  bool has_users_file() const { return !users_path_.empty(); }
  // Users in the file as last read (0: nobody may read).
  size_t UserCount();
  // Their names, sorted.
  std::vector<std::string> UserNames();

 private:
  struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long modified_ns = 0;
    bool operator==(const FileStamp& other) const;
  };
  void ReloadIfChangedLocked();
  std::string Digest(const std::string& name, const std::string& password) const;
  AccessAnswer SignIn(const ClientRequest& client, SignInThrottle::Clock::time_point now);

  const std::string users_path_;
  std::string secret_;  // keys the digests of checked passwords

  std::mutex mutex_;
  std::optional<FileStamp> stamp_;
  std::map<std::string, std::string> users_;    // name -> password entry
  std::map<std::string, std::string> checked_;  // name -> digest of its checked password
  unsigned long generation_ = 0;                // bumped at every reload
  SignInThrottle throttle_;
};

}  // namespace reportlib
