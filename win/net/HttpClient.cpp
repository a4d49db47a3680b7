#include "win/net/HttpClient.h"

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "core/PercentEncoding.h"
#include "win/system/AnsiText.h"
#include "win/system/Handles.h"

namespace {

struct InternetHandleTraits {
  using Type = HINTERNET;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Free(Type h) { WinHttpCloseHandle(h); }
};
using ScopedInternetHandle = ScopedGeneric<InternetHandleTraits>;

// The URL with every byte that cannot stand in a request line as %XX, so the
// bytes of an 8-bit query reach the server unchanged by any code page.
std::string EscapeForRequestLine(const std::string& url) {
  return PercentEncode(url, OutsideRequestLine);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

const std::string kCertificateRefused = "Certificate refused: ";

// The certificate problem that WinHTTP reports as an error of its own, as the
// status callback would flag it; 0 for any other error.
DWORD CertificateFlagFor(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID;
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED;
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
      return WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED;
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      return WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT;
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE;
    default:
      return 0;
  }
}

std::string ReasonForError(DWORD error, DWORD limit_ms) {
  if (const DWORD certificate_flag = CertificateFlagFor(error)) {
    return kCertificateRefused + SecureFailureText(certificate_flag);
  }
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return "Time-out: no complete answer within " + std::to_string(limit_ms / 1000) + " s";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "Host not found";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "Connection refused";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "Request aborted";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "Connection lost";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "Connection closed without an answer";
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "Invalid URL";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "Secure connection failed: " +
             SecureFailureText(WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR);
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "Secure connection failed";
    default:
      return "Request failed";
  }
}

// The reason phrase of a failed exchange: what went wrong, then the WinHTTP
// call that said so and its error, so the diagnostics window shows where the
// exchange stopped. A time-out of our own names the call it interrupted.
// A secure failure names the certificate's problems as the status callback
// reported them.
std::string FailureReason(DWORD error, const char* call, bool own_time_out, DWORD limit_ms,
                          DWORD certificate_flags) {
  std::string reason = ReasonForError(error, limit_ms);
  if (error == ERROR_WINHTTP_SECURE_FAILURE && certificate_flags != 0) {
    reason = kCertificateRefused + SecureFailureText(certificate_flags);
  }
  if (call == nullptr) return reason;
  if (own_time_out) return reason + " (waiting in " + call + ")";
  return reason + " (" + call + ", WinHTTP error " + std::to_string(error) + ")";
}

const char* Verb(THttpRequest request) {
  switch (request) {
    case httpPOST:
      return "POST";
    case httpHEAD:
      return "HEAD";
    default:
      return "GET";
  }
}

}  // namespace

// One request, shared by the calling thread and its worker. The inputs are
// fixed before the worker starts; the worker fills the response, which the
// caller reads only once the worker said it is done (under the mutex).
struct THttpExchange {
  // Inputs.
  THttpRequest request = httpGET;
  std::string url, proxy, proxy_port, agent, accept, modified_since, content_type, body;
  DWORD time_limit_ms = 0;
  size_t max_body = 0;

  // The worker's results; the caller reads them after done.
  THttpResponse response;

  // The worker's own record of how the exchange failed; the call is null for
  // a failure that no WinHTTP call reported (a cancelled request).
  struct Failure {
    DWORD error = 0;
    const char* call = nullptr;
  };
  Failure failure;
  std::atomic<const char*> step{"WinHttpCrackUrl"};  // the call now running
  // What the status callback said about the server's certificate.
  std::atomic<DWORD> certificate_flags{0};

  std::mutex mutex;
  std::condition_variable ended;  // with mutex: done, or the request was given up
  bool done = false;              // under mutex: the worker has finished
  std::atomic<bool> abandoned{false};

