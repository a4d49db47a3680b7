// Who may read the library, over real connections with a real SQLite file:
// the page open to every gateway, every other path private (401 without
// credentials, 403 from elsewhere), a users file written by the library's
// own command, and a client on another machine, made with two network
// namespaces joined by a veth pair.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "store/sqlite/SqliteReportStore.h"
#include "http/LibraryServer.h"
#include "access/PasswordHash.h"
#include "TestSupport.h"

namespace reportlib {
namespace {

using testing::RawAnswer;
using testing::RawSend;
using testing::RunProgram;

using testing::kPage;
using testing::kGuid;
// base64("lead:pw") and base64("lead:wrong").
constexpr const char* kLeadPw = "Authorization: Basic bGVhZDpwdw==\r\n";
constexpr const char* kLeadWrong = "Authorization: Basic bGVhZDp3cm9uZw==\r\n";

std::string Request(const std::string& target, const std::string& headers) {
  return "GET " + target + " HTTP/1.1\r\nHost: library.studio.example\r\nConnection: close\r\n" +
         headers + "\r\n";
}

using testing::StoreTarget;

class LibraryAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }

  void Start(AccessGate* gate) {
    store_ = std::make_unique<SqliteReportStore>(dir_.File("library.db"));
    server_ = std::make_unique<LibraryServer>(
        "127.0.0.1", 0, RouteContext{kPage, store_.get(), &stats_, nullptr, gate});
    port_ = server_->Start();
  }
  RawAnswer Send(const std::string& target, const std::string& headers = "") {
    return RawSend(port_, Request(target, headers));
  }

  testing::TempDir dir_;
  LibraryStats stats_;
  std::unique_ptr<ReportStore> store_;
  std::unique_ptr<LibraryServer> server_;
  int port_ = 0;
};

TEST_F(LibraryAccessTest, WithUsersEveryPathButThePageNeedsASignIn) {
  std::ofstream(dir_.File("users")) << "lead:" << HashPassword("pw", 1000) << "\n";
  AccessGate gate(dir_.File("users"));
  Start(&gate);
  // Gateways send no credentials: the page stays open.
  EXPECT_NE(Send(StoreTarget("Msg=open")).body.find("!true!"), std::string::npos);
  EXPECT_EQ(Send(std::string(kPage) + "?VerifyRecord=" + kGuid).status, 200);
  // Every other path, those to come included, is private.
  for (const std::string target :
       {"/", "/?page=1", "/?field=vMap&value=c1a0", "/_reports", "/_reports?view=readable",
        "/_stats", "/_export.csv", "/_export.jsonl", "/_report?id=1", "/_play?id=1",
        "/_library.css", "/_fault", "/favicon.ico"}) {
    SCOPED_TRACE(target);
    const RawAnswer anonymous = Send(target);
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_NE(anonymous.raw.find("WWW-Authenticate: Basic realm=\"report library\""),
              std::string::npos);
    EXPECT_EQ(anonymous.raw.find("Doe"), std::string::npos) << "nothing of a report";
  }
  const RawAnswer listing = Send("/_reports", kLeadPw);
  EXPECT_EQ(listing.status, 200);
  EXPECT_NE(listing.body.find("Msg=open"), std::string::npos);
  EXPECT_EQ(Send("/", kLeadPw).status, 200);
  EXPECT_EQ(Send("/_unknown", kLeadPw).status, 404);
  // A wrong password, then that name from that client must wait; the
  // password the slow hash found right a moment ago still opens at once.
  EXPECT_EQ(Send("/_stats", kLeadWrong).status, 401);
  const RawAnswer held = Send("/_stats", kLeadWrong);
  EXPECT_EQ(held.status, 429);
  EXPECT_NE(held.raw.find("Retry-After: 1\r\n"), std::string::npos) << held.raw;
  EXPECT_EQ(Send("/_stats", kLeadPw).status, 200);
}

TEST_F(LibraryAccessTest, WithoutUsersOnlyThisMachineReads) {
  Start(nullptr);
  EXPECT_EQ(RawSend(port_, "GET /_stats HTTP/1.0\r\n\r\n").status, 200);
  EXPECT_EQ(testing::RawGet(port_, "/_reports").status, 200);
  // A page that rebinds its own name to 127.0.0.1, and a proxy on this
  // machine that forwards others, are not this machine.
  EXPECT_EQ(Send("/_reports").status, 403);
  const RawAnswer forwarded = RawSend(
      port_, "GET /_reports HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 192.0.2.7\r\n\r\n");
  EXPECT_EQ(forwarded.status, 403);
  EXPECT_EQ(forwarded.body,
            "this library answers only on its own machine until it has users: add them with "
            "report_library --add-user NAME --users FILE, then start it with --users FILE\n");
  EXPECT_EQ(Send(std::string(kPage) + "?VerifyRecord=" + kGuid).status, 200);
}

