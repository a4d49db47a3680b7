// Who may read: the decision on its own, for clients that cannot be made
// over loopback in a unit test (another machine, a forwarded request, a
// page that rebinds its name), and the slowing of failed sign-ins.
#include "access/AccessGate.h"

#include <gtest/gtest.h>

#include <fstream>

#include "access/PasswordHash.h"
#include "TestSupport.h"

namespace reportlib {
namespace {

using std::chrono::seconds;

// "Basic " + base64("name:password").
std::string Basic(const std::string& pair) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < pair.size(); i += 3) {
    const size_t n = std::min<size_t>(3, pair.size() - i);
    unsigned bits = 0;
    for (size_t j = 0; j < 3; ++j) {
      bits = (bits << 8) | (j < n ? static_cast<unsigned char>(pair[i + j]) : 0);
    }
    // n bytes need n + 1 characters, and '=' fills the rest: "a:b" gives "YTpi", while a single
    // left-over byte, padded with zero bits above, gives two characters and "==".
    for (size_t j = 0; j < 4; ++j) out += j <= n ? kAlphabet[(bits >> (18 - 6 * j)) & 63] : '=';
  }
  return "Basic " + out;
}

// With no users file the gate goes by the connection: the peer must be a loopback address, the
// Host a loopback name or address or absent, and the request not forwarded. One failing condition
// is enough to refuse, as the rows with a loopback peer but a foreign Host or a proxy show.
// Credentials from elsewhere do not help.
TEST(AccessGateTest, WithoutUsersOnlyThisMachineReads) {
  AccessGate gate;
  const struct {
    const char* name;
    ClientRequest client;
    bool admitted;
  } cases[] = {
      {"loopback", {"127.0.0.1", "127.0.0.1:8080", "", false, ""}, true},
      {"loopback by name", {"127.0.0.1", "localhost:8080", "", false, ""}, true},
      {"another loopback address", {"127.1.2.3", "127.1.2.3", "", false, ""}, true},
      {"IPv6 loopback", {"::1", "[::1]:8080", "", false, ""}, true},
      {"IPv4 loopback as IPv6", {"::ffff:127.0.0.1", "localhost", "", false, ""}, true},
      {"a program without Host", {"127.0.0.1", "", "", false, ""}, true},
      {"another machine", {"192.0.2.7", "library.studio.example", "", false, ""}, false},
      {"another machine naming localhost", {"192.0.2.7", "localhost", "", false, ""}, false},
      {"another machine over IPv6", {"2001:db8::7", "[2001:db8::1]", "", false, ""}, false},
      {"IPv4 as IPv6 from elsewhere", {"::ffff:192.0.2.7", "localhost", "", false, ""}, false},
      {"a page that rebound its name", {"127.0.0.1", "evil.example:8080", "", false, ""}, false},
      {"a name that starts like one",
       {"127.0.0.1", "127.0.0.1.evil.example", "", false, ""},
       false},
      {"through a proxy on this machine", {"127.0.0.1", "localhost", "", true, ""}, false},
      {"with credentials from elsewhere", {"192.0.2.7", "x", Basic("a:b"), false, ""}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AccessAnswer answer = gate.Decide(c.client);
    EXPECT_EQ(answer.admitted, c.admitted);
    if (!c.admitted) {
      EXPECT_EQ(answer.status, 403);
      EXPECT_NE(answer.body.find("report_library --add-user NAME --users FILE"), std::string::npos);
      // The first line break found is the last character, so there is exactly one.
      EXPECT_EQ(answer.body.find('\n'), answer.body.size() - 1) << "one line";
    }
  }
}

// Tests of gates that read a users file from a temporary directory. Decide is given the time,
// start_ or an offset from it, so waits are tested without sleeping.
class UsersGateTest : public ::testing::Test {
 protected:
  // Replaces the file's content. The temporary stream closes at the end of the statement, so the
  // text is written out before the next Decide.
  void WriteUsers(const std::string& text) { std::ofstream(users_) << text; }
  ClientRequest From(const std::string& address, const std::string& authorization) {
    return ClientRequest{address, "library.studio.example", authorization, false, ""};
  }

  // Declared before users_, whose initializer calls it: members are built in the order of their
  // declaration.
  testing::TempDir dir_;
  const std::string users_ = dir_.File("users");
  const SignInThrottle::Clock::time_point start_ = SignInThrottle::Clock::now();
};

// A users file ends the exception for loopback: both addresses get the 401 challenge without
// credentials and are admitted with them.
TEST_F(UsersGateTest, EveryoneSignsInLoopbackToo) {
  WriteUsers("lead:" + HashPassword("pw", 1000) + "\n");
  AccessGate gate(users_);
  EXPECT_EQ(gate.UserCount(), 1u);
  for (const std::string address : {"127.0.0.1", "192.0.2.7"}) {
    SCOPED_TRACE(address);
    const AccessAnswer none = gate.Decide(From(address, ""), start_);
    EXPECT_FALSE(none.admitted);
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.authenticate, "Basic realm=\"report library\", charset=\"UTF-8\"");
    const AccessAnswer signed_in = gate.Decide(From(address, Basic("lead:pw")), start_);
    EXPECT_TRUE(signed_in.admitted);
    EXPECT_EQ(signed_in.user, "lead");
    // Again, from the remembered digest: the same answer.
    EXPECT_TRUE(gate.Decide(From(address, Basic("lead:pw")), start_).admitted);
  }
  // The scheme's name is read without regard to case; a password may hold colons.
  WriteUsers("lead:" + HashPassword("p:w", 1000) + "\n");
  EXPECT_TRUE(
      gate.Decide(From("192.0.2.8", "basic " + Basic("lead:p:w").substr(6)), start_).admitted);
}

