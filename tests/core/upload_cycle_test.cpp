// The upload tick's decisions, driven by scripted library answers.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "upload/core/Httpget_format.h"
#include "upload/core/UploadCycle.h"

namespace {

constexpr char kUrl[] = "http://127.0.0.1:8080/Playtester1_HLClient_Entry.ASP";
constexpr char kGuid[] = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
constexpr char kEncodedGuidQuery[] =
    "VerifyRecord=%7b0A1B2C3D%2d4E5F%2d6071%2d8293%2dA4B5C6D7E8F9%7d";
constexpr char kStoredGuid[] = "{11111111-2222-3333-4444-555555555555}";
constexpr char kStoredGuidQuery[] =
    "VerifyRecord=%7b11111111%2d2222%2d3333%2d4444%2d555555555555%7d";

struct Answer {
  int status;
  std::string page;
};
const Answer kYes{200, "<html><body>!true!</body></html>"};
const Answer kNo{200, "<html><body>!false!</body></html>"};
const Answer kServerError{500, "<html><body>!true!</body></html>"};  // status wins over the page
const Answer kRefused{404, ""};

constexpr char kSetAsideFile[] = "C:\\Games\\Zarnic_PRJ.qfi.rejected";
// How a set-aside entry's error ends: it names the file that now holds it.
const std::string kSetAside =
    std::string(" The entry was moved out of the queue into ") + kSetAsideFile + ".";

// The error of a store request that the settings make too long; the entry stays.
const std::string kSettingsTooLong =
    "Appended string to send is too long. The settings (library URL, names and e-mail address) "
    "make the request too long; the report alone fits, so it stays in the queue.";

struct FakeQueue : UploadQueue {
  bool IsOpen() const override { return open; }
  int GetMessageCount() override { return static_cast<int>(entries.size()); }
  std::string GetNextMessage() override { return entries.empty() ? "" : entries.front(); }
  void NextMessageIsPrepped(const std::string& entry) override {
    ops.push_back("prep");
    entries.front() = entry;
  }
  void RemoveNextMessage() override {
    ops.push_back("remove");
    if (!entries.empty()) entries.pop_front();
  }
  std::string RejectNextMessage() override {
    ops.push_back("reject");
    rejected.push_back(entries.front());
    entries.pop_front();
    return kSetAsideFile;
  }
  std::deque<std::string> entries;
  std::vector<std::string> rejected;
  std::vector<std::string> ops;
  bool open = true;
};

struct FakeTransport : LibraryTransport {
  int Get(const std::string& url, const std::string& query, std::string& response) override {
    requests.push_back(query);
    urls.push_back(url);
    if (during_request) during_request();
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected request " << query;
      return 500;
    }
    Answer answer = answers.front();
    answers.pop_front();
    response = answer.page;
    return answer.status;
  }
  std::deque<Answer> answers;
  std::vector<std::string> requests;
  std::vector<std::string> urls;
  std::function<void()> during_request;
};

struct FakeGuids : RecordGuidSource {
  std::string NewGuidText() override {
    if (fail) throw Exception("(TGUIDGenerator::GetGUID) Unable to created GUID.");
    return next;
  }
  std::string next = kGuid;
  bool fail = false;
};

struct FakeSettings : PlaytesterSettingsSource {
  PlaytesterSettings Current() const override { return now; }
  PlaytesterSettings now{kUrl, "Smith", "Jo", "jo@example.com"};
};

class UploadCycleTest : public ::testing::Test {
 protected:
  TickOutcome Tick() { return RunTick(queue, transport, guids, settings); }
  // Runs a tick that must raise; returns the text.
  std::string TickError() {
    try {
      Tick();
    } catch (const std::exception& e) {
      return e.what();
    }
    ADD_FAILURE() << "the tick raised nothing";
    return "";
  }

  FakeQueue queue;
  FakeTransport transport;
  FakeGuids guids;
  FakeSettings settings;
};

std::string StoreQuery(const std::string& guid, const std::string& report) {
  return "VerifyKey=" + guid + "&vLastName=Smith&vFirstName=Jo&vEmailAddress=jo@example.com&" +
         report;
}
std::string Prepped(const std::string& guid, const std::string& report) {
  return "PREPPED:" + guid + "|" + StoreQuery(guid, report);
}