  // The request handle while it is open. Whoever ends the request first
  // closes it: the worker when the exchange is over, the caller when it gives
  // up (time limit, abort), so a request given up on cannot go on and
  // complete later behind the caller's back.
  std::mutex request_mutex;
  HINTERNET live_request = nullptr;

  // Worker: keeps the new request handle; closes it at once when the caller
  // gave up meanwhile. False then: the exchange ends.
  bool HoldRequest(HINTERNET handle) {
    std::lock_guard<std::mutex> lock(request_mutex);
    live_request = handle;
    if (!abandoned) return true;
    WinHttpCloseHandle(live_request);
    live_request = nullptr;
    return false;
  }
  void CloseRequest() {
    std::lock_guard<std::mutex> lock(request_mutex);
    if (live_request != nullptr) WinHttpCloseHandle(live_request);
    live_request = nullptr;
  }
  // Caller, any thread: gives the request up. The request handle is closed
  // here, once, under the lock: a blocking WinHTTP call of the worker on it
  // fails at once (closing a handle is how a synchronous WinHTTP call is
  // cancelled), and the worker makes no further call on it (OnRequest).
  void Cancel() {
    {
      std::lock_guard<std::mutex> lock(request_mutex);
      abandoned = true;
      if (live_request != nullptr) WinHttpCloseHandle(live_request);
      live_request = nullptr;
    }
    // A waiting Run returns at once, also where closing the handle does not
    // interrupt the blocking call (Wine).
    std::lock_guard<std::mutex> lock(mutex);
    ended.notify_all();
  }

  // Worker: one WinHTTP call on the request handle, unless the request was
  // given up; a call refused so, or one that the close interrupted, is
  // recorded as cancelled. Returns the call's result.
  template <class Call>
  bool OnRequest(Call call) {
    HINTERNET handle;
    {
      std::lock_guard<std::mutex> lock(request_mutex);
      handle = abandoned ? nullptr : live_request;
    }
    if (handle == nullptr) return CancelledCall();
    if (call(handle)) return true;
    return abandoned ? CancelledCall() : false;
  }

