// qorvan-admin install, users and locks, run as the real executable on a
// temporary system root: the layout an install leaves, a run of the program
// started on it, a second install that keeps what exists, the refusals of bad
// arguments, the PostgreSQL configuration, the user commands and the lock list.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/startup_hook.h"
#include "framework/users/program_start_end.h"
#include "platform/lockfile.h"
#include "platform/server_config.h"
#include "platform/usermgmt/user_management.h"
#include "tests/support/backend.h"
#include "tests/tools/admin/admin_fixture.h"

namespace qorvan {
namespace {

TEST_F(AdminTest, InstallLaysOutAWorkstationThatRuns) {
  Result r = InstallWithAdmin({"--users-file", PrivateFile("users", "5:MARIO:pw-mario:MR\n6:LUCIA:pw-lucia\n")});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string qorvan_ini = root_ + "/qorvan.ini";
  const std::string code = Ini(qorvan_ini, "UserManagement", "AccessCode");
  ASSERT_EQ(code.size(), 6u);
  for (char c : code) EXPECT_TRUE(c >= '0' && c <= '9') << code;
  for (const std::string& secret : {std::string("Adm1n!pw"), std::string("pw-mario"), code})
    EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << "never printed";
  EXPECT_EQ(fs::status(qorvan_ini).permissions() & fs::perms::others_read, fs::perms::none);
  EXPECT_EQ(Ini(qorvan_ini, "Printer", "Default"), "PDF");

  EXPECT_EQ(Ini(root_ + "/drives.ini", "Drives", "C"), root_ + "/drives/c");
  EXPECT_EQ(ReadInstallRoot("C:"), "MERA-STD");
  EXPECT_EQ(ReadInstallRoot("D:"), "MERA-STD");
  for (const char* f : {"FIL_CER.XML", "IND_CER.XML", "TAB_CER.XML", "FIL_QVD.XML", "MESSAGGI.XML",
                        "CODCAMPIQVD.XML", "LASTVER.INI", "SETUP\\Setup.Xml"})
    EXPECT_TRUE(platform::PathExists(std::string("C:\\MERA-STD\\2023\\CU-2023\\") + f)) << f;
  EXPECT_EQ(Ini("C:\\MERA-STD\\DrvUte.ini", "Drive", "DbUtenti"), "D:");
  EXPECT_EQ(Ini("C:\\MERA-STD\\drvArc.ini", "Drive", "ArchiviUNC"), "D:");
  EXPECT_TRUE(platform::IsDirectory("D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI"));
  std::string server_config;
  ASSERT_TRUE(platform::ReadWholeFile("D:\\MERA-STD\\ServerConfig.ini", server_config));
  EXPECT_EQ(platform::ParseServerConfig(server_config).dialect, platform::SqlDialect::kSqlite);
  EXPECT_NE(r.out.find("made: reference tables: "), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(root_ + "/db/KVBD2004TAB.db"));

  // The program starts on it, both ways.
  platform::SetCurrentDirectoryForTesting("C:\\MERA-STD\\2023\\CU-2023");
  SetRunFolders("MERA-STD");
  Hooks().startup = [] { RunStartupHook(); };
  ASSERT_TRUE(CreateUserManagement("D:\\" + GetInstallRoot("D:")));
  ASSERT_TRUE(LoginAndStartProgram(46, 1, "VESPRIN", "", "")) << ::testing::PrintToString(boxes_);
  EXPECT_EQ(UserName(), "Temp#01");
  EXPECT_EQ(ArchiveDrive(), "D:");
  EXPECT_EQ(GetProgramObject(16, 0, "").CompletePath, "\\MERA-STD\\DEVADU");
  EndProgramRun(0);
  ResetUserManagementForTesting();
  SetUserNumber(5);
  StartProgramForUser(46, 1, true);
  EXPECT_EQ(UserNumber(), 5);
  EXPECT_EQ(Alias(), "MR");
  EXPECT_TRUE(boxes_.empty()) << ::testing::PrintToString(boxes_);
}

TEST_F(AdminTest, InstallTwiceKeepsWhatExists) {
  ASSERT_EQ(InstallWithAdmin({"--users-file", PrivateFile("users", "5:MARIO:pw-mario\n")}).exit_code, 0);
  const std::string code = Ini(root_ + "/qorvan.ini", "UserManagement", "AccessCode");
  ASSERT_TRUE(platform::MakeDirs("D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\001"));
  ASSERT_TRUE(platform::WriteFileAtomic("D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\001\\DATI.DAT", "dati"));
  ASSERT_EQ(Admin({"users", "set-attribute", "5", "CER2023", "FileLav", "012", "--admin-password-file",
                   admin_password_file_})
                .exit_code,
            0);

  Result again = Install({"--users-file", PrivateFile("more-users", "5:MARIO:other-password\n7:ANNA:pw-anna\n")});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  for (const char* kept : {"kept: user management", "kept: administrator ADMIN", "kept: user MARIO",
                           "kept: access code", "kept: D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI and its archives",
                           "kept: D:\\MERA-STD\\ServerConfig.ini", "kept: reference tables",
                           "made: user 7 ANNA"})
    EXPECT_NE(again.out.find(kept), std::string::npos) << kept << "\n" << again.out;
  EXPECT_EQ(Ini(root_ + "/qorvan.ini", "UserManagement", "AccessCode"), code);
  std::string data;
  EXPECT_TRUE(platform::ReadWholeFile("D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\001\\DATI.DAT", data));
  EXPECT_EQ(data, "dati");

  platform::UserManagement um;
  ASSERT_TRUE(um.Initialize("D:\\MERA-STD", code)) << um.LastError();
  EXPECT_TRUE(um.Login("MARIO", "pw-mario")) << "the password stays the first one";
  EXPECT_EQ(um.GetUnknownProgram("CER2023", 5).getAttribute("FileLav"), std::optional<std::string>("012"));
  EXPECT_TRUE(um.Login("ANNA", "pw-anna"));
}

TEST_F(AdminTest, BadArgumentsWriteNothing) {
  const std::string adm = admin_password_file_;
  const std::vector<std::vector<std::string>> cases = {
      {"--admin-password-file", adm, "--user", "5:MARIO"},  // no terminal to ask its password on
      {"--admin-password-file", adm, "--user", "0:MARIO"},
      {"--admin-password-file", adm, "--user", "5:"},
      {"--admin-password-file", adm, "--users-file", PrivateFile("short", "5:MARIO\n")},
      {"--admin-password-file", adm, "--users-file", PrivateFile("no-number", "x:MARIO:pw\n")},
      {"--admin-password-file", adm, "--users-file", PrivateFile("open", "5:MARIO:pw\n", fs::perms(0644))},
      {"--admin-password-file", adm, "--users-file", secrets_ + "/missing"},
      {"--admin-password-file", PrivateFile("empty.pw", "\n")},
      {"--admin-password-file", PrivateFile("open.pw", "pw\n", fs::perms(0640))},
      {"--admin-password-file", adm, "--root", "..\\X"},
      {"--admin-password-file", adm, "--root", "a/b"},
      {"--admin-password-file", adm, "--program-drive", "CC"},
      {"--admin-password-file", adm, "--access-code", "12345"},
      {"--admin-password-file", adm, "--postgres", "db:5432", "--pg-database", "other"},
      {"--admin-password-file", adm, "--postgres", "db:5432", "--pg-database", "QXSTUDIO-A;PWD=x"},
      {"--admin-password-file", adm, "--postgres", "db:5432"},
      {"--admin-password-file", adm, "--postgres", "host=db port", "--pg-database", "QXSTUDIO-A"},
      {"--join", "--postgres", "db:5432", "--pg-database", "QXSTUDIO-A"},
      {"--join"},  // nothing on the archive drive to join
      {"--admin-password-file", adm, "--dictionary", "/nonexistent"},
      {},  // a new user management without an administrator password
  };
  for (const auto& c : cases) {
    Result r = Install(c);
    EXPECT_EQ(r.exit_code, 1) << ::testing::PrintToString(c) << r.err;
    EXPECT_NE(r.err.find("qorvan-admin install: "), std::string::npos) << r.err;
    ExpectNothingWritten(::testing::PrintToString(c));
  }
  // A password on the command line is refused, whatever else is right.
  const Result pg = Install({"--admin-password-file", adm, "--postgres", "db:5432", "--pg-password", "pw",
                             "--pg-database", "QXSTUDIO-A"});
  EXPECT_EQ(pg.exit_code, 2) << pg.err;
  EXPECT_NE(pg.err.find("PGPASSWORD"), std::string::npos) << pg.err;
  ExpectNothingWritten("--pg-password");
}

TEST_F(AdminTest, AnotherAccessCodeIsRefusedAndChangesNothing) {
  ASSERT_EQ(InstallWithAdmin({"--access-code", "111111"}).exit_code, 0);
  Result r = Install({"--access-code", "222222"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Ini(root_ + "/qorvan.ini", "UserManagement", "AccessCode"), "111111");
}

// A server that cannot be reached: the install stops with libpq's own words
// before it writes anything.
TEST_F(AdminTest, AnUnreachableServerRefusesTheInstallAndWritesNothing) {
  Result r = Install({"--admin-password-file", admin_password_file_, "--postgres", "127.0.0.1:1", "--pg-user", "qv",
                      "--pg-database", "QXSTUDIO-ST01"},
                     {"PGPASSWORD=Pg-Secret9"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("qorvan-admin install: PostgreSQL server: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("127.0.0.1"), std::string::npos) << r.err;
  EXPECT_EQ((r.out + r.err).find("Pg-Secret9"), std::string::npos);
  ExpectNothingWritten("unreachable server");
}

// A statement on the shared PostgreSQL server of the tests (QV_PG_*); the
// first column of the first row, or nullopt when it fails.
std::optional<std::string> PgQuery(const std::string& database, const std::string& sql) {
  auto env = [](const char* n) { return std::string(std::getenv(n) ? std::getenv(n) : ""); };
  const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout", nullptr};
  const std::string values_text[] = {env("QV_PG_HOST"), env("QV_PG_PORT"), env("QV_PG_USER"),
                                     env("QV_PG_PASSWORD"), database, "5"};
  const char* values[] = {values_text[0].c_str(), values_text[1].c_str(), values_text[2].c_str(),
                          values_text[3].c_str(), values_text[4].c_str(), values_text[5].c_str(), nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 0);
  std::optional<std::string> out;
  if (PQstatus(c) == CONNECTION_OK) {
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.c_str());
    ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_TUPLES_OK && PQntuples(r) > 0) out = std::string(PQgetvalue(r, 0, 0));
    else if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) out = std::string();
    PQclear(r);
  }
  PQfinish(c);
  return out;
}

// ---- On the PostgreSQL server of the tests ------------------------------------------

class AdminPgTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    QV_REQUIRE_POSTGRES();
    database_ = "QXSTUDIO-QVADM" + std::to_string(getpid());
    role_ = "qvadm_limited_" + std::to_string(getpid());
    DropAll();
  }
  void TearDown() override {
    if (!database_.empty()) DropAll();
    AdminTest::TearDown();
  }
  static std::string Env(const char* name) { return std::getenv(name) ? std::getenv(name) : ""; }
  void DropAll() {
    PgQuery(Env("QV_PG_DB"), "DROP DATABASE IF EXISTS \"" + database_ + "\" WITH (FORCE)");
    PgQuery(Env("QV_PG_DB"), "DROP ROLE IF EXISTS " + role_);
  }
  bool DatabaseExists() {
    return PgQuery(Env("QV_PG_DB"), "SELECT count(*) FROM pg_database WHERE datname = '" + database_ + "'") ==
           std::optional<std::string>("1");
  }
  std::vector<std::string> ServerArgs(const std::string& user) const {
    return {"--admin-password-file", admin_password_file_, "--postgres", Env("QV_PG_HOST") + ":" + Env("QV_PG_PORT"),
            "--pg-user", user, "--pg-database", database_};
  }
  std::string database_, role_;
};

// The studio database does not exist yet: the install makes it, loads the
// reference tables, and keeps the password it was given in PGPASSWORD in the
// workstation's own password file, not in the shared ServerConfig.ini.
TEST_F(AdminPgTest, InstallCreatesTheStudioDatabaseAndKeepsThePasswordOnTheWorkstation) {
  const std::string password = Env("QV_PG_PASSWORD");
  Result r = Install(ServerArgs(Env("QV_PG_USER")), {"PGPASSWORD=" + password});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("made: database " + database_), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("made: reference tables: 15 nations, 10 INPS offices"), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find(password), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(DatabaseExists());
  EXPECT_EQ(PgQuery(database_, "SELECT count(*) FROM information_schema.tables WHERE lower(table_name) IN "
                               "('t149nazioni', 't248codicisediinps')"),
            std::optional<std::string>("2"));
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile("D:\\MERA-STD\\ServerConfig.ini", text));
  const platform::ServerSettings s = platform::ParseServerConfig(text);
  EXPECT_EQ(s.dialect, platform::SqlDialect::kPostgreSql);
  EXPECT_EQ(s.user, Env("QV_PG_USER"));
  EXPECT_EQ(s.password, "") << "no password on the shared drive";
  EXPECT_EQ("QXSTUDIO-" + s.codice_studio, database_);
  const std::string pgpass = Slurp(root_ + "/pgpass");
  EXPECT_NE(pgpass.find(":" + database_ + ":" + Env("QV_PG_USER") + ":" + password), std::string::npos) << pgpass;
  EXPECT_EQ(fs::status(root_ + "/pgpass").permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);

