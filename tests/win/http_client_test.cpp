// THttpClient on the wire, against a canned server on loopback: what it
// sends, how answers and failures come back, and that the GUI thread's
// messages keep flowing while a request waits.
#include "tests/win/http_raw_server.h"
// (winsock2.h before windows.h)
#include <gtest/gtest.h>

#include <winhttp.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "tests/win/gui_test_support.h"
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

struct StringStream : THttpReceiveStream {
  explicit StringStream(std::string& sink) : sink(sink) {}
  void Write(const char* data, size_t size) override { sink.append(data, size); }
  std::string& sink;
};

// A client with every event recorded in order.
class HttpClientTest : public testing::Test {
 protected:
  HttpClientTest() {
    client.OnCommand = [this](const std::string& line) { events.push_back("cmd> " + line); };
    client.OnDocBegin = [this] {
      events.push_back("begin");
      client.RcvdStream = std::make_unique<StringStream>(body);
    };
    client.OnDocEnd = [this] {
      events.push_back("end");
      client.RcvdStream.reset();
    };
    client.OnRequestDone = [this](THttpRequest, unsigned error) {
      events.push_back("done " + std::to_string(error));
    };
  }

  // Starts request, which returns at once, and runs the thread's messages
  // until it has finished (with a bound); returns its status.
  int Run(void (THttpClient::*request)(THttpClient::TFinished)) {
    bool finished = false;
    (client.*request)([&] { finished = true; });
    EXPECT_TRUE(guitest::PumpUntil([&] { return finished; }, 60000)) << "never finished";
    EXPECT_FALSE(client.Busy());
    return client.StatusCode;
  }

  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    for (const auto& e : events) {
      if (e.rfind("cmd> ", 0) == 0) lines.push_back(e.substr(5));
    }
    return lines;
  }

  THttpClient client;
  std::vector<std::string> events;
  std::string body;
};

TEST_F(HttpClientTest, GetSendsHttp10WithTheHeadersWeChoseAndReportsThemAsSent) {
  RawHttpServer server(kOkAnswer);
  client.URL = server.Url("/dir/page.asp?a=1&b=%41 c\xe9|d");
  EXPECT_EQ(Run(&THttpClient::Get), 200);

  ASSERT_EQ(server.Requests().size(), 1u);
  const std::vector<std::string> wire = Lines(server.Requests()[0]);
  ASSERT_FALSE(wire.empty());
  EXPECT_EQ(wire[0], "GET /dir/page.asp?a=1&b=%41%20c%E9|d HTTP/1.0");
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port());
  for (const char* expected : {"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                               "User-Agent: Mozilla/3.0 (compatible)", host.c_str()}) {
    EXPECT_NE(std::find(wire.begin(), wire.end(), expected), wire.end()) << expected;
  }
  for (const std::string& line : wire) {
    EXPECT_EQ(line.find("Keep-Alive"), std::string::npos) << line;
    EXPECT_EQ(line.find("If-Modified-Since"), std::string::npos) << line;
  }
  // The command lines are what went out, ending with the empty line.
  EXPECT_EQ(Commands(), wire);
}

TEST_F(HttpClientTest, IfModifiedSinceOnlyWhenGiven) {
  RawHttpServer server("HTTP/1.0 304 Not Modified\r\n\r\n");
  client.URL = server.Url("/x");
  client.ModifiedSince = "Sat, 01 Jan 2000 00:00:00 GMT";
  EXPECT_EQ(Run(&THttpClient::Get), 304);
  const std::vector<std::string> wire = Lines(server.Requests().at(0));
  EXPECT_NE(std::find(wire.begin(), wire.end(), "If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT"),
            wire.end());
}

TEST_F(HttpClientTest, ANamedProxyGetsTheWholeUrl) {
  RawHttpServer proxy(kOkAnswer);
  client.URL = "http://library.invalid/page.asp?a=1";
  client.Proxy = "127.0.0.1";
  client.ProxyPort = std::to_string(proxy.Port());
  EXPECT_EQ(Run(&THttpClient::Get), 200);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // The absolute URL goes to the proxy (WinHTTP may spell out the default port).
  const std::string line = Lines(proxy.Requests()[0]).at(0);
  EXPECT_TRUE(line == "GET http://library.invalid/page.asp?a=1 HTTP/1.0" ||
              line == "GET http://library.invalid:80/page.asp?a=1 HTTP/1.0")
      << line;
}

