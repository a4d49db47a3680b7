/*
 * Turns argument lists into LibraryOptions through ParseCommandLine and compares the fields,
 * without starting a server. Accepted lists are checked value by value, including the defaults
 * that fill in whatever was left out. FormSecretPath is then applied to parsed options to see
 * where the secret of the forms would be kept. Refused lists must end in an Exception, and for a
 * password in a database URI the message itself is checked too. Some tests also search kUsage for
 * exact wording, so a change to the help text can fail them.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include "core/Exception.h"

namespace reportlib {
namespace {

// The first half gives only the database, so every other value it reads is a default. The second
// half sets flags to values that differ from those defaults, so a flag that was ignored would
// show.
TEST(ParseCommandLineTest, ReadsFlagsAndDefaults) {
  const LibraryOptions defaults = ParseCommandLine({"--db", "x.db"});
  EXPECT_EQ(defaults.database, "sqlite:x.db");
  EXPECT_EQ(defaults.port, 8080);
  EXPECT_EQ(defaults.page_path, "/Playtester1_HLClient_Entry.ASP");
  EXPECT_EQ(defaults.bind_host, "127.0.0.1");
  EXPECT_TRUE(defaults.faults.empty());
  EXPECT_FALSE(defaults.fault_control);
  EXPECT_EQ(defaults.tls_cert, "");
  EXPECT_EQ(defaults.launch.map, "vMap");
  EXPECT_EQ(defaults.launch.z, "vZ");
  EXPECT_EQ(defaults.code_page, 1252);
  EXPECT_TRUE(defaults.trusted_proxies.empty());
  EXPECT_EQ(defaults.read_timeout_ms, 5000);

  // The fault flags stand before --enable-faults here and are still taken, so whether faults are
  // allowed can only be decided once all arguments have been read.
  const LibraryOptions all = ParseCommandLine(
      {"--port",        "0",       "--db",       "y.db", "--path",        "/lib.asp",
       "--bind",        "0.0.0.0", "--refuse",   "2",    "--fail",        "3",
       "--fail-status", "503",     "--delay-ms", "100",  "--delay-count", "all",
       "--drop-ack",    "1",       "--down-ms",  "500",  "--enable-faults", "--tls-cert",
       "c.pem",         "--tls-key", "k.pem", "--launch-fields", "level,px,py,pz",
       "--trusted-proxy", "127.0.0.1", "--trusted-proxy", "2001:DB8::0:7",
       "--read-timeout-ms", "200"});
  EXPECT_EQ(all.port, 0);
  EXPECT_EQ(all.page_path, "/lib.asp");
  EXPECT_EQ(all.bind_host, "0.0.0.0");
  // The vector is compared in order, and the order is that of the arguments. The names are not
  // simply the flags: --fail-status becomes "status" and --delay-ms becomes "delay". Values stay
  // text, which lets a count be "all".
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"refuse", "2"},        {"fail", "3"},     {"status", "503"}, {"delay", "100"},
      {"delay_count", "all"}, {"drop_ack", "1"}, {"down", "500"}};
  EXPECT_EQ(all.faults, faults);
  EXPECT_TRUE(all.fault_control);
  EXPECT_EQ(all.tls_cert, "c.pem");
  EXPECT_EQ(all.tls_key, "k.pem");
  EXPECT_EQ(all.launch.map, "level");
  EXPECT_EQ(all.launch.x, "px");
  EXPECT_EQ(all.launch.y, "py");
  EXPECT_EQ(all.launch.z, "pz");
  // Each --trusted-proxy adds to the list instead of replacing it. An address is stored in its
  // shortest lower-case form, so 2001:DB8::0:7 is kept as 2001:db8::7.
  EXPECT_EQ(all.trusted_proxies, (std::vector<std::string>{"127.0.0.1", "2001:db8::7"}));
  EXPECT_EQ(all.read_timeout_ms, 200);
  // --enable-faults takes no value: the --db that follows it must still be read as a flag.
  EXPECT_TRUE(ParseCommandLine({"--enable-faults", "--db", "x"}).fault_control);
  for (int code_page : {874, 932, 936, 949, 950, 1250, 1251, 1258, 65001}) {
    EXPECT_EQ(ParseCommandLine({"--db", "x", "--code-page", std::to_string(code_page)}).code_page,
              code_page);
  }
}

TEST(ParseCommandLineTest, DatabaseAndFormSecret) {
  struct Case {
    std::vector<std::string> arguments;
    std::string database;
    std::string form_secret;
  };
  // --db always takes a file name, so "sqlite:x.db" gains a second prefix and means a file with
  // that odd name. --database is kept as written. The secret's path is the database file's path
  // without the sqlite: prefix, plus ".form-secret". A PostgreSQL database has no file to put it
  // beside, so the path stays empty unless --form-secret names one.
  const std::vector<Case> cases = {
      {{"--db", "x.db"}, "sqlite:x.db", "x.db.form-secret"},
      {{"--db", "sqlite:x.db"}, "sqlite:sqlite:x.db", "sqlite:x.db.form-secret"},
      {{"--database", "sqlite:/var/lib/l.db"}, "sqlite:/var/lib/l.db", "/var/lib/l.db.form-secret"},
      {{"--database", "/tmp/l.db"}, "/tmp/l.db", "/tmp/l.db.form-secret"},
      {{"--database", "sqlite:l.db", "--form-secret", "/etc/s"}, "sqlite:l.db", "/etc/s"},
      {{"--database", "postgresql://library@db.studio/reports"},
       "postgresql://library@db.studio/reports", ""},
      {{"--database", "postgres://db:5433/reports?sslmode=require", "--form-secret", "/s"},
       "postgres://db:5433/reports?sslmode=require", "/s"},
      // An '@' in the path or the options is no user part.
      {{"--database", "postgresql://db/reports?application_name=a:b@c"},
       "postgresql://db/reports?application_name=a:b@c", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const LibraryOptions options = ParseCommandLine(c.arguments);
    EXPECT_EQ(options.database, c.database);
    EXPECT_EQ(FormSecretPath(options), c.form_secret);
  }
}

TEST(ParseCommandLineTest, RefusesAPasswordOnTheCommandLine) {
  // The password sits after a user, after an empty user, in an option, and in an option whose name
  // is percent-encoded: %77 is "w", so pass%77ord reads as password once decoded.
  for (const std::string uri : {"postgresql://library:s3cret@db/reports",
                                "postgres://:s3cret@db/reports",
                                "postgresql://db/reports?password=s3cret",
                                "postgresql://db/reports?sslmode=require&pass%77ord=s3cret"}) {
    SCOPED_TRACE(uri);
    try {
      // A plain try is used because the message must be examined as well: it has to point to
      // PGPASSFILE. Getting past this call means the URI was accepted.
      ParseCommandLine({"--database", uri});
      ADD_FAILURE() << "taken";
    } catch (const Exception& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("PGPASSFILE"), std::string::npos) << message;
      EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;  // never repeated
    }
  }
  // The line break is part of the text searched for, so wrapping this sentence of the help
  // differently fails the test.
  EXPECT_NE(std::string(kUsage).find("password is\nnever taken from the command line"),
            std::string::npos);
}

// A radius of 0 is a valid setting and must not be mistaken for one left out, which would give
// 256. The fields keep the order in which they were given.
TEST(ParseCommandLineTest, GroupFieldsAndRadius) {
  const LibraryOptions defaults = ParseCommandLine({"--db", "x"});
  EXPECT_EQ(defaults.group_fields, (std::vector<std::string>{"vType", "vMap"}));
  EXPECT_EQ(defaults.group_radius, 256);
  const LibraryOptions set =
      ParseCommandLine({"--db", "x", "--group-fields", "vBuild,vType,vMap", "--group-radius", "0"});
  EXPECT_EQ(set.group_fields, (std::vector<std::string>{"vBuild", "vType", "vMap"}));
  EXPECT_EQ(set.group_radius, 0);
}

TEST(ParseCommandLineTest, UsersAddUserAndHelp) {
  EXPECT_EQ(ParseCommandLine({"--db", "x"}).users_path, "");
  EXPECT_EQ(ParseCommandLine({"--db", "x", "--users", "u"}).users_path, "u");
  // Adding a user needs the users file but no database, unlike the other accepted lists apart from
  // help.
  const LibraryOptions add = ParseCommandLine({"--add-user", "lead", "--users", "u"});
  EXPECT_EQ(add.add_user, "lead");
  EXPECT_EQ(add.users_path, "u");
  // --help needs nothing else, and wins over anything missing.
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  EXPECT_TRUE(ParseCommandLine({"--port", "1", "-h"}).help);
  EXPECT_NE(std::string(kUsage).find("report_library --add-user NAME --users FILE"),
            std::string::npos);
}

TEST(ParseCommandLineTest, RejectsBadArguments) {
  // Apart from the first rows, most lists hold a valid --db with one thing wrong beside it, so the
  // refusal can be put down to that one thing. Several sit right at a limit: port 65536 is one too
  // many, and a read timeout of 0 is refused where a group radius of 0 is allowed.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--port", "80"},
      {"--db"},
      {"--db", ""},
      {"--database", "sqlite:"},
      {"--db", "x", "--database", "y"},  // one database
      {"--database", "x", "--database", "y"},
      {"--db", "x", "--form-secret", ""},
      // Users change the library with forms: their secret must be shared.
      {"--database", "postgresql://db/reports", "--users", "u"},
      {"--db", "x", "--port", "65536"},
      {"--db", "x", "--port", "-1"},
      {"--db", "x", "--port", "8o"},
      {"--db", "x", "--path", "lib.asp"},
      {"--db", "x", "--path", "/"},
      {"--db", "x", "--path", "/_reports"},
      {"--db", "x", "--verbose", "1"},
      {"--db", "x", "--refuse", "1"},  // faults only where they are enabled
      {"--db", "x", "--down-ms", "10"},
      {"--db", "x", "--tls-cert", "c.pem"},
      {"--db", "x", "--tls-key", "k.pem"},
      {"--db", "x", "--launch-fields", "vMap,vX,vY"},
      {"--db", "x", "--launch-fields", "vMap,,vY,vZ"},
      {"--db", "x", "--users"},
      {"--db", "x", "--code-page", "1259"},  // not a Windows ANSI code page
      {"--db", "x", "--code-page", "437"},
      {"--db", "x", "--code-page", "cp1250"},
      {"--db", "x", "--trusted-proxy", "proxy.studio.example"},
      {"--db", "x", "--trusted-proxy", "10.0.0.0/8"},
      {"--db", "x", "--read-timeout-ms", "0"},
      {"--db", "x", "--read-timeout-ms", "5s"},
      {"--db", "x", "--group-fields", ""},
      {"--db", "x", "--group-fields", "vType,,vMap"},
      {"--db", "x", "--group-fields", "vMap,vMap"},
      {"--db", "x", "--group-radius", "-1"},
      {"--db", "x", "--group-radius", "2.5"},
      {"--add-user", "lead"},  // into which file?
      {"--add-user", "lead", "--users", "u", "--db", "x"},
      {"--add-user", "lead", "--users", "u", "--enable-faults"},
  };
  for (const auto& arguments : cases) {
    std::string joined;
    for (const auto& argument : arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    // The type matters: a standard exception escaping from a number conversion, say for "8o",
    // would fail the case.
    EXPECT_THROW(ParseCommandLine(arguments), Exception);
  }
}

}  // namespace
}  // namespace reportlib