  // The worker's entry: the whole exchange with WinHTTP's blocking calls. No
  // exception may leave a thread: one that ends the exchange is its failure.
  void Execute() noexcept {
    try {
      Exchange();
    } catch (...) {
      // Out of memory, in practice: the request fails like any other.
      failure = {ERROR_WINHTTP_INTERNAL_ERROR, "THttpClient's worker thread"};
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    ended.notify_all();
  }

  // The exchange as steps; each step that fails records the WinHTTP call that
  // failed (failure), and the exchange ends there. No failure: a response
  // was received (or the request was abandoned, which the caller knows).
  void Exchange() {
    Target target;
    ScopedInternetHandle session, connection;
    if (!CrackUrl(target) || !OpenSession(session) || !Connect(session, target, connection)) {
      return;
    }
    HINTERNET handle = nullptr;
    if (!OpenRequest(connection, target, handle)) return;
    // Closed before the connection and the session, by us or by the caller.
    struct RequestCloser {
      THttpExchange& exchange;
      ~RequestCloser() { exchange.CloseRequest(); }
    } closer{*this};
    if (!HoldRequest(handle)) return Cancelled();
    if (!Send(target)) return;
    if (!Receive()) return;
    if (request == httpHEAD) return;
    ReadBody();
  }

  // The parts of the URL that the request needs.
  struct Target {
    std::wstring host;
    INTERNET_PORT port = 0;
    bool secure = false;
    std::wstring object;  // path and query, at least "/"
  };

  // The step now running, for the reason of a time-out.
  void Enter(const char* call) { step = call; }
  // Records the failed call and its error; false, so a step can return it.
  bool Failed(const char* call, DWORD code = GetLastError()) {
    // Wine passes its socket's own time-out through unmapped; Windows says
    // ERROR_WINHTTP_TIMEOUT, and that is what it means here too.
    if (code == WSAETIMEDOUT) code = ERROR_WINHTTP_TIMEOUT;
    failure = {code, call};
    return false;
  }
  void Cancelled() { failure = {ERROR_WINHTTP_OPERATION_CANCELLED, nullptr}; }
  // A call refused or interrupted by Cancel: the failure is the cancel's.
  bool CancelledCall() {
    SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
    return false;
  }

  bool CrackUrl(Target& target) {
    Enter("WinHttpCrackUrl");
    const std::wstring wide_url = Wide(EscapeForRequestLine(url));
    if (wide_url.empty()) return Failed("WinHttpCrackUrl", ERROR_WINHTTP_INVALID_URL);
    // Each part is shorter than the URL itself.
    std::vector<wchar_t> host(wide_url.size() + 1), path(wide_url.size() + 1),
        extra(wide_url.size() + 1);
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = static_cast<DWORD>(host.size());
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = static_cast<DWORD>(path.size());
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = static_cast<DWORD>(extra.size());
    if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return Failed("WinHttpCrackUrl");
    target.host.assign(host.data(), parts.dwHostNameLength);
    target.port = parts.nPort;
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    target.object = std::wstring(path.data(), parts.dwUrlPathLength) +
                    std::wstring(extra.data(), parts.dwExtraInfoLength);
    if (target.object.empty()) target.object = L"/";
    return true;
  }

  bool OpenSession(ScopedInternetHandle& session) {
    Enter("WinHttpOpen");
    const bool use_proxy = !proxy.empty();
    const std::wstring proxy_name = Wide(proxy + ":" + (proxy_port.empty() ? "80" : proxy_port));
    session.reset(WinHttpOpen(
        Wide(agent).c_str(),
        use_proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
        use_proxy ? proxy_name.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return Failed("WinHttpOpen");
    const int limit = static_cast<int>(time_limit_ms);
    if (!WinHttpSetTimeouts(session.get(), limit, limit, limit, limit)) {
      return Failed("WinHttpSetTimeouts");
    }
    return true;
  }

  bool Connect(const ScopedInternetHandle& session, const Target& target,
               ScopedInternetHandle& connection) {
    Enter("WinHttpConnect");
    connection.reset(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
    return connection ? true : Failed("WinHttpConnect");
  }

  // On success handle is open and the caller's to close (HoldRequest).
  bool OpenRequest(const ScopedInternetHandle& connection, const Target& target,
                   HINTERNET& handle) {
    Enter("WinHttpOpenRequest");
    const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                        (target.secure ? WINHTTP_FLAG_SECURE : 0);
    ScopedInternetHandle opened(
        WinHttpOpenRequest(connection.get(), Wide(Verb(request)).c_str(), target.object.c_str(),
                           L"HTTP/1.0", WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!opened) return Failed("WinHttpOpenRequest");
    // Wine bounds the wait for the response headers only through this option.
    DWORD response_limit = time_limit_ms;
    WinHttpSetOption(opened.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_limit,
                     sizeof(response_limit));
    // Otherwise WinHTTP adds "Connection: Keep-Alive" to an HTTP/1.0 request.
    DWORD feature = WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(opened.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature));

    std::string headers_to_add = "Accept: " + accept + "\r\n";
    if (!modified_since.empty()) headers_to_add += "If-Modified-Since: " + modified_since + "\r\n";
    headers_to_add += "X-Ansi-Code-Page: " + std::to_string(GetACP()) + "\r\n";
    if (request == httpPOST) headers_to_add += "Content-Type: " + content_type + "\r\n";
    const std::wstring wide_headers = Wide(headers_to_add);
    if (!WinHttpAddRequestHeaders(opened.get(), wide_headers.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return Failed("WinHttpAddRequestHeaders");
    }
    handle = opened.release();
    return true;
  }

  // WinHTTP tells why it refused a certificate only through this callback;
  // the failing call just says ERROR_WINHTTP_SECURE_FAILURE. Certificate
  // checking itself stays as WinHTTP has it: on.
  static void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, void* info,
                                DWORD info_length) {
    if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || context == 0 || info == nullptr ||
        info_length < sizeof(DWORD)) {
      return;
    }
    reinterpret_cast<THttpExchange*>(context)->certificate_flags |= *static_cast<DWORD*>(info);
  }

  bool Send(const Target& target) {
    Enter("WinHttpSendRequest");
    if (target.secure) {
      // Without the callback a refused certificate is only a bare secure failure.
      OnRequest([](HINTERNET handle) {
        WinHttpSetStatusCallback(handle, &THttpExchange::OnStatus,
                                 WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
        return TRUE;
      });
    }
    void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : &body[0];
    const DWORD size = static_cast<DWORD>(body.size());
    if (!OnRequest([&](HINTERNET handle) {
          return WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size,
                                    reinterpret_cast<DWORD_PTR>(this));
        })) {
      return Failed("WinHttpSendRequest");
    }
    PostCommandLines(target.object);
    return true;
  }

  bool Receive() {
    Enter("WinHttpReceiveResponse");
    if (!OnRequest([](HINTERNET handle) { return WinHttpReceiveResponse(handle, nullptr); })) {
      return Failed("WinHttpReceiveResponse");
    }
    ReadResponseHeaders();
    return true;
  }

  void ReadBody() {
    Enter("WinHttpReadData");
    response.HasBody = true;
    size_t kept = 0;
    char chunk[8192];
    for (;;) {
      DWORD read = 0;
      if (!OnRequest([&](HINTERNET handle) {
            return WinHttpReadData(handle, chunk, sizeof(chunk), &read);
          })) {
        Failed("WinHttpReadData");
        return;
      }
      if (read == 0) break;
      const size_t take = std::min<size_t>(read, max_body - kept);
      response.Body.append(chunk, take);
      kept += take;
      if (kept >= max_body) break;  // the rest is not read; closing drops it
    }
  }

  // The lines WinHTTP sent, as it reports them after sending.
  void PostCommandLines(const std::wstring& object) {
    std::vector<std::string> lines =
        SplitLines(QueryText(WINHTTP_QUERY_RAW_HEADERS_CRLF | WINHTTP_QUERY_FLAG_REQUEST_HEADERS));
    const std::string request_line = std::string(Verb(request)) + " " + Ansi(object) + " HTTP/1.0";
    if (lines.empty() || lines.front().rfind(Verb(request), 0) != 0) {
      lines.insert(lines.begin(), request_line);
    }
    if (lines.back() != "") lines.push_back("");  // the empty line that ends the header
    response.Sent = std::move(lines);
  }

  void ReadResponseHeaders() {
    DWORD code = 0, size = sizeof(code);
    OnRequest([&](HINTERNET handle) {
      return WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &code, &size,
                                 WINHTTP_NO_HEADER_INDEX);
    });
    std::string status_text = QueryText(WINHTTP_QUERY_STATUS_TEXT);
    std::vector<std::string> lines = SplitLines(QueryText(WINHTTP_QUERY_RAW_HEADERS_CRLF));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();  // the header's end
    response.StatusCode = static_cast<int>(code);
    response.ReasonPhrase = std::move(status_text);
    response.Header = std::move(lines);
    response.ContentType = QueryText(WINHTTP_QUERY_CONTENT_TYPE);
  }

  std::string QueryText(DWORD what) {
    DWORD size = 0;
    DWORD error = 0;
    OnRequest([&](HINTERNET handle) {
      WinHttpQueryHeaders(handle, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                          &size, WINHTTP_NO_HEADER_INDEX);
      error = GetLastError();
      return TRUE;
    });
    if (error != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::string();
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!OnRequest([&](HINTERNET handle) {
          return WinHttpQueryHeaders(handle, what, WINHTTP_HEADER_NAME_BY_INDEX, &text[0], &size,
                                     WINHTTP_NO_HEADER_INDEX);
        })) {
      return std::string();
    }
    text.resize(size / sizeof(wchar_t));
    return Ansi(text);
  }
};

std::string SecureFailureText(DWORD flags) {
  static const struct {
    DWORD flag;
    const char* text;
  } kProblems[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "issued by an authority that is not trusted"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "expired or not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "issued for another host name"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "its revocation could not be checked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "invalid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "not meant for a server"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed"},
  };
  std::string text;
  DWORD known = 0;
  for (const auto& problem : kProblems) {
    known |= problem.flag;
    if (!(flags & problem.flag)) continue;
    if (!text.empty()) text += ", ";
    text += problem.text;
  }
  const DWORD unknown = flags & ~known;
  if (unknown != 0 || text.empty()) {
    if (!text.empty()) text += ", ";
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08lX", static_cast<unsigned long>(unknown));
    text += std::string("unknown problem ") + hex;
  }
  return text;
}

THttpError::THttpError(int status, const std::string& reason)
    : Exception("HTTP request failed: " + std::to_string(status) + " " + reason),
      StatusCode(status),
      ReasonPhrase(reason) {}

THttpClient::THttpClient() = default;

THttpClient::~THttpClient() { Abort(); }

bool THttpClient::Busy() const {
  std::lock_guard<std::mutex> lock(running_mutex_);
  return running_ != nullptr;
}

void THttpClient::Abort() {
  std::lock_guard<std::mutex> lock(running_mutex_);
  if (running_) running_->Cancel();  // Run ends on its own thread
}

THttpResponse THttpClient::Run(THttpRequest request) {
  auto exchange = std::make_shared<THttpExchange>();
  exchange->request = request;
  exchange->url = URL;
  exchange->proxy = Proxy;
  exchange->proxy_port = ProxyPort;
  exchange->agent = Agent;
  exchange->accept = Accept;
  exchange->modified_since = ModifiedSince;
  exchange->content_type = ContentTypePost;
  if (request == httpPOST) exchange->body = SendData;
  exchange->time_limit_ms = TimeLimitMs;
  exchange->max_body = MaxBodyBytes;
  {
    std::lock_guard<std::mutex> lock(running_mutex_);
    if (running_ != nullptr) throw THttpError(404, "Busy: another request is running");
    running_ = exchange;
  }
  // WinHTTP's blocking calls run on a thread of their own that keeps its own
  // reference: a request given up (Abort, the time limit) returns here at
  // once, while the calls wind down in the background.
  std::thread([exchange] { exchange->Execute(); }).detach();
  bool done;
  {
    std::unique_lock<std::mutex> lock(exchange->mutex);
    done = exchange->ended.wait_for(lock, std::chrono::milliseconds(TimeLimitMs), [&] {
      return exchange->done || exchange->abandoned;
    });
  }
  {
    std::lock_guard<std::mutex> lock(running_mutex_);
    running_.reset();
  }
  THttpResponse response;
  DWORD error;
  if (!done) {
    exchange->Cancel();
    error = ERROR_WINHTTP_TIMEOUT;
    response.ReasonPhrase =
        FailureReason(error, exchange->step.load(), true, TimeLimitMs, 0);
  } else if (exchange->abandoned) {
    error = ERROR_WINHTTP_OPERATION_CANCELLED;
    response.ReasonPhrase = FailureReason(error, nullptr, false, TimeLimitMs, 0);
  } else {
    response = std::move(exchange->response);
    error = exchange->failure.error;
    if (error != 0) {
      response.ReasonPhrase = FailureReason(error, exchange->failure.call, false, TimeLimitMs,
                                            exchange->certificate_flags);
    }
  }
  if (error != 0) response.StatusCode = error == ERROR_WINHTTP_TIMEOUT ? 504 : 404;
  response.Error = static_cast<unsigned>(error & 0xFFFF);
  return response;
}