class LibraryProgramAccessTest : public ::testing::Test {
 protected:
  testing::ProgramResult AddUser(const std::string& name, const std::string& input) {
    return RunProgram({REPORT_LIBRARY_EXE, "--add-user", name, "--users", users_}, input);
  }

  testing::TempDir dir_;
  const std::string db_ = dir_.File("library.db");
  const std::string users_ = dir_.File("users");
};

TEST_F(LibraryProgramAccessTest, AUserAddedByTheLibrarysCommandSignsIn) {
  const auto added = AddUser("lead", "pw\n");
  ASSERT_EQ(added.exit_code, 0) << added.output;
  EXPECT_NE(added.output.find("added lead in " + users_), std::string::npos) << added.output;
  std::ifstream file(users_);
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line.rfind("lead:pbkdf2-sha256:600000:", 0), 0u) << line;
  EXPECT_EQ(line.find("pw", 5), std::string::npos) << "never the password itself";

  testing::LibraryProcess library({"--db", db_, "--users", users_});
  // A first sign-in pays the slow hash (0.6 s on an idle core, far more on a busy one).
  const auto send = [&](const std::string& target, const std::string& headers) {
    return RawSend(library.port(), Request(target, headers), std::chrono::seconds(60));
  };
  EXPECT_EQ(send(StoreTarget("Msg=x"), "").status, 200);
  EXPECT_EQ(send("/_reports", "").status, 401);
  EXPECT_EQ(send("/_reports", kLeadPw).status, 200);
  // A second user, added while the library runs, signs in at once.
  ASSERT_EQ(AddUser("qa", "second\n").exit_code, 0);
  EXPECT_EQ(send("/_stats", "Authorization: Basic cWE6c2Vjb25k\r\n").status, 200);  // qa:second
  EXPECT_EQ(send("/_stats", kLeadPw).status, 200);
}

TEST_F(LibraryProgramAccessTest, AnEmptyUsersFileLetsNobodyRead) {
  std::ofstream(users_).close();
  testing::LibraryProcess library({"--db", db_, "--users", users_});
  // An unknown name pays the slow hash too (seconds under the sanitizers on a busy machine).
  EXPECT_EQ(RawSend(library.port(), Request("/_reports", kLeadPw), std::chrono::seconds(60)).status,
            401);
  EXPECT_EQ(RawSend(library.port(), Request(StoreTarget("Msg=x"), "")).status, 200);
}

TEST_F(LibraryProgramAccessTest, CommandRefusals) {
  EXPECT_NE(AddUser("lead", "").exit_code, 0) << "no password";
  EXPECT_NE(AddUser("lead", "\n").exit_code, 0) << "an empty password";
  EXPECT_NE(AddUser("le:ad", "pw\n").exit_code, 0) << "a colon in the name";
  std::ofstream(users_) << "lead:plain\n";
  EXPECT_NE(AddUser("qa", "pw\n").exit_code, 0) << "a file it does not understand";
  const auto start = RunProgram({REPORT_LIBRARY_EXE, "--db", db_, "--users", users_});
  EXPECT_EQ(start.exit_code, 1);
  EXPECT_NE(start.output.find("line 1"), std::string::npos) << start.output;
  EXPECT_EQ(RunProgram({REPORT_LIBRARY_EXE, "--db", db_, "--users", dir_.File("none")}).exit_code,
            1);
}

