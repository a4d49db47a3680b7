#include "win/net/HttpClient.h"

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "win/gui/Application.h"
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
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : url) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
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

std::string ReasonForError(DWORD error, DWORD limit_ms) {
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
    default:
      return "Request failed (WinHTTP error " + std::to_string(error) + ")";
  }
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
// fixed before the worker starts; the worker hands everything else over as
// events under the mutex, and only the caller reads them.
struct THttpExchange {
  enum class Kind { kCommand, kResponse, kDocBegin, kData, kDocEnd };
  struct Event {
    Kind kind;
    std::string text;
  };

  // Inputs.
  THttpRequest request = httpGET;
  std::string url, proxy, proxy_port, agent, accept, modified_since, content_type, body;
  DWORD time_limit_ms = 0;
  size_t max_body = 0;

  // Results of the response (valid after a kResponse event).
  int status = 0;
  std::string reason, content_type_received;
  std::vector<std::string> headers;

  std::mutex mutex;
  std::deque<Event> events;
  DWORD error = 0;  // set before done is signalled
  ScopedKernelHandle ready{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  ScopedKernelHandle done{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<bool> abandoned{false};

  void Post(Kind kind, std::string text = std::string()) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back({kind, std::move(text)});
    }
    SetEvent(ready.get());
  }

  // The worker: the whole exchange with WinHTTP's blocking calls.
  void Execute() {
    DWORD failure = Exchange();
    {
      std::lock_guard<std::mutex> lock(mutex);
      error = failure;
    }
    SetEvent(done.get());
  }

  // Returns 0 when a response was received, else the WinHTTP error.
  DWORD Exchange() {
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof(parts);
    const std::wstring wide_url = Wide(EscapeForRequestLine(url));
    // Each part is shorter than the URL itself.
    std::vector<wchar_t> host(wide_url.size() + 1), target(wide_url.size() + 1),
        extra(wide_url.size() + 1);
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = static_cast<DWORD>(host.size());
    parts.lpszUrlPath = target.data();
    parts.dwUrlPathLength = static_cast<DWORD>(target.size());
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = static_cast<DWORD>(extra.size());
    if (wide_url.empty() || !WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) {
      return wide_url.empty() ? ERROR_WINHTTP_INVALID_URL : GetLastError();
    }
    std::wstring object = std::wstring(target.data(), parts.dwUrlPathLength) +
                          std::wstring(extra.data(), parts.dwExtraInfoLength);
    if (object.empty()) object = L"/";

    const bool use_proxy = !proxy.empty();
    const std::wstring proxy_name = Wide(proxy + ":" + (proxy_port.empty() ? "80" : proxy_port));
    ScopedInternetHandle session(WinHttpOpen(
        Wide(agent).c_str(),
        use_proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
        use_proxy ? proxy_name.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return GetLastError();
    const int limit = static_cast<int>(time_limit_ms);
    if (!WinHttpSetTimeouts(session.get(), limit, limit, limit, limit)) return GetLastError();

    ScopedInternetHandle connection(WinHttpConnect(session.get(), host.data(), parts.nPort, 0));
    if (!connection) return GetLastError();

    const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                        (parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    ScopedInternetHandle handle(WinHttpOpenRequest(connection.get(), Wide(Verb(request)).c_str(),
                                                   object.c_str(), L"HTTP/1.0", WINHTTP_NO_REFERER,
                                                   WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!handle) return GetLastError();
    // Wine bounds the wait for the response headers only through this option.
    DWORD response_limit = time_limit_ms;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_limit,
                     sizeof(response_limit));
    // Otherwise WinHTTP adds "Connection: Keep-Alive" to an HTTP/1.0 request.
    DWORD feature = WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature));

    std::string headers_to_add = "Accept: " + accept + "\r\n";
    if (!modified_since.empty()) headers_to_add += "If-Modified-Since: " + modified_since + "\r\n";
    if (request == httpPOST) headers_to_add += "Content-Type: " + content_type + "\r\n";
    const std::wstring wide_headers = Wide(headers_to_add);
    if (!WinHttpAddRequestHeaders(handle.get(), wide_headers.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return GetLastError();
    }

    void* data = body.empty() ? WINHTTP_NO_REQUEST_DATA : &body[0];
    const DWORD size = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, 0)) {
      return GetLastError();
    }
    PostCommandLines(handle.get(), object);
    if (abandoned) return ERROR_WINHTTP_OPERATION_CANCELLED;

    if (!WinHttpReceiveResponse(handle.get(), nullptr)) return GetLastError();
    ReadResponseHeaders(handle.get());
    Post(Kind::kResponse);
    if (request == httpHEAD) return 0;

    Post(Kind::kDocBegin);
    size_t kept = 0;
    char chunk[8192];
    for (;;) {
      if (abandoned) return ERROR_WINHTTP_OPERATION_CANCELLED;
      DWORD read = 0;
      if (!WinHttpReadData(handle.get(), chunk, sizeof(chunk), &read)) return GetLastError();
      if (read == 0) break;
      const size_t take = std::min<size_t>(read, max_body - kept);
      if (take > 0) Post(Kind::kData, std::string(chunk, take));
      kept += take;
      if (kept >= max_body) break;  // the rest is not read; closing drops it
    }
    Post(Kind::kDocEnd);
    return 0;
  }

