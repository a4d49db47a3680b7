// THttpClient: our HTTP client over WinHTTP, used in one of two ways.
// Run: synchronous, for a worker thread (the report service's upload worker):
// it returns when the request has ended, its events having run on the
// calling thread. Get, Post, Head: for a thread with a message loop (tools,
// tests): the call returns at once, the request's thread posts what happens
// to a hidden window of the client, so every event, and at the end the
// caller's `finished`, runs on that thread between two of its messages.
// Either way the WinHTTP calls run on a thread of the request's own, and the
// request handle is closed exactly once, by whoever ends the request first;
// once the caller closed it, no WinHTTP call is made on it any more.
//
// On the wire: the method, the request target of the URL (bytes that cannot
// stand in a request line, i.e. controls, space, DEL and bytes above 0x7F, are
// sent as %XX, everything else exactly as given), HTTP/1.0, Accept, User-Agent,
// Host, If-Modified-Since only when ModifiedSince is set, no keep-alive.
//
// HTTPS checks the server's certificate as WinHTTP does; a refused certificate
// is a failure whose reason names its problems (SecureFailureText).
//
// Failures are statuses: a host that cannot be found or a connection that is
// refused (or any other failure of the exchange) is status 404, a request that
// does not end within TimeLimitMs (connect, send, headers and body together)
// is status 504, each with a reason phrase that names the failure and the
// WinHTTP call that reported it (or, after the time limit, the call that was
// still waiting), and the WinHTTP error number as the request's error. A
// handler or RcvdStream that throws ends the request as a failure whose reason
// is the error's text. After `finished`, StatusCode of 400 or above means the
// request failed (Failed()).
//
// Re-entrancy: handlers may run anything, including Abort() (the request ends
// at once, finished runs before Abort returns; the worker winds down in the
// background and its late events are dropped). Starting a second request
// while one runs throws THttpError (status 404) and leaves the running one
// untouched. Ownership: the client owns RcvdStream; destroying the client
// abandons a running request without calling its `finished`. One thread uses
// a client; only Abort and Busy may come from another.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Exception.h"

enum THttpRequest { httpGET, httpPOST, httpHEAD };

// The end of a failed request: the status and reason phrase it ended with.
class THttpError : public Exception {
 public:
  THttpError(int status, const std::string& reason);
  int StatusCode;
  std::string ReasonPhrase;
};

// Where a response body goes while it arrives.
class THttpReceiveStream {
 public:
  virtual ~THttpReceiveStream() = default;
  // Throws Exception when the bytes cannot be kept; the request is then abandoned.
  virtual void Write(const char* data, size_t size) = 0;
};

struct THttpExchange;  // shared by the caller and the worker thread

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
  std::unique_ptr<THttpReceiveStream> RcvdStream;

  // Results of the last request.
  int StatusCode = 0;
  std::string ReasonPhrase;
  std::vector<std::string> RcvdHeader;  // the status line first
  std::string ContentType;

  // Events, raised on the GUI thread while the request runs.
  std::function<void(const std::string& line)> OnCommand;  // each line sent, "" ends the header
  std::function<void()> OnDocBegin;  // a body follows; set RcvdStream here to keep it
  std::function<void()> OnDocEnd;    // the body is over
  std::function<void(THttpRequest request, unsigned error)> OnRequestDone;

  // Runs after OnRequestDone when a request has ended, however it ended.
  using TFinished = std::function<void()>;

  // Each starts one request and returns at once (see above). Throws
  // THttpError while another request runs, and Exception when the client
  // cannot start a worker.
  void Get(TFinished finished = nullptr);
  void Post(TFinished finished = nullptr);
  void Head(TFinished finished = nullptr);
  // One request for the calling thread, any thread: returns when it has
  // ended, its events and OnRequestDone having run on this thread (the
  // WinHTTP calls themselves run on a thread of their own, so that Abort and
  // the time limit end the wait at once). Throws THttpError while another
  // request runs.
  void Run(THttpRequest request);
  // Ends the running request. From any thread while Run works (its blocking
  // call fails at once and Run returns as aborted); otherwise as above.
  void Abort();
  bool Busy() const;
  bool Failed() const { return StatusCode >= 400; }

 private:
  // How a request ended: error 0 (a response arrived) or its WinHTTP error,
  // with the call that reported it (null if none did, as for an abort) or,
  // after our own time limit, the call it interrupted.
  struct Outcome {
    DWORD error = 0;
    const char* call = nullptr;
    bool own_time_out = false;
    DWORD certificate_flags = 0;  // WINHTTP_CALLBACK_STATUS_FLAG_* of a refused certificate
  };

  std::shared_ptr<THttpExchange> NewExchange(THttpRequest request);
  void Start(THttpRequest request, TFinished finished);
  // The window that the worker posts to; created with the first request.
  HWND EventWindow();
  static LRESULT CALLBACK EventWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Hands the worker's events to the handlers; ends the request once the
  // worker is done, or when a handler threw.
  void Pump();
  void OnTimeLimit();
  // Runs the events now queued; false when a handler ended the request.
  bool DeliverEvents(THttpExchange& exchange);
  // Ends the running request: results, OnRequestDone, then finished.
  void Finish(const Outcome& outcome);
  // Ends the running request as failed by our own side (a handler threw).
  void FinishWithError(const std::string& reason);
  // Forgets the running request; returns its `finished` for the caller to run.
  TFinished Release();

  std::shared_ptr<THttpExchange> exchange_;
  // The request that Run works on; Abort reaches it from another thread.
  mutable std::mutex running_mutex_;
  std::shared_ptr<THttpExchange> running_;
  THttpRequest request_ = httpGET;
  TFinished finished_;
  HWND event_window_ = nullptr;
  bool delivering_ = false;
};
