// qorvan-admin's command line, run as the real executable: --version and every
// command's --help answered without a system root, and the command lines that
// cannot be taken (unknown options and commands, values left out or given to
// a flag, options repeated, stray arguments, passwords) refused with exit
// status 2, a message that says what is wrong, and nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/admin/admin_fixture.h"

namespace qorvan {
namespace {

// --version and the help need no system root: none is made, none is read.
TEST_F(AdminTest, VersionAndEveryCommandsHelpTouchNothing) {
  // The system root and home both point at a folder that is never created, so the last check, that
  // it still does not exist, shows that neither --version nor any help made or wrote a system
  // root.
  const std::string absent = root_ + "/absent";
  const std::vector<std::string> env = {"QORVAN_SYSROOT=" + absent, "HOME=" + absent};
  const Result version = Admin({"--version"}, env);
  EXPECT_EQ(version.exit_code, 0);
  // The version line must begin with "qorvan-admin ", since rfind at position 0 tests only a
  // prefix, and standard error must stay empty.
  EXPECT_EQ(version.out.rfind("qorvan-admin ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");

  const Result overview = Admin({"--help"}, env);
  EXPECT_EQ(overview.exit_code, 0);
  // Each command is listed with the options its help must name. Each option is looked up as "
  // OPTION " with two leading blanks and one trailing blank, so it must stand as its own entry in
  // the help with its value name.
  struct Command {
    const char* name;
    std::vector<const char*> options;  // each named in its help
  } commands[] = {
      {"install",
       {"--program-drive C", "--archive-drive D", "--program-drive-folder DIR", "--archive-drive-folder DIR",
        "--root NAME", "--admin NAME", "--admin-password-file FILE", "--password-stdin", "--user NUMBER:NAME",
        "--users-file FILE", "--access-code CODE", "--dictionary DIR", "--postgres SERVER", "--pg-user ROLE",
        "--pg-database QXSTUDIO-CODE", "--join"}},
      {"users list", {"--archive-drive D"}},
      {"users add",
       {"--name NAME", "--number N", "--alias ALIAS", "--administrator", "--program KEY", "--password-file FILE",
        "--admin NAME", "--admin-password-file FILE", "--password-stdin", "--archive-drive D"}},
      {"users remove", {"--admin NAME", "--admin-password-file FILE", "--password-stdin", "--archive-drive D"}},
      {"users set-attribute", {"--admin NAME", "--admin-password-file FILE", "--password-stdin"}},
      {"reference load", {"--nations FILE", "--offices FILE", "--encoding ENCODING", "--archive-drive D"}},
      {"dump",
       {"--archive NNN", "--table TTT", "--names", "--format FORMAT", "--archive-drive D", "--program-drive C",
        "--drive D"}},
      {"locks", {"--archive-drive D", "--remove-stale"}},
  };
  for (const Command& c : commands) {
    // The overview help must list every command indented by two blanks and followed by a blank.
    EXPECT_NE(overview.out.find(std::string("  ") + c.name + " "), std::string::npos) << c.name;
    std::vector<std::string> args;
    std::string words = c.name;
    // Splits the command name at blanks into separate arguments. For "users set-attribute" the
    // first find gives 5, so "users" is pushed and at becomes 6; the next find gives npos, so
    // "set-attribute" is pushed and the loop ends. A one-word name such as "dump" is pushed whole.
    for (size_t at = 0; at != std::string::npos;) {
      const size_t blank = words.find(' ', at);
      args.push_back(words.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
      at = blank == std::string::npos ? blank : blank + 1;
    }
    args.push_back("--help");
    const Result help = Admin(args, env);
    EXPECT_EQ(help.exit_code, 0) << c.name << "\n" << help.err;
    // Each command's help must begin with its own usage line, "usage: qorvan-admin " followed by
    // the command name.
    EXPECT_EQ(help.out.rfind(std::string("usage: qorvan-admin ") + c.name, 0), 0u) << help.out;
    for (const char* option : c.options)
      EXPECT_NE(help.out.find("  " + std::string(option) + " "), std::string::npos) << c.name << ": " << option;
    EXPECT_EQ(help.err, "") << c.name;
  }
  // "users --help" with no sub-command shows the group's help, which must list each sub-command
  // with the arguments it takes.
  const Result group = Admin({"users", "--help"}, env);
  EXPECT_EQ(group.exit_code, 0);
  for (const char* sub : {"add", "list", "remove NUMBER", "set-attribute NUMBER PROGRAM-KEY NAME VALUE"})
    EXPECT_NE(group.out.find(std::string("  ") + sub), std::string::npos) << sub << "\n" << group.out;
  EXPECT_FALSE(fs::exists(absent)) << "the system root was made";
}

// Command lines that cannot be taken: status 2, the reason, nothing written,
// and never a value of the command line (a password) repeated.
TEST_F(AdminTest, CommandLinesThatCannotBeTakenAreRefused) {
  // A value given as a password in the cases below; after each case it must appear in neither
  // standard output nor standard error.
  const std::string secret = "Secret-Value-1";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"install", "--postgress", "db:5432"}, "unknown option --postgress (did you mean --postgres?)"},
      {{"install", "--admin"}, "--admin needs a value (NAME)"},
      {{"install", "--admin", "--join"}, "--admin needs a value (NAME)"},
      {{"install", "--join=yes"}, "--join takes no value"},
      {{"install", "--root", "A", "--root", "B"}, "--root is given more than once"},
      {{"install", "extra"}, "unexpected argument 'extra'"},
      {{"install", "-x"}, "unknown option -x"},
      {{"dump", "--archive"}, "--archive needs a value (NNN)"},
      {{"dump", "--archive", "1", "--table", "4", "--bogus"}, "unknown option --bogus"},
      {{"dump", "--archive", "1", "--drive", "D", "--archive-drive", "D"}, "--archive-drive is given more than once"},
      {{"users", "list", "--name", "X"}, "unknown option --name"},
      {{"users", "remove"}, "users remove takes NUMBER"},
      {{"users", "remove", "1", "2"}, "unexpected argument '2'"},
      {{"users", "add", "--name"}, "--name needs a value (NAME)"},
      {{"users"}, "which command?"},
      {{"users", "bogus"}, "unknown command 'bogus'"},
      {{"reference", "load", "--nation", "f.csv"}, "unknown option --nation (did you mean --nations?)"},
      {{"reference", "unload"}, "unknown command 'unload'"},
      {{"locks", "--remove-stale=yes"}, "--remove-stale takes no value"},
      {{"bogus"}, "unknown command 'bogus'"},
      {{"--bogus"}, "unknown option --bogus"},
      // Passwords on the command line, with the ways to give them instead.
      {{"install", "--admin-password", secret}, "--admin-password-file FILE"},
      {{"install", "--admin-password=" + secret}, "--password-stdin"},
      {{"install", "--pg-password", secret}, "PGPASSWORD"},
      {{"install", "--user", "5:MARIO:" + secret}, "--users-file FILE"},
      {{"install", "--user", "5:MARIO:" + secret + ":MR"}, "typed when asked"},
      {{"users", "add", "--name", "X", "--password", secret}, "--password-file FILE"},
      {{"users", "remove", "5", "--admin-password", secret}, "--admin-password-file FILE"},
      {{"users", "set-attribute", "--admin-password", secret, "5", "CER2023", "A", "B"}, "--admin-password-file"},
  };
  for (const Case& c : cases) {
    const Result r = Admin(c.args);
    // Every refused line exits with 2, starts its message with the program name and contains the
    // expected text. For the password cases, that text names the way to give the password instead.
    EXPECT_EQ(r.exit_code, 2) << ::testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("qorvan-admin", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << ::testing::PrintToString(c.args) << "\n" << r.err;
    // Output and error are joined so that a single search covers both streams.
    EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << r.err;
    ExpectNothingWritten(::testing::PrintToString(c.args));
  }
  // With no arguments at all, the run still exits with 2, and standard error carries the general
  // usage line.
  const Result none = Admin({});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_NE(none.err.find("usage: qorvan-admin COMMAND"), std::string::npos) << none.err;
}

// The same parser takes options before a sub-command, "--name=value" and
// "--" before an argument that begins with a dash.
TEST_F(AdminTest, OptionsStandWhereverTheUserPutsThem) {
  // A workstation is installed first, so the users commands below have a system root to act on.
  ASSERT_EQ(InstallWithAdmin().exit_code, 0);
  // The archive drive option stands between the group and its sub-command, and is accepted both as
  // "--name=value" and with a separate value.
  EXPECT_EQ(Admin({"users", "--archive-drive=D", "list"}).exit_code, 0);
  EXPECT_EQ(Admin({"users", "--archive-drive", "D", "list"}).exit_code, 0);
  // After "--", "-5" is taken as the user number rather than as an option. The run then ends with
  // status 1, not the parser's 2, and its message says remove takes a user number.
  const Result dash = Admin({"users", "remove", "--admin-password-file", admin_password_file_, "--", "-5"});
  EXPECT_EQ(dash.exit_code, 1) << dash.err;
  EXPECT_NE(dash.err.find("remove takes a user number"), std::string::npos) << dash.err;
}

}  // namespace
}  // namespace qorvan
