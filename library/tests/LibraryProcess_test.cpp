// The report_library program itself: start-up line, fault flags, clean
// stop on SIGTERM, and no loss of an acknowledged report on kill -9.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <ctime>

#include "TestSupport.h"

namespace reportlib {
namespace {

using testing::LibraryProcess;
using testing::Program;
using testing::RawGet;

using testing::kPage;
using testing::kGuid;

using testing::StoreTarget;

// Each test gets its own directory and so an empty database. `dir_` must stay declared before
// `db_`, because members are initialised in that order and `db_` is built from it. The programs
// are locals of the test bodies, so they are gone before the directory is.
class LibraryProcessTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  const std::string db_ = dir_.File("library.db");
};

TEST_F(LibraryProcessTest, KillNineLosesNoAcknowledgedReport) {
  {
    // The inner block ends the first program's object before the second program opens the same
    // file.
    LibraryProcess library({"--db", db_});
    const auto answer = RawGet(library.port(), StoreTarget("Msg=survives"));
    // Only an acknowledged report counts: without "!true!" its loss would break no promise, so the
    // test stops here.
    ASSERT_NE(answer.body.find("!true!"), std::string::npos);
    // SIGKILL cannot be caught, so no closing code runs and the report must already have left the
    // process when the answer was sent. This says nothing of a power cut, where the system's own
    // buffers are lost too.
    library.Signal(SIGKILL);
    const int status = library.Wait();
    // Makes sure the signal ended the program, and not an earlier exit that might have closed the
    // file in order.
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  // The same file, named as --database names it.
  LibraryProcess restarted({"--database", "sqlite:" + db_});
  // The time of arrival differs from run to run, so it is taken out before the comparison.
  EXPECT_EQ(testing::WithoutReceivedTimes(RawGet(restarted.port(), "/_reports").body),
            kGuid + "\tDoe\tJane\tjane@example.org\tMsg=survives\n");
}

// A last name typed as "M\xFCller" on a Western Windows arrives as "M%FC..."
// (the code page's byte); listings a program reads are UTF-8, and say when
// each report arrived.
TEST_F(LibraryProcessTest, ListingsAreUtf8WithTheReceivedTime) {
  LibraryProcess library({"--db", db_});
  const long long before = static_cast<long long>(time(nullptr));
  // The fields mix both encodings on purpose. A lone FC is not valid UTF-8 and is read in the code
  // page as "ü", while C3 BC is valid and must stay one "ü" instead of becoming two characters.
  // `vRaw` carries the bytes without percent escapes.
  const std::string target =
      std::string(kPage) + "?" +
      testing::StoreQueryText(kGuid, "M%FCller", "J%C3%BCrgen", "j%FCrgen@example.org",
                              "vNote=caf%E9&vRaw=\xE9t\xE9");
  ASSERT_EQ(RawGet(library.port(), target).status, 200);
  const long long after = static_cast<long long>(time(nullptr));
  // The plain listing keeps the escape %E9 as it was sent and converts only the raw byte E9 to C3
  // A9. The readable view decodes the escape first, so both fields end up as UTF-8 letters.
  for (const std::string view : {"", "?view=readable"}) {
    SCOPED_TRACE(view);
    const auto listing = RawGet(library.port(), "/_reports" + view);
    EXPECT_NE(listing.raw.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
    EXPECT_TRUE(testing::IsValidUtf8(listing.body)) << listing.body;
    const long long received = testing::ReceivedSeconds(listing.body);
    // The clock is read in whole seconds, so one second of slack on either side keeps a tick at
    // the boundary from failing the test.
    EXPECT_GE(received, before - 1) << listing.body;
    EXPECT_LE(received, after + 1) << listing.body;
    EXPECT_EQ(testing::WithoutReceivedTimes(listing.body),
              kGuid + "\tM\xC3\xBCller\tJ\xC3\xBCrgen\tj\xC3\xBCrgen@example.org\t" +
                  (view.empty() ? "vNote=caf%E9&vRaw=\xC3\xA9t\xC3\xA9"
                                : "vNote: caf\xC3\xA9; vRaw: \xC3\xA9t\xC3\xA9") +
                  "\n");
  }
}

TEST_F(LibraryProcessTest, SigtermEndsCleanly) {
  LibraryProcess library({"--db", db_});
  library.Signal(SIGTERM);
  const int status = library.Wait();
  // A program that did not handle SIGTERM would be reported as killed by a signal, not as exited.
  // The exit status has a meaning only after this check.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The count given on the command line is used up by the first request, so the second is served. No
// order is sent to /_fault, and --path moves the page, so the faults must follow it to /lib.asp.
TEST_F(LibraryProcessTest, FaultFlagsApplyFromTheStart) {
  LibraryProcess library(Program::kWithFaults, {"--db", db_, "--enable-faults", "--fail", "1",
                                                "--fail-status", "500", "--path", "/lib.asp"});
  EXPECT_EQ(RawGet(library.port(), "/lib.asp?VerifyRecord=x").status, 500);
  EXPECT_EQ(RawGet(library.port(), "/lib.asp?VerifyRecord=x").status, 200);
}

TEST_F(LibraryProcessTest, DownFlagClosesThePortAtStart) {
  LibraryProcess library(Program::kWithFaults,
                         {"--db", db_, "--enable-faults", "--down-ms", "1500"});
  // A closed port shuts out /_stats too. The request has to come within the 1500 ms for which the
  // port is down.
  EXPECT_FALSE(RawGet(library.port(), "/_stats").connected);
}

TEST_F(LibraryProcessTest, FaultControlOnlyWhereEnabled) {
  LibraryProcess plain({"--db", db_});
  // 404 rather than 403: the route does not exist here, whatever token a caller might bring.
  EXPECT_EQ(RawGet(plain.port(), "/_fault?fail=all").status, 404);
  EXPECT_EQ(RawGet(plain.port(), "/_fault/clear").status, 404);
  // The orders above must have armed nothing, so the page still answers normally.
  EXPECT_EQ(RawGet(plain.port(), std::string(kPage) + "?VerifyRecord=x").status, 200);

  LibraryProcess testing_library(Program::kWithFaults,
                                 {"--db", dir_.File("other.db"), "--enable-faults"});
  // Its token, printed at start-up, is 32 hexadecimal digits and opens the control.
  const std::string token = testing_library.fault_token();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  // Without the token the route exists but refuses. With it, fail=1 names no status, and the next
  // request to the page gets the default, 500.
  EXPECT_EQ(RawGet(testing_library.port(), "/_fault?fail=1").status, 403);
  EXPECT_EQ(RawGet(testing_library.port(), "/_fault?fail=1&token=" + token).status, 200);
  EXPECT_EQ(RawGet(testing_library.port(), std::string(kPage) + "?VerifyRecord=x").status, 500);
}

// Both programs run at once, each on its own database. The token must be made anew at each start:
// a fixed one would let whoever knew the first library's token give orders to the second.
TEST_F(LibraryProcessTest, EveryStartHasItsOwnFaultToken) {
  LibraryProcess first(Program::kWithFaults, {"--db", db_, "--enable-faults"});
  LibraryProcess second(Program::kWithFaults, {"--db", dir_.File("second.db"), "--enable-faults"});
  EXPECT_NE(first.fault_token(), second.fault_token());
  EXPECT_EQ(RawGet(second.port(), "/_fault?fail=1&token=" + first.fault_token()).status, 403);
}

// The packaged program has no fault control to turn on.
TEST_F(LibraryProcessTest, PackagedProgramRefusesFaultFlags) {
  // The LibraryProcess constructor throws when the program does not come up, so no port needs to
  // be asked. The flag alone is enough to be refused, even with no fault named.
  EXPECT_THROW(LibraryProcess({"--db", db_, "--enable-faults"}), std::runtime_error);
  EXPECT_THROW(LibraryProcess({"--db", db_, "--enable-faults", "--refuse", "1"}),
               std::runtime_error);
  // The throw above would come for other failures to start as well. Running the program to its end
  // gives the exit code and the output, which prove the reason.
  const testing::ProgramResult refused =
      testing::RunProgram({REPORT_LIBRARY_EXE, "--db", db_, "--enable-faults"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.output.find("no fault control"), std::string::npos) << refused.output;
}

// These check that the program does not start, not what it prints. In turn: a count that is not a
// number, no database named, a fault without --enable-faults, and certificate files that were
// never made.
TEST_F(LibraryProcessTest, BadArgumentsFailWithUsage) {
  EXPECT_THROW(LibraryProcess({"--db", db_, "--refuse", "many"}), std::runtime_error);
  EXPECT_THROW(LibraryProcess({"--path", "/x"}), std::runtime_error);
  EXPECT_THROW(LibraryProcess({"--db", db_, "--fail", "1"}), std::runtime_error);
  EXPECT_THROW(LibraryProcess({"--db", db_, "--tls-cert", dir_.File("none.pem"), "--tls-key",
                               dir_.File("none.pem")}),
               std::runtime_error);
}

}  // namespace
}  // namespace reportlib