// A file without users is not the same as no file: loopback too is asked to sign in, and no
// password opens.
TEST_F(UsersGateTest, AnEmptyFileLetsNobodyIn) {
  WriteUsers("");
  AccessGate gate(users_);
  EXPECT_EQ(gate.UserCount(), 0u);
  EXPECT_EQ(gate.Decide(From("127.0.0.1", ""), start_).status, 401);
  EXPECT_EQ(gate.Decide(From("127.0.0.1", Basic("lead:pw")), start_).status, 401);
}

// One gate lives through the edits, so Decide must go by the file as it is at that moment. Each
// attempt comes from an address of its own, since a wait earned by a refused one could turn a
// later answer into 429.
TEST_F(UsersGateTest, FileChangesApplyAtOnce) {
  WriteUsers("");
  AccessGate gate(users_);
  const std::string entry = HashPassword("pw", 1000);
  WriteUsers("# now with a user\nlead:" + entry + "\n");
  EXPECT_TRUE(gate.Decide(From("192.0.2.7", Basic("lead:pw")), start_).admitted);
  // A password changed in the file: the remembered one no longer opens.
  WriteUsers("lead:" + HashPassword("new password", 1000) + "\n");
  EXPECT_EQ(gate.Decide(From("192.0.2.8", Basic("lead:pw")), start_).status, 401);
  // A file broken while it is edited lets nobody in; whole again, it does.
  WriteUsers("lead:" + HashPassword("new password", 1000) + "\ngarbage\n");
  // The entry for lead is whole and the password right; the line after it is what gets the sign-in
  // refused.
  EXPECT_EQ(gate.Decide(From("192.0.2.9", Basic("lead:new password")), start_).status, 401);
  WriteUsers("lead:" + entry + "\n");
  EXPECT_TRUE(gate.Decide(From("192.0.2.10", Basic("lead:pw")), start_).admitted);
}