TEST_F(HttpClientTest, AnswerComesBackWithEventsInOrder) {
  RawHttpServer server(kOkAnswer);
  client.URL = server.Url("/p?q=1");
  EXPECT_EQ(Run(&THttpClient::Get), 200);
  EXPECT_EQ(client.ReasonPhrase, "OK");
  EXPECT_EQ(client.ContentType, "text/html");
  ASSERT_GE(client.RcvdHeader.size(), 3u);
  EXPECT_EQ(client.RcvdHeader[0], "HTTP/1.0 200 OK");
  EXPECT_NE(std::find(client.RcvdHeader.begin(), client.RcvdHeader.end(), "X-Test: yes"),
            client.RcvdHeader.end());
  EXPECT_EQ(body, "<html>!true!</html>");
  const std::vector<std::string> tail(events.end() - 3, events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"begin", "end", "done 0"}));
  EXPECT_EQ(events.front().rfind("cmd> GET ", 0), 0u);
}

TEST_F(HttpClientTest, ErrorStatusThrowsAfterDeliveringTheBody) {
  RawHttpServer server("HTTP/1.0 500 Internal Server Error\r\n\r\nbroken");
  client.URL = server.Url("/p");
  EXPECT_EQ(Run(&THttpClient::Get), 500);
  EXPECT_EQ(client.ReasonPhrase, "Internal Server Error");
  EXPECT_EQ(body, "broken");
  EXPECT_EQ(events.back(), "done 0");
}

TEST_F(HttpClientTest, PostSendsBodyAndContentTypeHeadSendsNoDocument) {
  RawHttpServer server(kOkAnswer);
  client.URL = server.Url("/form");
  client.SendData = "a=1&b=2";
  EXPECT_EQ(Run(&THttpClient::Post), 200);
  const std::string request = server.Requests().at(0);
  EXPECT_EQ(request.rfind("POST /form HTTP/1.0\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_EQ(request.substr(request.size() - 7), "a=1&b=2");

  events.clear();
  EXPECT_EQ(Run(&THttpClient::Head), 200);
  EXPECT_EQ(server.Requests().at(1).rfind("HEAD /form HTTP/1.0\r\n", 0), 0u);
  EXPECT_EQ(std::count(events.begin(), events.end(), "begin"), 0);
  EXPECT_EQ(events.back(), "done 0");
}

TEST_F(HttpClientTest, LongBodyIsCutAtTheMaximum) {
  RawHttpServer server("HTTP/1.0 200 OK\r\n\r\n" + std::string(300000, 'b'));
  client.URL = server.Url("/big");
  client.MaxBodyBytes = 100000;
  EXPECT_EQ(Run(&THttpClient::Get), 200);
  EXPECT_EQ(body.size(), 100000u);
}

TEST_F(HttpClientTest, FailuresBecomeStatusesThatNameThem) {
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
    std::string call;  // the WinHTTP call the reason names
  } cases[] = {
      {"refused",
       RawHttpServer::Behaviour::kAnswer,
       "http://127.0.0.1:" + std::to_string(closed_port) + "/p",
       404,
       "Connection refused",
       {12029},
       "(WinHttpSendRequest, WinHTTP error 12029)"},
      {"unknown host",
       RawHttpServer::Behaviour::kAnswer,
       "http://no-such-host.invalid/p",
       404,
       "Host not found",
       {12007},
       "(WinHttpSendRequest, WinHTTP error 12007)"},
      {"closed without an answer",
       RawHttpServer::Behaviour::kClose,
       "",
       404,
       "Connection",
       {12152, 12030},
       "(WinHttpReceiveResponse, WinHTTP error 1"},
      {"never answers",
       RawHttpServer::Behaviour::kHold,
       "",
       504,
       "Time-out",
       {12002},
       "(waiting in WinHttp"},  // Wine waits for the answer inside WinHttpSendRequest
      {"no URL", RawHttpServer::Behaviour::kAnswer, "-", 404, "Invalid URL", {12005},
       "(WinHttpCrackUrl, WinHTTP error 12005)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(kOkAnswer, c.behaviour);
    events.clear();
    client.URL = c.url.empty() ? server.Url("/p") : c.url == "-" ? "" : c.url;
    client.TimeLimitMs = 1500;
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(Run(&THttpClient::Get), c.status);
    EXPECT_LT(GetTickCount64() - start, 4000u) << "bounded by the time limit";
    EXPECT_EQ(client.ReasonPhrase.rfind(c.reason_start, 0), 0u) << client.ReasonPhrase;
    EXPECT_NE(client.ReasonPhrase.find(c.call), std::string::npos) << client.ReasonPhrase;
    ASSERT_FALSE(events.empty());
    const unsigned error = std::stoul(events.back().substr(5));
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), error), c.errors.end()) << error;
    EXPECT_FALSE(client.Busy());
  }
}

// Counts WM_TIMER ticks of a thread timer while a request waits.
int g_ticks = 0;
THttpClient* g_client_to_abort = nullptr;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) {
  ++g_ticks;
  if (g_client_to_abort != nullptr && g_ticks == 3) g_client_to_abort->Abort();
}