TEST(LibraryProgramTest, HelpPrintsTheUsage) {
  const auto help = RunProgram({REPORT_LIBRARY_EXE, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.output.rfind("usage: report_library --database DATABASE", 0), 0u)
      << help.output;
  EXPECT_NE(help.output.find("--add-user NAME --users FILE"), std::string::npos);
}

TEST(LibraryProgramTest, RefusesADatabasePasswordOnItsCommandLine) {
  const auto start =
      RunProgram({REPORT_LIBRARY_EXE, "--database", "postgresql://lead:s3cret@db.studio/reports"});
  EXPECT_EQ(start.exit_code, 1);
  EXPECT_NE(start.output.find("password file (~/.pgpass or PGPASSFILE)"), std::string::npos)
      << start.output;
  EXPECT_EQ(start.output.find("s3cret"), std::string::npos) << start.output;
}

// Two network namespaces joined by a veth pair: the library listens in one
// (10.231.0.1), the client asks from the other (10.231.0.2), a real peer
// that is not loopback. Needs root; skipped elsewhere.
class OtherMachine {
 public:
  OtherMachine() {
    const std::string id = std::to_string(getpid());
    library_ns_ = "rlt-lib-" + id;
    client_ns_ = "rlt-cli-" + id;
    const std::string library_link = "rltl" + id, client_link = "rltc" + id;
    ready_ = Run({"ip", "netns", "add", library_ns_}) && (created_ = 1) &&
             Run({"ip", "netns", "add", client_ns_}) && (created_ = 2) &&
             Run({"ip", "-n", library_ns_, "link", "add", library_link, "type", "veth", "peer",
                  "name", client_link, "netns", client_ns_}) &&
             Run({"ip", "-n", library_ns_, "addr", "add", "10.231.0.1/30", "dev", library_link}) &&
             Run({"ip", "-n", client_ns_, "addr", "add", "10.231.0.2/30", "dev", client_link}) &&
             Run({"ip", "-n", library_ns_, "link", "set", library_link, "up"}) &&
             Run({"ip", "-n", client_ns_, "link", "set", client_link, "up"}) &&
             Run({"ip", "-n", library_ns_, "link", "set", "lo", "up"});
  }
  ~OtherMachine() {
    // Deleting a namespace deletes its end of the veth pair, and so the pair.
    if (created_ >= 2) Run({"ip", "netns", "del", client_ns_});
    if (created_ >= 1) Run({"ip", "netns", "del", library_ns_});
  }
  bool ready() const { return ready_; }
  std::vector<std::string> InLibrarysNamespace() const {
    return {"ip", "netns", "exec", library_ns_};
  }
  // The status curl got for the URL from the client's namespace, or from the library's own.
  std::string Status(const std::string& url, const std::string& user = "",
                     bool from_library = false) const {
    std::vector<std::string> command = {
        "ip",   "netns",     "exec", from_library ? library_ns_ : client_ns_,
        "curl", "-s",        "-m",   "60",
        "-o",   "/dev/null", "-w",   "%{http_code}"};
    if (!user.empty()) command.insert(command.end(), {"-u", user});
    command.push_back(url);
    return RunProgram(command).output;
  }

 private:
  static bool Run(const std::vector<std::string>& command) {
    return RunProgram(command).exit_code == 0;
  }
  std::string library_ns_, client_ns_;
  int created_ = 0;
  bool ready_ = false;
};

TEST_F(LibraryProgramAccessTest, AClientOnAnotherMachine) {
  OtherMachine other;
  if (!other.ready()) GTEST_SKIP() << "cannot make network namespaces here (needs root and ip)";
  const std::string verify = std::string(kPage) + "?VerifyRecord=" + kGuid;
  {
    testing::LibraryProcess library({"--db", db_, "--bind", "0.0.0.0"},
                                    other.InLibrarysNamespace());
    const std::string base = "http://10.231.0.1:" + std::to_string(library.port());
    EXPECT_EQ(other.Status(base + "/_reports"), "403");
    EXPECT_EQ(other.Status(base + "/"), "403");
    EXPECT_EQ(other.Status(base + verify), "200") << "the page is open to gateways";
    EXPECT_EQ(
        other.Status("http://127.0.0.1:" + std::to_string(library.port()) + "/_reports", "", true),
        "200")
        << "on the library's machine";
  }
  ASSERT_EQ(
      RunProgram({REPORT_LIBRARY_EXE, "--add-user", "lead", "--users", users_}, "pw\n").exit_code,
      0);
  testing::LibraryProcess library({"--db", db_, "--bind", "0.0.0.0", "--users", users_},
                                  other.InLibrarysNamespace());
  const std::string base = "http://10.231.0.1:" + std::to_string(library.port());
  EXPECT_EQ(other.Status(base + "/_reports"), "401");
  EXPECT_EQ(other.Status(base + "/_reports", "lead:pw"), "200");
  EXPECT_EQ(other.Status(base + verify), "200");
}

}  // namespace
}  // namespace reportlib