TEST_F(UsersGateTest, FailedSignInsOfOneNameFromOneAddressAreSlowedDown) {
  WriteUsers("lead:" + HashPassword("pw", 1000) + "\n" + "tester:" + HashPassword("tpw", 1000) +
             "\n");
  const std::string guesser = "192.0.2.66";
  // A known and an unknown name must get the same answers, so that these do not tell which names
  // exist.
  for (const std::string& wrong : {Basic("lead:guess"), Basic("nobody:pw")}) {
    SCOPED_TRACE(wrong);
    AccessGate fresh(users_);
    const std::string name = wrong == Basic("lead:guess") ? "lead" : "nobody";
    EXPECT_EQ(fresh.Decide(From(guesser, wrong), start_).status, 401);
    // The next try of that name must wait, the right password too ...
    const AccessAnswer held =
        fresh.Decide(From(guesser, Basic(name == "lead" ? "lead:pw" : "nobody:x")), start_);
    // This gate has not yet seen the password succeed, so the wait holds it back; at the end of
    // the test, where the gate has, the same password passes during a wait.
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(held.retry_after, 1);
    // ... while another name from the same address (a colleague at the same
    // office address) goes on.
    EXPECT_TRUE(fresh.Decide(From(guesser, Basic("tester:tpw")), start_).admitted);
    EXPECT_EQ(fresh.Decide(From(guesser, Basic(name + ":x")), start_ + seconds(1)).status, 401);
  }
  // Each failure doubles the wait, up to 30 s; another address goes on meanwhile.
  AccessGate gate(users_);
  auto now = start_;
  // Doubling would give 32 after 16, so the sixth and seventh waits show the limit.
  for (long long expected : {1, 2, 4, 8, 16, 30, 30}) {
    ASSERT_EQ(gate.Decide(From(guesser, Basic("lead:guess")), now).status, 401);
    // Made at the same instant, this try is held and not counted as a failure, or the waits would
    // grow by more than one doubling a round.
    EXPECT_EQ(gate.Decide(From(guesser, Basic("lead:guess")), now).retry_after, expected);
    // A success from elsewhere leaves the guesser's count alone: its waits go on growing in the
    // rounds that follow.
    EXPECT_TRUE(gate.Decide(From("192.0.2.1", Basic("lead:pw")), now).admitted);
    // Moves exactly to the end of the wait, where the next try must be checked again.
    now += seconds(expected);
  }
  // A success forgets the name's failures.
  EXPECT_TRUE(gate.Decide(From(guesser, Basic("lead:pw")), now).admitted);
  EXPECT_EQ(gate.Decide(From(guesser, Basic("lead:guess")), now).status, 401);
  EXPECT_EQ(gate.Decide(From(guesser, Basic("lead:guess")), now).retry_after, 1);
  // A password the slow hash found right is taken at once, waits or not.
  EXPECT_TRUE(gate.Decide(From(guesser, Basic("lead:pw")), now).admitted);
}

TEST_F(UsersGateTest, GuessesUnderChangingNamesUseUpTheAddressesWiderBudget) {
  WriteUsers("lead:" + HashPassword("pw", 1000) + "\n");
  AccessGate gate(users_);
  const std::string guesser = "192.0.2.66";
  // Each name in the loop is tried once, so no name's own wait applies and the limit reached is
  // the one for the address.
  for (int i = 0; i < SignInThrottle::kFreeFailuresPerAddress; ++i) {
    EXPECT_EQ(gate.Decide(From(guesser, Basic("user" + std::to_string(i) + ":x")), start_).status,
              401);
  }
  const AccessAnswer held = gate.Decide(From(guesser, Basic("another:x")), start_);
  EXPECT_EQ(held.status, 429);
  EXPECT_EQ(held.retry_after, 1);
  // The right password of an untried name waits too; other addresses go on.
  EXPECT_EQ(gate.Decide(From(guesser, Basic("lead:pw")), start_).status, 429);
  EXPECT_TRUE(gate.Decide(From("192.0.2.1", Basic("lead:pw")), start_).admitted);
  EXPECT_TRUE(gate.Decide(From(guesser, Basic("lead:pw")), start_ + seconds(1)).admitted);
}

