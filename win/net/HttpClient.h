// THttpClient: our HTTP client over WinHTTP. Run sends one request for the
// calling thread, any thread (the report service's upload worker), and returns
// when it has ended, with the whole answer as a value. The WinHTTP calls run on
// a thread of the request's own, so that Abort (from any thread) and the time
// limit end the wait at once; the request handle is closed exactly once, by
// whoever ends the request first, and once the caller closed it no WinHTTP
// call is made on it any more.
//
// On the wire: the method, the request target of the URL (bytes that cannot
// stand in a request line, i.e. controls, space, DEL and bytes above 0x7F, are
// sent as %XX, everything else exactly as given), HTTP/1.0, Accept, User-Agent,
// Host, If-Modified-Since only when ModifiedSince is set, X-Ansi-Code-Page
// with the system's ANSI code page (so the library can read the 8-bit names
// and reports that the gateway sends in that code page), no keep-alive.
//
// HTTPS checks the server's certificate as WinHTTP does; a refused certificate
// is a failure whose reason names its problems (SecureFailureText).
//
// Failures are statuses: a host that cannot be found or a connection that is
// refused (or any other failure of the exchange) is status 404, a request that
// does not end within TimeLimitMs (connect, send, headers and body together)
// is status 504, each with a reason phrase that names the failure and the
// WinHTTP call that reported it (or, after the time limit, the call that was
// still waiting), and the WinHTTP error number as the response's error. A
// status of 400 or above means the request failed (Failed()).
//
// One thread runs a client's requests; only Abort and Busy may come from
// another. Destroying the client abandons a running request.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Exception.h"

enum THttpRequest { httpGET, httpPOST, httpHEAD };

// The end of a request that could not start (another one runs).
class THttpError : public Exception {
 public:
  THttpError(int status, const std::string& reason);
  int StatusCode;
  std::string ReasonPhrase;
};

// How a request ended, as one value.
struct THttpResponse {
  int StatusCode = 0;
  std::string ReasonPhrase;
  std::vector<std::string> Header;  // the received header lines, the status line first
  std::string ContentType;
  // A body followed the header (never for HEAD); Body holds it, cut at the
  // client's MaxBodyBytes.
  bool HasBody = false;
  std::string Body;
  // Each line sent, the request line first and "" ending the header; empty
  // when the request never went out or was given up.
  std::vector<std::string> Sent;
  // The WinHTTP error that ended the request (low 16 bits), 0 when an answer
  // arrived in full.
  unsigned Error = 0;

  bool Failed() const { return StatusCode >= 400; }
};

struct THttpExchange;  // shared by the caller and the request's thread

// The problems of a refused certificate, from the flags of WinHTTP's
// WINHTTP_CALLBACK_STATUS_SECURE_FAILURE notification, as a short list for a
// person to read ("issued by an authority that is not trusted, expired or not
// yet valid"); flags it does not know are named by their bits.
std::string SecureFailureText(DWORD flags);

class THttpClient {
 public:
  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // Settings, read when a request starts.
  std::string URL;
  std::string Proxy;  // empty: no proxy
  std::string ProxyPort = "80";
  std::string ModifiedSince;  // an HTTP-date; empty: no If-Modified-Since
  std::string Agent = "Mozilla/3.0 (compatible)";
  std::string Accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
  std::string ContentTypePost = "application/x-www-form-urlencoded";
  std::string SendData;  // body of a POST
  DWORD TimeLimitMs = 20000;
  size_t MaxBodyBytes = 1024 * 1024;  // the rest of a longer body is not read

  // One request; returns when it has ended, however it ended. Throws
  // THttpError (status 404) while another request runs, leaving that one
  // untouched.
  THttpResponse Run(THttpRequest request);
  // Ends the running request at once, from any thread: Run returns as aborted.
  void Abort();
  bool Busy() const;

 private:
  mutable std::mutex running_mutex_;
  std::shared_ptr<THttpExchange> running_;
};
