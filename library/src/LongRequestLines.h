// Servers that take request lines longer than cpp-httplib's own limit.
//
// cpp-httplib answers 414 to a request line over 8192 bytes before any of our
// handlers runs, and the limit is built into the system's library. A gateway
// may send far longer lines: its URL holds up to 10239 bytes before the HTTP
// layer's escapes, and each escaped byte travels as three ("%XX"), so a line
// can reach 3 * 10239 + 13 bytes ("GET ", " HTTP/1.0"). These servers read
// each request line themselves, up to kMaxRequestLineBytes, and hand
// cpp-httplib the line with the stand-in target "/"; the real target, its path
// (decoded as cpp-httplib decodes it) and its parameters are put back before
// routing. The query starts at the target's first '?', so a later '?' belongs
// to the query. A longer line is answered 414 and the connection closed.
// Headers, bodies, keep-alive, time-outs and TLS stay cpp-httplib's.
//
// Every connection is served with TCP_NODELAY: cpp-httplib writes an answer
// in two pieces (head, then body), and with Nagle's algorithm the body waits
// for the client's acknowledgement of the head, which a client delays by up
// to 40 ms: a kept-alive connection would carry about 25 requests a second.
// Linux only; every connection is served on cpp-httplib's thread pool.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace reportlib {

inline constexpr std::size_t kMaxRequestLineBytes = 32 * 1024;

// A plain HTTP server with the long request lines above.
std::unique_ptr<httplib::Server> MakeLongLineServer();

// The same over TLS, with the PEM certificate (chain) and key; its is_valid()
// is false when they cannot be loaded.
std::unique_ptr<httplib::Server> MakeLongLineTlsServer(const std::string& certificate,
                                                       const std::string& private_key);

// After binding: lets the kernel queue as many connections as it allows
// (cpp-httplib listens with a queue of 5; a burst of gateways beyond that
// waits for a SYN retransmission, a whole second). No effect on other servers.
void WidenListenQueue(httplib::Server& server);

}  // namespace reportlib