TEST_F(HttpClientTest, MessagesKeepFlowingWhileARequestWaits) {
  RawHttpServer server(kOkAnswer, RawHttpServer::Behaviour::kAnswer, 1000);
  client.URL = server.Url("/slow");
  g_ticks = 0;
  UINT_PTR timer = SetTimer(nullptr, 0, 50, CountTick);
  EXPECT_EQ(Run(&THttpClient::Get), 200);
  KillTimer(nullptr, timer);
  EXPECT_GE(g_ticks, 5);
}

TEST_F(HttpClientTest, AbortFromAHandlerEndsTheWaitAtOnce) {
  RawHttpServer server(kOkAnswer, RawHttpServer::Behaviour::kHold);
  client.URL = server.Url("/held");
  client.TimeLimitMs = 10000;
  g_ticks = 0;
  g_client_to_abort = &client;
  UINT_PTR timer = SetTimer(nullptr, 0, 50, CountTick);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Run(&THttpClient::Get), 404);
  KillTimer(nullptr, timer);
  g_client_to_abort = nullptr;
  EXPECT_LT(GetTickCount64() - start, 2000u);
  EXPECT_EQ(client.ReasonPhrase, "Request aborted");
  EXPECT_EQ(events.back(), "done 12017");
}

TEST_F(HttpClientTest, SecondRequestWhileOneRunsIsRefused) {
  RawHttpServer server(kOkAnswer);
  client.URL = server.Url("/p");
  int nested_status = 0;
  client.OnCommand = [&](const std::string&) {
    if (nested_status != 0) return;
    try {
      client.Get();
      nested_status = -1;
    } catch (const THttpError& error) {
      nested_status = error.StatusCode;
    }
  };
  EXPECT_EQ(Run(&THttpClient::Get), 200);
  EXPECT_EQ(nested_status, 404);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Wine's WinHttpCloseHandle does not interrupt a call blocked on another
// thread (Windows fails that call at once); rows that need it run on Windows.
bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

TEST_F(HttpClientTest, ARequestGivenUpOnIsClosedAtOnceNotLeftToFinishLater) {
  // After the client returned, the server must see the connection closed
  // well before any WinHTTP time-out of its own could do it.
  struct Case {
    const char* name;
    RawHttpServer::Behaviour behaviour;
    DWORD time_limit_ms;
    bool abort;
    int status;
    bool needs_interrupting_close;
  } cases[] = {
      {"past the time limit, no answer", RawHttpServer::Behaviour::kHold, 1500, false, 504, false},
      {"past the time limit, the answer trickling in", RawHttpServer::Behaviour::kTrickle, 1500,
       false, 504, true},
      {"aborted while no answer comes", RawHttpServer::Behaviour::kHold, 30000, true, 404, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_interrupting_close && UnderWine()) continue;
    RawHttpServer server(kOkAnswer, c.behaviour);
    client.URL = server.Url("/p");
    client.TimeLimitMs = c.time_limit_ms;
    g_ticks = 0;
    g_client_to_abort = c.abort ? &client : nullptr;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, CountTick);
    EXPECT_EQ(Run(&THttpClient::Get), c.status);
    KillTimer(nullptr, timer);
    g_client_to_abort = nullptr;
    EXPECT_TRUE(server.WaitForClosedByClient(1, 1000)) << client.ReasonPhrase;
  }
}

// Run, the upload worker's way: the request for the calling thread, its
// events on that thread in order; given up from another thread (the exit),
// or at the time limit, it returns at once, even where closing the request
// handle does not interrupt the blocking call.
TEST_F(HttpClientTest, RunEndsWithTheAnswerAnAbortFromAnotherThreadOrTheTimeLimit) {
  {
    RawHttpServer server(kOkAnswer);
    client.URL = server.Url("/p");
    auto run = std::async(std::launch::async, [&] { client.Run(httpGET); });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    run.get();
    EXPECT_EQ(client.StatusCode, 200);
    EXPECT_EQ(body, "<html>!true!</html>");
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].rfind("cmd> GET /p HTTP/1.0", 0), 0u) << events[0];
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"begin", "end", "done 0"}));
  }
  struct Case {
    const char* name;
    bool abort;
    DWORD time_limit_ms;
    int status;
    std::string reason;
  } cases[] = {
      {"aborted from another thread", true, 30000, 404, "Request aborted"},
      {"past the time limit", false, 1500, 504, "Time-out: no complete answer within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(kOkAnswer, RawHttpServer::Behaviour::kHold);
    client.URL = server.Url("/p");
    client.TimeLimitMs = c.time_limit_ms;
    events.clear();
    auto run = std::async(std::launch::async, [&] { client.Run(httpGET); });
    if (c.abort) {
      ASSERT_TRUE(guitest::PumpUntil([&] { return server.Requests().size() == 1; }, 10000));
      client.Abort();
    }
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the request was not given up";
    run.get();
    EXPECT_EQ(client.StatusCode, c.status);
    EXPECT_EQ(client.ReasonPhrase.rfind(c.reason, 0), 0u) << client.ReasonPhrase;
    EXPECT_FALSE(client.Busy());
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
