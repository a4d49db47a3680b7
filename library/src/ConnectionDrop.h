// Closing a request's connection without an answer (refusals and lost
// acknowledgements). cpp-httplib does not hand its handlers the socket, so the
// socket is found among the process's descriptors by its two addresses, and
// shut down in both directions: the client sees the connection end with no
// byte of an answer, and the library's own later write fails harmlessly
// (SIGPIPE must be ignored). Linux only. Thread-safe.
#pragma once

#include <string>

namespace reportlib {

// Shuts down the accepted socket whose local end is local_addr:local_port and
// whose peer is remote_addr:remote_port. False when no such socket is open.
bool DropConnection(const std::string& local_addr, int local_port, const std::string& remote_addr,
                    int remote_port);

}  // namespace reportlib
