// THttpClient on the wire, against a canned server on loopback: what it
// sends, how answers and failures come back as one value, and how a request
// given up on ends.
#include "tests/win/http_raw_server.h"
// (winsock2.h before windows.h)
#include <gtest/gtest.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "win/net/HttpClient.h"

namespace {

const char kOkAnswer[] =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nX-Test: yes\r\n\r\n<html>!true!</html>";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Waits, bounded, until the server has taken `count` requests.
bool WaitForRequests(RawHttpServer& server, size_t count, DWORD timeout_ms = 10000) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (server.Requests().size() < count) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
  return true;
}

// Runs the client's request on another thread and aborts it from this one
// once the server has it; returns the answer.
THttpResponse RunThenAbort(THttpClient& client, RawHttpServer& server, THttpRequest request) {
  auto run = std::async(std::launch::async, [&] { return client.Run(request); });
  EXPECT_TRUE(WaitForRequests(server, 1)) << "the request never arrived";
  client.Abort();
  EXPECT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the request was not given up";
  return run.get();
}

TEST(HttpClientTest, GetSendsHttp10WithTheHeadersWeChoseAndReportsThemAsSent) {
  RawHttpServer server(kOkAnswer);
  THttpClient client;
  client.URL = server.Url("/dir/page.asp?a=1&b=%41 c\xe9|d");
  const THttpResponse answer = client.Run(httpGET);
  EXPECT_EQ(answer.StatusCode, 200);

  ASSERT_EQ(server.Requests().size(), 1u);
  const std::vector<std::string> wire = Lines(server.Requests()[0]);
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(wire[0], "GET /dir/page.asp?a=1&b=%41%20c%E9|d HTTP/1.0");
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port());
  // The library reads the 8-bit names and reports in the sender's code page.
  const std::string code_page = "X-Ansi-Code-Page: " + std::to_string(GetACP());
  for (const std::string& expected :
       {std::string("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"),
        std::string("User-Agent: Mozilla/3.0 (compatible)"), host, code_page}) {
    EXPECT_EQ(std::count(wire.begin(), wire.end(), expected), 1) << expected;
  }
  for (const std::string& line : wire) {
    EXPECT_EQ(line.find("Keep-Alive"), std::string::npos) << line;
    EXPECT_EQ(line.find("If-Modified-Since"), std::string::npos) << line;
  }
  // Nothing else is added: the request line, the four headers, the end.
  EXPECT_EQ(wire.size(), 6u) << server.Requests()[0];
  // The lines sent are what went out, ending with the empty line.
  EXPECT_EQ(answer.Sent, wire);
}

TEST(HttpClientTest, IfModifiedSinceOnlyWhenGiven) {
  RawHttpServer server("HTTP/1.0 304 Not Modified\r\n\r\n");
  THttpClient client;
  client.URL = server.Url("/x");
  client.ModifiedSince = "Sat, 01 Jan 2000 00:00:00 GMT";
  EXPECT_EQ(client.Run(httpGET).StatusCode, 304);
  const std::vector<std::string> wire = Lines(server.Requests().at(0));
  EXPECT_NE(std::find(wire.begin(), wire.end(), "If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT"),
            wire.end());
}

TEST(HttpClientTest, ANamedProxyGetsTheWholeUrl) {
  RawHttpServer proxy(kOkAnswer);
  THttpClient client;
  client.URL = "http://library.invalid/page.asp?a=1";
  client.Proxy = "127.0.0.1";
  client.ProxyPort = std::to_string(proxy.Port());
  EXPECT_EQ(client.Run(httpGET).StatusCode, 200);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // The absolute URL goes to the proxy (WinHTTP may spell out the default port).
  const std::string line = Lines(proxy.Requests()[0]).at(0);
  EXPECT_TRUE(line == "GET http://library.invalid/page.asp?a=1 HTTP/1.0" ||
              line == "GET http://library.invalid:80/page.asp?a=1 HTTP/1.0")
      << line;
}

