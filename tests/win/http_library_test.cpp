// THttpClient against the real reference library on loopback, faults
// included. Runs when tests/upload/with-library has started a library and
// named it in GATEWAY_TEST_LIBRARY_URL / GATEWAY_TEST_LIBRARY_BASE (and its
// fault control's token in GATEWAY_TEST_FAULT_TOKEN).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "upload/Guid.h"
#include "upload/core/Httpget_format.h"
#include "win/net/HttpClient.h"

namespace {

class HttpLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* url = std::getenv("GATEWAY_TEST_LIBRARY_URL");
    const char* base = std::getenv("GATEWAY_TEST_LIBRARY_BASE");
    if (url == nullptr || base == nullptr) GTEST_SKIP() << "no reference library (with-library)";
    page_ = url;
    base_ = base;
    const char* token = std::getenv("GATEWAY_TEST_FAULT_TOKEN");
    fault_token_ = token != nullptr ? token : "";
    Fault("/_fault/clear");
  }
  void TearDown() override {
    if (!base_.empty()) Fault("/_fault/clear");
  }

  // An order to the fault control (path "/_fault" or "/_fault/clear"), with its token.
  int Fault(const std::string& path, const std::string& parameters = std::string()) {
    return Get(base_ + path + "?token=" + fault_token_ +
               (parameters.empty() ? "" : "&" + parameters));
  }

  // The status of a GET; the page is in body_.
  int Get(const std::string& url) {
    client_.URL = url;
    last_ = client_.Run(httpGET);
    body_ = last_.Body;
    return last_.StatusCode;
  }
  int Verify(const std::string& guid) {
    char query[1024] = "VerifyRecord=";
    strcat(query, guid.c_str());
    TranslateSpaces(query, 1023);
    return Get(page_ + "?" + query);
  }
  int Store(const std::string& guid, const std::string& report) {
    return Get(page_ + "?VerifyKey=" + guid + "&vLastName=Doe&vFirstName=Jane&vEmailAddress=j@x&" +
               report);
  }
  std::string NewGuid() { return TGUIDGenerator().GetGUIDAsString(); }

  THttpClient client_;
  THttpResponse last_;
  std::string page_, base_, fault_token_, body_;
};

TEST_F(HttpLibraryTest, VerifyStoreVerify) {
  const std::string guid = NewGuid();
  EXPECT_EQ(Verify(guid), 200);
  EXPECT_TRUE(ResponseLacksTrue(body_)) << body_;
  EXPECT_EQ(Store(guid, "vReport=first&x=%41"), 200);
  EXPECT_FALSE(ResponseLacksTrue(body_)) << body_;
  EXPECT_EQ(Verify(guid), 200);
  EXPECT_FALSE(ResponseLacksTrue(body_)) << body_;
  EXPECT_EQ(Store(guid, "vReport=first&x=%41"), 200) << "a repeat is acknowledged";

  EXPECT_EQ(Get(base_ + "/_reports"), 200);
  // guid TAB received time TAB the rest as stored
  const size_t at = body_.find(guid + "\t");
  ASSERT_NE(at, std::string::npos) << body_;
  EXPECT_EQ(at, body_.rfind(guid + "\t")) << "stored once:\n" << body_;
  const std::string line = body_.substr(at, body_.find('\n', at) - at);
  EXPECT_EQ(line.substr(line.find('\t', guid.size() + 1)), "\tDoe\tJane\tj@x\tvReport=first&x=%41");
}

TEST_F(HttpLibraryTest, FaultsComeBackAsFailedRequests) {
  client_.TimeLimitMs = 1500;
  struct Case {
    const char* name;
    std::string arm;
    int status;
    std::string reason_start;
  } cases[] = {
      {"status 500", "fail=1", 500, "Internal Server Error"},
      {"status 503", "fail=1&status=503", 503, "Service Unavailable"},
      {"closed without an answer", "refuse=1", 404, "Connection"},
      {"never answers in time", "delay=4000&delay_count=1", 504, "Time-out"},
      {"port closed", "down=800", 404, "Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Fault("/_fault", c.arm), 200);
    EXPECT_EQ(Verify(NewGuid()), c.status);
    EXPECT_EQ(last_.ReasonPhrase.rfind(c.reason_start, 0), 0u) << last_.ReasonPhrase;
    // A closed port opens again by itself; the library answers from then on.
    bool cleared = false;
    for (DWORD start = GetTickCount(); !cleared && GetTickCount() - start < 10000; Sleep(50)) {
      cleared = Fault("/_fault/clear") == 200;
    }
    EXPECT_TRUE(cleared);
    EXPECT_EQ(Verify(NewGuid()), 200) << "the next request goes through";
  }
}

TEST_F(HttpLibraryTest, LostAcknowledgementStillStoredOnce) {
  const std::string guid = NewGuid();
  ASSERT_EQ(Fault("/_fault", "drop_ack=1"), 200);
  EXPECT_GE(Store(guid, "vReport=dropped"), 400) << "the answer was lost";
  EXPECT_EQ(Verify(guid), 200);
  EXPECT_FALSE(ResponseLacksTrue(body_)) << "but the report is there";
}

}  // namespace