TEST(ClientAddressTest, ForwardedForCountsOnlyFromTrustedProxies) {
  const std::vector<std::string> proxies = {"127.0.0.1", "10.0.0.2"};
  struct Case {
    const char* what;
    std::string peer;
    std::vector<std::string> lines;
    std::vector<std::string> trusted;
    std::string client;
  } cases[] = {
      {"no trusted proxy: the peer", "127.0.0.1", {"192.0.2.66"}, {}, "127.0.0.1"},
      {"a peer that is no trusted proxy", "192.0.2.5", {"192.0.2.66"}, proxies, "192.0.2.5"},
      {"from a trusted proxy: the address it names", "127.0.0.1", {"192.0.2.66"}, proxies,
       "192.0.2.66"},
      {"a client's own entries come before the proxy's", "127.0.0.1",
       {"203.0.113.9, 198.51.100.1,192.0.2.66"}, proxies, "192.0.2.66"},
      {"the last line counts, not the first", "127.0.0.1", {"203.0.113.9", "192.0.2.66"}, proxies,
       "192.0.2.66"},
      {"trusted hops are stepped over", "127.0.0.1", {"192.0.2.66, 10.0.0.2"}, proxies,
       "192.0.2.66"},
      {"every hop trusted: the first", "127.0.0.1", {"10.0.0.2, 127.0.0.1"}, proxies, "10.0.0.2"},
      {"no header: the peer", "127.0.0.1", {}, proxies, "127.0.0.1"},
      {"addresses compared in canonical form", "::1", {"2001:db8::0:1"}, {"::1"}, "2001:db8::0:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The address comes back as it was written: the last row expects 2001:db8::0:1, though its
    // canonical form is 2001:db8::1.
    EXPECT_EQ(ClientAddress(c.peer, c.lines, c.trusted), c.client);
  }
  EXPECT_EQ(CanonicalAddress("2001:DB8:0::1"), "2001:db8::1");
  EXPECT_EQ(CanonicalAddress("library.example"), "");
}

// Reserve returns how long to wait, zero meaning go ahead, and counts the attempt as failed until
// Succeeded says otherwise. Counting it up front stops a burst of parallel guesses from getting
// through before the first is checked.
TEST(SignInThrottleTest, ParallelAttemptsWaitTheirTurn) {
  SignInThrottle throttle;
  const auto now = SignInThrottle::Clock::now();
  EXPECT_EQ(throttle.Reserve("a", "lead", now), seconds(0));
  // Before the first is checked, the second of the same name must wait.
  EXPECT_EQ(throttle.Reserve("a", "lead", now), seconds(1));
  EXPECT_EQ(throttle.Reserve("a", "other", now), seconds(0));
  throttle.Succeeded("a", "lead", true);
  EXPECT_EQ(throttle.Reserve("a", "lead", now), seconds(0));
}

TEST(SignInThrottleTest, ForgetsAfterAQuietSpell) {
  SignInThrottle throttle;
  auto at = SignInThrottle::Clock::now();
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(throttle.Reserve("a", "lead", at), seconds(0));
    // Waits out 1, 2, 4, 8 and 16 seconds, so that the next Reserve comes just when it is allowed.
    at += seconds(1 << i);
  }
  EXPECT_EQ(throttle.Reserve("a", "lead", at), seconds(0));
  // The sixth attempt stands as a failure too, so the wait would be 32 seconds and is cut to 30.
  EXPECT_EQ(throttle.Reserve("a", "lead", at), seconds(30));
  const auto later = at + SignInThrottle::kForgetAfter + seconds(1);
  EXPECT_EQ(throttle.Reserve("a", "lead", later), seconds(0));
  EXPECT_EQ(throttle.Reserve("a", "lead", later), seconds(1)) << "counted afresh";
}

TEST(SignInThrottleTest, RemembersABoundedNumberOfRecords) {
  SignInThrottle throttle;
  const auto now = SignInThrottle::Clock::now();
  for (size_t i = 0; i < SignInThrottle::kMaxRecords; ++i) {
    throttle.Reserve("198.51." + std::to_string(i), "lead", now);
  }
  // Counting starts at 0, so this is the address reserved last. Filling the records must not push
  // out the newest one, or the wait below would be zero.
  const auto last = "198.51." + std::to_string(SignInThrottle::kMaxRecords - 1);
  EXPECT_EQ(throttle.Reserve(last, "lead", now), seconds(1));
}

}  // namespace
}  // namespace reportlib