  // Again, without PGPASSWORD: the workstation's file logs in; nothing made anew.
  r = Install(ServerArgs(Env("QV_PG_USER")));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("kept: reference tables"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("made: database"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kept: D:\\MERA-STD\\ServerConfig.ini"), std::string::npos) << r.out;

  // A reference table gone from the server is loaded again, never "kept".
  ASSERT_TRUE(PgQuery(database_, "DROP TABLE t248codicisediinps"));
  r = Install(ServerArgs(Env("QV_PG_USER")));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("made: reference tables"), std::string::npos) << r.out;
}

// No password anywhere but in the operator's head: asked on the terminal,
// not echoed, and kept for the workstation's later logins.
TEST_F(AdminPgTest, APasswordAskedOnTheTerminalIsNotEchoedAndIsKept) {
  const std::string password = Env("QV_PG_PASSWORD");
  std::vector<std::string> args = {kAdmin, "install", "--dictionary", QV_DICTIONARY_OUT};
  for (const std::string& a : ServerArgs(Env("QV_PG_USER"))) args.push_back(a);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("PGPASSWORD");
    setenv("PGPASSFILE", "/nonexistent", 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Everything the terminal shows, until the child closes it.
  std::string shown;
  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
    if (!answered && shown.find("Password of the PostgreSQL server") != std::string::npos) {
      const std::string line = password + "\n";
      ASSERT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      answered = true;
    }
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(answered) << shown;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_NE(shown.find("qorvan-admin install: done"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(password), std::string::npos) << "echoed:\n" << shown;
  EXPECT_NE(Slurp(root_ + "/pgpass").find(":" + password), std::string::npos);
}

// A wrong password: the server's own words, a failed exit, nothing kept on
// the workstation nor made on the server.
TEST_F(AdminPgTest, AWrongPasswordStopsTheInstallWithTheServersWordsAndKeepsNothing) {
  Result r = Install(ServerArgs(Env("QV_PG_USER")), {"PGPASSWORD=not-the-password"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("password authentication failed"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("done"), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find("not-the-password"), std::string::npos);
  ExpectNothingWritten("wrong password");
  EXPECT_FALSE(DatabaseExists());
}

// A role that may not create databases is told the statement to have run by
// one that may; once it has been run, the install goes through (here named
// by a libpq connection string).
TEST_F(AdminPgTest, ARoleThatMayNotCreateTheDatabaseIsGivenTheStatement) {
  ASSERT_TRUE(PgQuery(Env("QV_PG_DB"), "CREATE ROLE " + role_ + " LOGIN PASSWORD 'Lim-Pw-7'"));
  Result r = Install(ServerArgs(role_), {"PGPASSWORD=Lim-Pw-7"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  const std::string statement = "CREATE DATABASE \"" + database_ + "\" OWNER \"" + role_ + "\";";
  EXPECT_NE(r.err.find(statement), std::string::npos) << r.err;
  ExpectNothingWritten("database missing");
  EXPECT_FALSE(DatabaseExists());

  ASSERT_TRUE(PgQuery(Env("QV_PG_DB"), statement));
  r = Install({"--admin-password-file", admin_password_file_, "--postgres",
               "host=" + Env("QV_PG_HOST") + " port=" + Env("QV_PG_PORT") + " user=" + role_ + " dbname=" + database_},
              {"PGPASSWORD=Lim-Pw-7"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("made: database"), std::string::npos) << r.out;
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile("D:\\MERA-STD\\ServerConfig.ini", text));
  EXPECT_EQ(platform::ParseServerConfig(text).user, role_);
}

TEST_F(AdminTest, UsersCommands) {
  ASSERT_EQ(InstallWithAdmin({"--users-file", PrivateFile("users", "5:MARIO:pw-mario:MR\n")}).exit_code, 0);
  const std::vector<std::string> adm = AdminPasswordArgs();
  auto with_admin = [&](std::vector<std::string> args) {
    args.insert(args.end(), adm.begin(), adm.end());
    return args;
  };
  Result add = Admin(with_admin({"users", "add", "--name", "LUCIA", "--password-file",
                                 PrivateFile("lucia.pw", "pw-lucia\n"), "--number", "9"}));
  ASSERT_EQ(add.exit_code, 0) << add.err;
  EXPECT_EQ(add.out.find("pw-lucia"), std::string::npos);
  Result list = Admin({"users", "list"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  for (const char* s : {"ADMIN", "MARIO", "MR", "LUCIA", "CER2023"})
    EXPECT_NE(list.out.find(s), std::string::npos) << s << "\n" << list.out;
  EXPECT_EQ(list.out.find("pw-"), std::string::npos);

  EXPECT_EQ(Admin(with_admin({"users", "set-attribute", "9", "CER2023", "FileLav", "004"})).exit_code, 0);
  EXPECT_EQ(Admin(with_admin({"users", "remove", "9"})).exit_code, 0);
  EXPECT_EQ(Admin({"users", "list"}).out.find("LUCIA"), std::string::npos);

  struct Refused {
    std::vector<std::string> args;
    int exit_code;
  } refused[] = {{with_admin({"users", "remove", "9"}), 1},        // no longer there
                 {with_admin({"users", "remove", "1"}), 1},        // the last administrator
                 {with_admin({"users", "remove", "x"}), 1},
                 {with_admin({"users", "add", "--name", "X"}), 1},  // no password
                 {{"users", "bogus"}, 2},
                 {{"users", "--archive-drive", "Q", "list"}, 1}};
  for (const Refused& c : refused)
    EXPECT_EQ(Admin(c.args).exit_code, c.exit_code) << ::testing::PrintToString(c.args);
}

TEST_F(AdminTest, LocksListsHeldAndStaleFiles) {
  ASSERT_EQ(InstallWithAdmin().exit_code, 0);
  const std::string folder = "D:\\MERA-STD\\Utenti\\Lock\\";
  platform::HeldLockFile held;
  ASSERT_EQ(platform::HoldLockFile(folder + "CER2023-001-A.ope",
                                   "[Lock]\r\nUserID=5\r\nUserName=MARIO\r\nProcessId=77\r\n", held),
            platform::LockFileResult::kHeld);
  ASSERT_TRUE(platform::WriteFileAtomic(folder + "CER2023-001-B.ope",
                                        "[Lock]\r\nUserID=6\r\nUserName=LUCIA\r\nProcessId=88\r\n"));
  Result list = Admin({"locks"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find("held"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("MARIO"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("1 held, 1 stale"), std::string::npos) << list.out;
  EXPECT_TRUE(platform::PathExists(folder + "CER2023-001-B.ope")) << "listing removes nothing";

  // The spare files of operation locks: one a process that ended left, one
  // still held by its process.
  ASSERT_TRUE(platform::WriteFileAtomic(folder + ".qorvan-spare-ws2-4242-1", "[Lock]\r\nUserID=6\r\n"));
  platform::HeldLockFile spare;
  ASSERT_EQ(platform::HoldLockFile(folder + ".qorvan-spare-ws2-4343-1", "[Lock]\r\nUserID=7\r\n", spare),
            platform::LockFileResult::kHeld);

  Result sweep = Admin({"locks", "--remove-stale"});
  ASSERT_EQ(sweep.exit_code, 0);
  EXPECT_NE(sweep.out.find("removed"), std::string::npos) << sweep.out;
  EXPECT_FALSE(platform::PathExists(folder + "CER2023-001-B.ope"));
  EXPECT_TRUE(platform::PathExists(folder + "CER2023-001-A.ope"));
  EXPECT_NE(sweep.out.find("1 spare lock files of ended processes removed"), std::string::npos) << sweep.out;
  EXPECT_FALSE(platform::PathExists(folder + ".qorvan-spare-ws2-4242-1"));
  EXPECT_TRUE(platform::PathExists(folder + ".qorvan-spare-ws2-4343-1"));
  held.Release();
  spare.Release();
}

}  // namespace
}  // namespace qorvan

namespace qorvan {
namespace {

// reference load writes the CSV rows with bound values: a quote in a
// description is data, a bad file writes nothing.
TEST_F(AdminTest, ReferenceLoadFromCsv) {
  ASSERT_EQ(InstallWithAdmin().exit_code, 0);
  const std::string csv = root_ + "/nations.csv";
  {
    std::ofstream f(csv);
    f << "code;description\n7;ALBANIA NUOVA\n998;\"O'NEIL \"\"LAND\"\"\"\n";
  }
  Result r = Admin({"reference", "load", "--nations", csv});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("2 nations"), std::string::npos) << r.out;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((root_ + "/db/KVBD2004TAB.db").c_str(), &db), SQLITE_OK);
  auto description = [&](const char* code) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT T149_Descrizione FROM T149Nazioni WHERE PK_CodiceNaz = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, code, -1, SQLITE_STATIC);
    std::string v = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
    sqlite3_finalize(st);
    return v;
  };
  EXPECT_EQ(description("007"), "ALBANIA NUOVA");
  EXPECT_EQ(description("998"), "O'NEIL \"LAND\"");

  {
    std::ofstream f(csv);
    f << "5;FIRST\nnot a row\n";
  }
  EXPECT_EQ(Admin({"reference", "load", "--nations", csv}).exit_code, 1);
  EXPECT_EQ(description("005"), "");
  EXPECT_EQ(Admin({"reference", "load"}).exit_code, 1);
  sqlite3_close(db);
}

}  // namespace
}  // namespace qorvan