TEST_F(UploadCycleTest, StateTableRowByRow) {
  const std::string post = "POST:vReport=crash";
  const std::string prepped_new = Prepped(kGuid, "vReport=crash");
  const std::string prepped_old = Prepped(kStoredGuid, "vReport=old");
  struct Row {
    const char* name;
    std::string front;
    std::vector<Answer> answers;
    std::vector<std::string> requests;
    std::vector<std::string> queue_after;
    TickOutcome outcome;
  } rows[] = {
      {"new, verification fails",
       post,
       {kServerError},
       {kEncodedGuidQuery},
       {post},
       TickOutcome::kVerifyFailed},
      {"new, verification refused",
       post,
       {kRefused},
       {kEncodedGuidQuery},
       {post},
       TickOutcome::kVerifyFailed},
      {"new, store fails",
       post,
       {kNo, kServerError},
       {kEncodedGuidQuery, StoreQuery(kGuid, "vReport=crash")},
       {prepped_new},
       TickOutcome::kStoreFailed},
      {"new, store answers without the token",
       post,
       {kNo, kNo},
       {kEncodedGuidQuery, StoreQuery(kGuid, "vReport=crash")},
       {prepped_new},
       TickOutcome::kStoreFailed},
      {"new, stored",
       post,
       {kNo, kYes},
       {kEncodedGuidQuery, StoreQuery(kGuid, "vReport=crash")},
       {},
       TickOutcome::kStored},
      {"prepped, verification fails",
       prepped_old,
       {kServerError},
       {kStoredGuidQuery},
       {prepped_old},
       TickOutcome::kVerifyFailed},
      {"prepped, library holds it",
       prepped_old,
       {kYes},
       {kStoredGuidQuery},
       {},
       TickOutcome::kAlreadyStored},
      {"prepped, store fails",
       prepped_old,
       {kNo, kServerError},
       {kStoredGuidQuery, StoreQuery(kStoredGuid, "vReport=old")},
       {prepped_old},
       TickOutcome::kStoreFailed},
      {"prepped, store without the token",
       prepped_old,
       {kNo, {200, "!TRUE!"}},
       {kStoredGuidQuery, StoreQuery(kStoredGuid, "vReport=old")},
       {prepped_old},
       TickOutcome::kStoreFailed},
      {"prepped, stored",
       prepped_old,
       {kNo, {399, "ok !true! done"}},
       {kStoredGuidQuery, StoreQuery(kStoredGuid, "vReport=old")},
       {},
       TickOutcome::kStored},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    queue = FakeQueue();
    queue.entries = {row.front, "POST:behind"};
    transport = FakeTransport();
    transport.answers.assign(row.answers.begin(), row.answers.end());
    EXPECT_EQ(Tick(), row.outcome);
    EXPECT_EQ(transport.requests, row.requests);
    std::vector<std::string> after(queue.entries.begin(), queue.entries.end());
    std::vector<std::string> expected = row.queue_after;
    expected.push_back("POST:behind");
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(queue.rejected.empty());
    for (const std::string& url : transport.urls) EXPECT_EQ(url, kUrl);
  }
}

TEST_F(UploadCycleTest, EntryIsPreppedOnDiskBeforeTheStoreRequestLeaves) {
  queue.entries = {"POST:x=1"};
  transport.answers = {kNo, kYes};
  std::vector<std::string> front_during_requests;
  transport.during_request = [&] { front_during_requests.push_back(queue.entries.front()); };
  EXPECT_EQ(Tick(), TickOutcome::kStored);
  EXPECT_EQ(front_during_requests, (std::vector<std::string>{"POST:x=1", Prepped(kGuid, "x=1")}));
  EXPECT_EQ(queue.ops, (std::vector<std::string>{"prep", "remove"}));
}