TEST(HttpClientTest, TheAnswerComesBackWhole) {
  struct Case {
    const char* name;
    std::string answer;
    THttpRequest request;
    int status;
    std::string reason;
    bool has_body;
    std::string body;
  } cases[] = {
      {"a page", kOkAnswer, httpGET, 200, "OK", true, "<html>!true!</html>"},
      {"an error status, its body kept", "HTTP/1.0 500 Internal Server Error\r\n\r\nbroken",
       httpGET, 500, "Internal Server Error", true, "broken"},
      {"a HEAD", kOkAnswer, httpHEAD, 200, "OK", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(c.answer);
    THttpClient client;
    client.URL = server.Url("/p?q=1");
    const THttpResponse answer = client.Run(c.request);
    EXPECT_EQ(answer.StatusCode, c.status);
    EXPECT_EQ(answer.Failed(), c.status >= 400);
    EXPECT_EQ(answer.ReasonPhrase, c.reason);
    EXPECT_EQ(answer.HasBody, c.has_body);
    EXPECT_EQ(answer.Body, c.body);
    EXPECT_EQ(answer.Error, 0u);
    ASSERT_FALSE(answer.Header.empty());
    EXPECT_EQ(answer.Header[0].rfind("HTTP/1.0 " + std::to_string(c.status), 0), 0u);
    ASSERT_FALSE(answer.Sent.empty());
    EXPECT_EQ(answer.Sent.front().rfind(c.request == httpHEAD ? "HEAD /p?q=1 " : "GET /p?q=1 ", 0),
              0u);
    EXPECT_EQ(answer.Sent.back(), "");
  }
  RawHttpServer server(kOkAnswer);
  THttpClient client;
  client.URL = server.Url("/p");
  const THttpResponse answer = client.Run(httpGET);
  EXPECT_EQ(answer.ContentType, "text/html");
  EXPECT_NE(std::find(answer.Header.begin(), answer.Header.end(), "X-Test: yes"),
            answer.Header.end());
}

TEST(HttpClientTest, PostSendsBodyAndContentType) {
  RawHttpServer server(kOkAnswer);
  THttpClient client;
  client.URL = server.Url("/form");
  client.SendData = "a=1&b=2";
  EXPECT_EQ(client.Run(httpPOST).StatusCode, 200);
  const std::string request = server.Requests().at(0);
  EXPECT_EQ(request.rfind("POST /form HTTP/1.0\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_EQ(request.substr(request.size() - 7), "a=1&b=2");
}

TEST(HttpClientTest, LongBodyIsCutAtTheMaximum) {
  RawHttpServer server("HTTP/1.0 200 OK\r\n\r\n" + std::string(300000, 'b'));
  THttpClient client;
  client.URL = server.Url("/big");
  client.MaxBodyBytes = 100000;
  const THttpResponse answer = client.Run(httpGET);
  EXPECT_EQ(answer.StatusCode, 200);
  EXPECT_EQ(answer.Body.size(), 100000u);
}

TEST(HttpClientTest, FailuresBecomeStatusesThatNameThem) {
  // A port that was just free: nothing listens there.
  int closed_port;
  {
    RawHttpServer probe(kOkAnswer);
    closed_port = probe.Port();
  }
  struct Case {
    const char* name;
    RawHttpServer::Behaviour behaviour;
    std::string url;  // empty: the server's
    int status;
    std::string reason_start;
    std::vector<unsigned> errors;
    std::vector<std::string> calls;  // the WinHTTP call the reason names: one of these
  } cases[] = {
      {"refused",
       RawHttpServer::Behaviour::kAnswer,
       "http://127.0.0.1:" + std::to_string(closed_port) + "/p",
       404,
       "Connection refused",
       {12029},
       {"(WinHttpSendRequest, WinHTTP error 12029)"}},
      {"unknown host",
       RawHttpServer::Behaviour::kAnswer,
       "http://no-such-host.invalid/p",
       404,
       "Host not found",
       {12007},
       {"(WinHttpSendRequest, WinHTTP error 12007)"}},
      {"closed without an answer",
       RawHttpServer::Behaviour::kClose,
       "",
       404,
       "Connection",
       {12152, 12030},
       {"(WinHttpReceiveResponse, WinHTTP error 1"}},
      {"never answers",
       RawHttpServer::Behaviour::kHold,
       "",
       504,
       "Time-out",
       {12002},
       // Our own limit and WinHTTP's are the same: whichever ends the wait
       // first names it (Wine mostly waits for the answer inside
       // WinHttpSendRequest; on a loaded machine its receive limit may win).
       {"(waiting in WinHttp", "(WinHttpReceiveResponse, WinHTTP error 12002)"}},
      {"no URL", RawHttpServer::Behaviour::kAnswer, "-", 404, "Invalid URL", {12005},
       {"(WinHttpCrackUrl, WinHTTP error 12005)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(kOkAnswer, c.behaviour);
    THttpClient client;
    client.URL = c.url.empty() ? server.Url("/p") : c.url == "-" ? "" : c.url;
    client.TimeLimitMs = 1500;
    const ULONGLONG start = GetTickCount64();
    const THttpResponse answer = client.Run(httpGET);
    EXPECT_EQ(answer.StatusCode, c.status);
    EXPECT_LT(GetTickCount64() - start, 4000u) << "bounded by the time limit";
    EXPECT_EQ(answer.ReasonPhrase.rfind(c.reason_start, 0), 0u) << answer.ReasonPhrase;
    EXPECT_TRUE(std::any_of(c.calls.begin(), c.calls.end(), [&](const std::string& call) {
      return answer.ReasonPhrase.find(call) != std::string::npos;
    })) << answer.ReasonPhrase;
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), answer.Error), c.errors.end())
        << answer.Error;
    EXPECT_FALSE(answer.HasBody);
    EXPECT_TRUE(answer.Body.empty());
    EXPECT_FALSE(client.Busy());
  }
}

TEST(HttpClientTest, SecondRequestWhileOneRunsIsRefused) {
  RawHttpServer server(kOkAnswer, RawHttpServer::Behaviour::kHold);
  THttpClient client;
  client.URL = server.Url("/p");
  auto run = std::async(std::launch::async, [&] { return client.Run(httpGET); });
  ASSERT_TRUE(WaitForRequests(server, 1));
  EXPECT_TRUE(client.Busy());
  try {
    client.Run(httpGET);
    ADD_FAILURE() << "a second request started";
  } catch (const THttpError& error) {
    EXPECT_EQ(error.StatusCode, 404);
  }
  client.Abort();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(run.get().ReasonPhrase, "Request aborted");
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_FALSE(client.Busy());
}

// Wine's WinHttpCloseHandle does not interrupt a call blocked on another
// thread (Windows fails that call at once); rows that need it run on Windows.
bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Given up from another thread (the exit), or at the time limit, Run returns
// at once, even where closing the request handle does not interrupt the
// blocking call; where it does, the server sees the connection closed well
// before any WinHTTP time-out of its own could do it.
TEST(HttpClientTest, ARequestGivenUpOnEndsAtOnceAndIsClosedNotLeftToFinishLater) {
  struct Case {
    const char* name;
    RawHttpServer::Behaviour behaviour;
    DWORD time_limit_ms;
    bool abort;
    int status;
    std::string reason;
    unsigned error;
    bool needs_interrupting_close;
  } cases[] = {
      {"past the time limit, no answer", RawHttpServer::Behaviour::kHold, 1500, false, 504,
       "Time-out: no complete answer within 1 s", 12002, false},
      {"past the time limit, the answer trickling in", RawHttpServer::Behaviour::kTrickle, 1500,
       false, 504, "Time-out", 12002, true},
      {"aborted while no answer comes", RawHttpServer::Behaviour::kHold, 30000, true, 404,
       "Request aborted", 12017, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(kOkAnswer, c.behaviour);
    THttpClient client;
    client.URL = server.Url("/p");
    client.TimeLimitMs = c.time_limit_ms;
    const ULONGLONG start = GetTickCount64();
    const THttpResponse answer =
        c.abort ? RunThenAbort(client, server, httpGET) : client.Run(httpGET);
    EXPECT_LT(GetTickCount64() - start, c.abort ? 5000u : c.time_limit_ms + 2000u);
    EXPECT_EQ(answer.StatusCode, c.status);
    EXPECT_EQ(answer.ReasonPhrase.rfind(c.reason, 0), 0u) << answer.ReasonPhrase;
    EXPECT_EQ(answer.Error, c.error);
    // Given up by us, nothing was answered, so no lines are given back; at
    // the time limit WinHTTP's own receive limit (the same length) may end
    // the wait first on a loaded machine, and then the lines it sent come
    // back, as with any answer that failed after the send.
    if (c.abort || answer.ReasonPhrase.find("(waiting in WinHttp") != std::string::npos) {
      EXPECT_TRUE(answer.Sent.empty());
    } else if (!answer.Sent.empty()) {
      EXPECT_EQ(answer.Sent.front(), "GET /p HTTP/1.0");
    }
    EXPECT_FALSE(client.Busy());
    if (c.needs_interrupting_close && UnderWine()) continue;
    EXPECT_TRUE(server.WaitForClosedByClient(1, 1000)) << answer.ReasonPhrase;
  }
}

TEST(SecureFailureTextTest, EachCertificateProblemIsNamedForAPerson) {
  struct Case {
    DWORD flags;
    std::string text;
  } cases[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "issued by an authority that is not trusted"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "expired or not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "issued for another host name"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "its revocation could not be checked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "invalid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "not meant for a server"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed"},
      // A self-signed certificate for the wrong name that has expired.
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA | WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID |
           WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID,
       "issued by an authority that is not trusted, expired or not yet valid, issued for another "
       "host name"},
      {0x00000100, "unknown problem 0x00000100"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED | 0x00010000,
       "revoked, unknown problem 0x00010000"},
      {0, "unknown problem 0x00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(SecureFailureText(c.flags), c.text);
  }
}

}  // namespace