  // The lines WinHTTP sent, as it reports them after sending.
  void PostCommandLines(HINTERNET handle, const std::wstring& object) {
    std::vector<std::string> lines = SplitLines(
        QueryText(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF | WINHTTP_QUERY_FLAG_REQUEST_HEADERS));
    const std::string request_line = std::string(Verb(request)) + " " + Ansi(object) + " HTTP/1.0";
    if (lines.empty() || lines.front().rfind(Verb(request), 0) != 0) {
      lines.insert(lines.begin(), request_line);
    }
    if (lines.back() != "") lines.push_back("");  // the empty line that ends the header
    for (std::string& line : lines) Post(Kind::kCommand, std::move(line));
  }

  void ReadResponseHeaders(HINTERNET handle) {
    DWORD code = 0, size = sizeof(code);
    WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
    std::lock_guard<std::mutex> lock(mutex);
    status = static_cast<int>(code);
    reason = QueryText(handle, WINHTTP_QUERY_STATUS_TEXT);
    headers = SplitLines(QueryText(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF));
    while (!headers.empty() && headers.back().empty()) headers.pop_back();  // the header's end
    content_type_received = QueryText(handle, WINHTTP_QUERY_CONTENT_TYPE);
  }

  static std::string QueryText(HINTERNET handle, DWORD what) {
    DWORD size = 0;
    WinHttpQueryHeaders(handle, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::string();
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(handle, what, WINHTTP_HEADER_NAME_BY_INDEX, &text[0], &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return std::string();
    }
    text.resize(size / sizeof(wchar_t));
    return Ansi(text);
  }
};

THttpError::THttpError(int status, const std::string& reason)
    : Exception("HTTP request failed: " + std::to_string(status) + " " + reason),
      StatusCode(status),
      ReasonPhrase(reason) {}

THttpClient::THttpClient() = default;

THttpClient::~THttpClient() { Abort(); }

void THttpClient::Get() { Run(httpGET); }
void THttpClient::Post() { Run(httpPOST); }
void THttpClient::Head() { Run(httpHEAD); }

void THttpClient::Abort() {
  if (exchange_) exchange_->abandoned = true;
}

void THttpClient::Run(THttpRequest request) {
  if (Busy()) throw THttpError(404, "Busy: another request is running");
  StatusCode = 0;
  ReasonPhrase.clear();
  RcvdHeader.clear();
  ContentType.clear();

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
  if (!exchange->ready || !exchange->done) throw Exception("(THttpClient) CreateEvent failed.");

  exchange_ = exchange;
  DWORD error = 0;
  try {
    // The worker keeps its own reference: an abandoned exchange outlives us.
    std::thread([exchange] { exchange->Execute(); }).detach();
    error = Wait(*exchange);
  } catch (...) {
    exchange->abandoned = true;
    exchange_.reset();
    throw;
  }
  exchange_.reset();
  Finish(request, error);
}

DWORD THttpClient::Wait(THttpExchange& exchange) {
  const ULONGLONG deadline = GetTickCount64() + TimeLimitMs;
  HANDLE handles[] = {exchange.ready.get(), exchange.done.get()};
  if (Application->Terminated()) exchange.abandoned = true;
  for (;;) {
    DeliverEvents(exchange);
    if (exchange.abandoned) return ERROR_WINHTTP_OPERATION_CANCELLED;
    if (WaitForSingleObject(exchange.done.get(), 0) == WAIT_OBJECT_0) {
      DeliverEvents(exchange);  // whatever came just before the end
      if (exchange.abandoned) return ERROR_WINHTTP_OPERATION_CANCELLED;
      std::lock_guard<std::mutex> lock(exchange.mutex);
      return exchange.error;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      // Our own limit holds even where WinHTTP's time-outs do not.
      exchange.abandoned = true;
      return ERROR_WINHTTP_TIMEOUT;
    }
    const DWORD result = MsgWaitForMultipleObjects(2, handles, FALSE,
                                                   static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    if (result == WAIT_OBJECT_0 + 2) {
      Application->ProcessMessages();
      if (Application->Terminated()) exchange.abandoned = true;
    }
  }
}

void THttpClient::DeliverEvents(THttpExchange& exchange) {
  for (;;) {
    if (exchange.abandoned) return;  // handlers may have aborted us
    THttpExchange::Event event;
    {
      std::lock_guard<std::mutex> lock(exchange.mutex);
      if (exchange.events.empty()) return;
      event = std::move(exchange.events.front());
      exchange.events.pop_front();
      if (event.kind == THttpExchange::Kind::kResponse) {
        StatusCode = exchange.status;
        ReasonPhrase = exchange.reason;
        RcvdHeader = exchange.headers;
        ContentType = exchange.content_type_received;
      }
    }
    switch (event.kind) {
      case THttpExchange::Kind::kCommand:
        if (OnCommand) OnCommand(event.text);
        break;
      case THttpExchange::Kind::kResponse:
        break;
      case THttpExchange::Kind::kDocBegin:
        if (OnDocBegin) OnDocBegin();
        break;
      case THttpExchange::Kind::kData:
        if (RcvdStream) RcvdStream->Write(event.text.data(), event.text.size());
        break;
      case THttpExchange::Kind::kDocEnd:
        if (OnDocEnd) OnDocEnd();
        break;
    }
  }
}

void THttpClient::Finish(THttpRequest request, DWORD error) {
  if (error != 0) {
    StatusCode = error == ERROR_WINHTTP_TIMEOUT ? 504 : 404;
    ReasonPhrase = ReasonForError(error, TimeLimitMs);
  }
  if (OnRequestDone) OnRequestDone(request, static_cast<unsigned>(error & 0xFFFF));
  if (StatusCode >= 400) throw THttpError(StatusCode, ReasonPhrase);
}