TEST_F(UploadCycleTest, UnsendableEntriesRaiseOnceAndMoveAside) {
  const std::string long_guid(1011, 'A');
  const std::string unsafe_guid(400, '-');  // fits the buffer, not the encoded limit
  struct Case {
    std::string front;
    std::string error;
  } cases[] = {
      {"hello", "(THttpTestForm::timUploadMessagesTimer) Illegal message found."},
      {"post:x", "(THttpTestForm::timUploadMessagesTimer) Illegal prepend label found."},
      {"Prepped:x|y", "(THttpTestForm::timUploadMessagesTimer) Illegal prepend label found."},
      {":x", "(THttpTestForm::timUploadMessagesTimer) Illegal prepend label found."},
      {"PREPPED:{guid}VerifyKey=x",
       "(THttpTestForm::timUploadMessagesTimer) Could not find verification key in prepped "
       "message."},
      {"PREPPED:" + long_guid + "|VerifyKey=x", "(TranslateSpaces) string too long."},
      {"PREPPED:" + unsafe_guid + "|VerifyKey=x", "(TranslateSpaces) string too long."},
      // A blank line can never be sent either; it no longer holds the rest back.
      {"", "(THttpTestForm::timUploadMessagesTimer) Empty message found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.front.substr(0, 40));
    queue = FakeQueue();
    queue.entries = {c.front, "POST:next"};
    transport = FakeTransport();
    EXPECT_EQ(TickError(), c.error + kSetAside);
    EXPECT_TRUE(transport.requests.empty());
    EXPECT_EQ(queue.rejected, std::vector<std::string>{c.front});
    EXPECT_EQ(queue.entries, std::deque<std::string>{"POST:next"});

    // The entry behind it goes on at the next tick.
    transport.answers = {kNo, kYes};
    EXPECT_EQ(Tick(), TickOutcome::kStored);
    EXPECT_TRUE(queue.entries.empty());
  }
}

TEST_F(UploadCycleTest, TransientErrorsKeepTheEntry) {
  struct Case {
    const char* name;
    std::string guid;
    bool guid_fails;
    std::vector<Answer> answers;
    std::string error;
  } cases[] = {
      {"empty GUID",
       "",
       false,
       {},
       "(THttpTestForm::timUploadMessagesTimer) Invalid GUID created."},
      {"no GUID", kGuid, true, {}, "(TGUIDGenerator::GetGUID) Unable to created GUID."},
      {"library claims the new GUID",
       kGuid,
       false,
       {kYes},
       "(THttpTestForm::timUploadMessagesTimer) Attempt to duplicate database entry."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue = FakeQueue();
    queue.entries = {"POST:x=1"};
    transport = FakeTransport();
    transport.answers.assign(c.answers.begin(), c.answers.end());
    guids.next = c.guid;
    guids.fail = c.guid_fails;
    EXPECT_EQ(TickError(), c.error);
    EXPECT_EQ(queue.entries, std::deque<std::string>{"POST:x=1"});
    EXPECT_TRUE(queue.rejected.empty());
    EXPECT_TRUE(queue.ops.empty());
  }
}

TEST_F(UploadCycleTest, EmptyQueueSendsNothing) {
  EXPECT_EQ(Tick(), TickOutcome::kQueueEmpty);
  EXPECT_TRUE(transport.requests.empty());
  EXPECT_TRUE(queue.ops.empty());
}

TEST_F(UploadCycleTest, ReportTextIsTheVerbatimTailOfTheStoreQuery) {
  struct Case {
    std::string entry;
    std::string store_query;
  } cases[] = {
      {"POST:a:b", StoreQuery(kGuid, "a:b")},
      {"POST:", "VerifyKey=" + std::string(kGuid) +
                    "&vLastName=Smith&vFirstName=Jo&vEmailAddress=jo@example.com&"},
      {"POST:v=1&w=a b%20|c", StoreQuery(kGuid, "v=1&w=a b%20|c")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    queue = FakeQueue();
    queue.entries = {c.entry};
    transport = FakeTransport();
    transport.answers = {kNo, kYes};
    EXPECT_EQ(Tick(), TickOutcome::kStored);
    ASSERT_EQ(transport.requests.size(), 2u);
    EXPECT_EQ(transport.requests[1], c.store_query);
  }
}

TEST_F(UploadCycleTest, PreppedEntryIsResentAsStoredNotRebuilt) {
  const std::string stored = "VerifyKey=" + std::string(kStoredGuid) +
                             "&vLastName=Old&vFirstName=Name&vEmailAddress=old@x&r=1|2";
  queue.entries = {"PREPPED:" + std::string(kStoredGuid) + "|" + stored};
  settings.now.PlaytesterLastName = "New";
  transport.answers = {kNo, kYes};
  EXPECT_EQ(Tick(), TickOutcome::kStored);
  EXPECT_EQ(transport.requests, (std::vector<std::string>{kStoredGuidQuery, stored}));
}

TEST_F(UploadCycleTest, PreppedEntryWithEmptyGuidVerifiesTheEmptyGuid) {
  queue.entries = {"PREPPED:|VerifyKey=x"};
  transport.answers = {kServerError};
  EXPECT_EQ(Tick(), TickOutcome::kVerifyFailed);
  EXPECT_EQ(transport.requests, std::vector<std::string>{"VerifyRecord="});
}

TEST_F(UploadCycleTest, EveryRequestGoesToTheUrlOfItsMoment) {
  queue.entries = {"POST:x=1"};
  transport.answers = {kNo, kYes};
  transport.during_request = [&] { settings.now.CentralLibraryURL = "http://changed/p"; };
  EXPECT_EQ(Tick(), TickOutcome::kStored);
  EXPECT_EQ(transport.urls, (std::vector<std::string>{kUrl, "http://changed/p"}));
}

// A store query over the URL limit is set aside only when it could never be
// sent: when even an empty library URL (and, for a new report, empty names)
// would not make it fit. Otherwise the settings make it too long, and the
// entry waits, unchanged, for settings that let it go.
TEST_F(UploadCycleTest, StoreQueryOverTheUrlLimit) {
  // url + "?" + query must stay below 10240 bytes.
  const std::string store_prefix = StoreQuery(kGuid, "");
  const size_t fitting = 10239 - std::string(kUrl).size() - 1 - store_prefix.size();
  // The longest report that fits with an empty URL and empty names.
  const size_t alone = 10239 - 1 - StoreQuery(kGuid, "").size() +
                       std::string(
                           "Smith"
                           "Jo"
                           "jo@example.com")
                           .size();
  // And the longest prepped entry's stored query with an empty URL.
  const size_t prepped_alone = 10239 - 1 - store_prefix.size();
  struct Case {
    const char* name;
    size_t report_size;
    bool prepped;
    enum { kSent, kKept, kSetAside } result;
  } cases[] = {
      {"new report just fits", fitting, false, Case::kSent},
      {"new report one over", fitting + 1, false, Case::kKept},
      {"new report that fits only without URL and names", alone, false, Case::kKept},
      {"new report that never fits", alone + 1, false, Case::kSetAside},
      {"prepped entry just fits", fitting, true, Case::kSent},
      {"prepped entry one over", fitting + 1, true, Case::kKept},
      {"prepped entry that fits only without URL", prepped_alone, true, Case::kKept},
      {"prepped entry that never fits", prepped_alone + 1, true, Case::kSetAside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report(c.report_size, 'r');
    const std::string entry =
        c.prepped ? "PREPPED:" + std::string(kGuid) + "|" + StoreQuery(kGuid, report)
                  : "POST:" + report;
    queue = FakeQueue();
    queue.entries = {entry, "POST:next"};
    transport = FakeTransport();
    transport.answers = {kNo, kYes};
    switch (c.result) {
      case Case::kSent:
        EXPECT_EQ(Tick(), TickOutcome::kStored);
        EXPECT_EQ(transport.requests.size(), 2u);
        EXPECT_EQ(transport.urls[1].size() + 1 + transport.requests[1].size(), 10239u);
        break;
      case Case::kKept:
        EXPECT_EQ(TickError(), kSettingsTooLong);
        EXPECT_EQ(transport.requests.size(), 1u) << "only the verification went out";
        EXPECT_TRUE(queue.rejected.empty());
        EXPECT_EQ(queue.entries, (std::deque<std::string>{entry, "POST:next"}))
            << "kept unchanged at the front";
        break;
      case Case::kSetAside:
        EXPECT_EQ(TickError(), "Appended string to send is too long." + kSetAside);
        EXPECT_EQ(transport.requests.size(), 1u) << "only the verification went out";
        EXPECT_EQ(queue.rejected, std::vector<std::string>{entry}) << "kept unchanged";
        EXPECT_EQ(queue.entries, std::deque<std::string>{"POST:next"});
        break;
    }
  }
}

// Settings changed after a report was taken do not cost it: once they are
// shorter again, it goes.
TEST_F(UploadCycleTest, ReportWaitsForSettingsThatLetItGo) {
  const size_t fitting = 10239 - std::string(kUrl).size() - 1 - StoreQuery(kGuid, "").size();
  const std::string entry = "POST:" + std::string(fitting, 'r');
  queue.entries = {entry};
  settings.now.PlaytesterLastName = "Smith-Longername";
  transport.answers = {kNo};
  EXPECT_EQ(TickError(), kSettingsTooLong);
  EXPECT_EQ(queue.entries, std::deque<std::string>{entry});
  settings.now.PlaytesterLastName = "Smith";
  transport.answers = {kNo, kYes};
  EXPECT_EQ(Tick(), TickOutcome::kStored);
  EXPECT_TRUE(queue.entries.empty());
  EXPECT_TRUE(queue.rejected.empty());
}

TEST_F(UploadCycleTest, StoreRefusedAsTooLongMovesTheEntryAside) {
  const std::string prepped = Prepped(kStoredGuid, "r=long");
  struct Case {
    const char* name;
    std::string entry;
    std::string kept;
  } cases[] = {
      {"new report, kept as prepped", "POST:r=long", Prepped(kGuid, "r=long")},
      {"prepped entry", prepped, prepped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue = FakeQueue();
    queue.entries = {c.entry, "POST:next"};
    transport = FakeTransport();
    transport.answers = {kNo, {414, ""}};
    EXPECT_EQ(TickError(),
              "(THttpTestForm::timUploadMessagesTimer) The central report library refused the "
              "report as too long." +
                  kSetAside);
    EXPECT_EQ(queue.rejected, std::vector<std::string>{c.kept});
    EXPECT_EQ(queue.entries, std::deque<std::string>{"POST:next"});
  }
  // A verification answered with 414 is the URL's doing: the entry stays.
  queue = FakeQueue();
  queue.entries = {"POST:r=1"};
  transport = FakeTransport();
  transport.answers = {{414, ""}};
  EXPECT_EQ(Tick(), TickOutcome::kVerifyFailed);
  EXPECT_TRUE(queue.rejected.empty());
}

TEST_F(UploadCycleTest, OverlongLibraryUrlIsTheSettingsFaultNotTheEntrys) {
  settings.now.CentralLibraryURL = "http://h/" + std::string(10150, 'p');
  queue.entries = {"POST:x=1"};
  transport.answers = {kNo};
  EXPECT_EQ(TickError(), kSettingsTooLong);
  EXPECT_EQ(queue.entries, std::deque<std::string>{"POST:x=1"});
  EXPECT_TRUE(queue.rejected.empty());
}

TEST_F(UploadCycleTest, TransportErrorLeavesTheEntry) {
  queue.entries = {"POST:x=1"};
  transport.during_request = [] { throw Exception("Appended string to send is too long."); };
  EXPECT_EQ(TickError(), "Appended string to send is too long.");
  EXPECT_EQ(queue.entries, std::deque<std::string>{"POST:x=1"});
  EXPECT_TRUE(queue.ops.empty());
}

TEST_F(UploadCycleTest, QueueReleasedWhileARequestWaitsIsNotTouchedAgain) {
  struct Case {
    const char* name;
    std::string entry;
    size_t close_at_request;
  } cases[] = {
      {"new report, during verification", "POST:x=1", 1},
      {"new report, during store", "POST:x=1", 2},
      {"prepped, during verification", Prepped(kStoredGuid, "r=1"), 1},
      {"prepped, during store", Prepped(kStoredGuid, "r=1"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue = FakeQueue();
    queue.entries = {c.entry};
    transport = FakeTransport();
    transport.answers = {kNo, kYes};
    transport.during_request = [&] {
      if (transport.requests.size() == c.close_at_request) queue.open = false;
    };
    // Only a new report closed during its store had been prepped before.
    const size_t ops_before_close =
        c.close_at_request == 2 && c.entry.rfind("POST:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(Tick(), TickOutcome::kQueueClosed);
    EXPECT_EQ(transport.requests.size(), c.close_at_request);
    EXPECT_EQ(queue.ops.size(), ops_before_close) << "no queue operation after the close";
  }
  queue.entries = {"POST:x=1"};
  EXPECT_EQ(Tick(), TickOutcome::kQueueClosed);
}

// A library that stores each GUID once, behind a network that fails, loses
// store answers after the commit and refuses connections at random.
struct FlakyLibrary : LibraryTransport {
  int Get(const std::string&, const std::string& query, std::string& response) override {
    const int roll = static_cast<int>(random() % 10);
    if (roll == 0) return 404;  // refused: the request never arrived
    if (roll == 1) return 500;  // failed before looking anything up
    const bool drop_answer = roll == 2;
    int status = 200;
    if (query.rfind("VerifyRecord=", 0) == 0) {
      bool known = false;
      for (const auto& record : records) known |= query == BuildVerificationQuery(record.first);
      response = known ? "!true!" : "!false!";
    } else {
      const size_t amp = query.find('&');
      const std::string guid = query.substr(10, amp - 10);
      const std::string report = query.substr(query.find("&vEmailAddress=x&") + 17);
      if (records.emplace(guid, report).second) order.push_back(report);
      response = "!true!";
    }
    if (drop_answer) {
      response.clear();
      return 404;
    }
    return status;
  }
  std::mt19937 random{12345};
  std::map<std::string, std::string> records;
  std::vector<std::string> order;
};

struct CountingGuids : RecordGuidSource {
  std::string NewGuidText() override {
    char text[64];
    std::snprintf(text, sizeof text, "{%08X-0000-0000-0000-000000000000}", ++count);
    return text;
  }
  unsigned count = 0;
};

TEST(UploadCycleModel, EveryReportOnceAndInOrderThroughRandomFaults) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    FakeQueue queue;
    FlakyLibrary library;
    library.random.seed(seed);
    CountingGuids guids;
    FakeSettings settings;
    settings.now.EMailAddress = "x";
    std::vector<std::string> sent;
    for (int tick = 0; tick < 2000 && (sent.size() < 50 || !queue.entries.empty()); ++tick) {
      if (sent.size() < 50 && library.random() % 3 == 0) {
        sent.push_back("n=" + std::to_string(sent.size()));
        queue.entries.push_back("POST:" + sent.back());
      }
      RunTick(queue, library, guids, settings);
    }
    EXPECT_TRUE(queue.entries.empty());
    EXPECT_EQ(library.order, sent);
  }
}

}  // namespace

namespace {

// Names and the address are escaped where a byte would shift the fields; an
// ordinary name is sent as it is.
TEST(BuildStoreQueryTest, FieldsCannotShift) {
  struct Case {
    PlaytesterSettings settings;
    std::string fields;
  } cases[] = {
      {{kUrl, "Smith", "Jo", "jo@example.com"},
       "&vLastName=Smith&vFirstName=Jo&vEmailAddress=jo@example.com&"},
      {{kUrl, "O'Neil-Doe", "J.(Jr)", "a_b~c!d*@x.org"},
       "&vLastName=O'Neil-Doe&vFirstName=J.(Jr)&vEmailAddress=a_b~c!d*@x.org&"},
      {{kUrl, "A&vFirstName=B", "C", "jo+tag@example.com"},
       "&vLastName=A%26vFirstName%3DB&vFirstName=C&vEmailAddress=jo%2Btag@example.com&"},
      {{kUrl, "100%", "#1", "a=b&c@x"},
       "&vLastName=100%25&vFirstName=%231&vEmailAddress=a%3Db%26c@x&"},
      {{kUrl, "Mary Ann", "M\xfcller", "\t"},
       "&vLastName=Mary%20Ann&vFirstName=M%FCller&vEmailAddress=%09&"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    EXPECT_EQ(BuildStoreQuery(kGuid, c.settings, "r=1"),
              "VerifyKey=" + std::string(kGuid) + c.fields + "r=1");
  }
}

// A prep that cannot be written raises before the store request leaves:
// the library never holds a report whose entry still reads "POST:".
TEST(UploadCyclePrepTest, FailedPrepSendsNoStore) {
  struct FailingPrepQueue : FakeQueue {
    void NextMessageIsPrepped(const std::string&) override {
      ops.push_back("prep");
      throw Exception("(TMessageQueue::SaveQueueFile) unable to write the queue file q.");
    }
  } queue;
  queue.entries = {"POST:x=1"};
  FakeTransport transport;
  transport.answers = {kNo};
  FakeGuids guids;
  FakeSettings settings;
  EXPECT_THROW(RunTick(queue, transport, guids, settings), Exception);
  EXPECT_EQ(transport.requests, std::vector<std::string>{kEncodedGuidQuery});
  EXPECT_EQ(queue.entries, std::deque<std::string>{"POST:x=1"});
}

}  // namespace
