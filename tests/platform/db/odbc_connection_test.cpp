// The ODBC back end against real servers: PostgreSQL through psqlODBC and
// MariaDB through its driver registered under the MySQL name, both found by
// the names in the project's own driver registry.  SQL Server cannot run
// here; its translated string is shown to reach the FreeTDS driver.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/db/connection.h"
#include "platform/db/odbc_registry.h"
#include "platform/fs.h"
#include "platform/sysroot.h"
#include "tests/platform/db/db_test_support.h"

namespace qorvan::platform::db {
namespace {

using testing_db::ServerParams;

class OdbcServerTest : public ::testing::TestWithParam<ServerParams (*)()> {
 protected:
  void SetUp() override {
    params_ = GetParam()();
    QV_REQUIRE_SERVER(params_);
    conn_.SetConnectionString(testing_db::OdbcString(params_, params_.db));
    ASSERT_TRUE(conn_.Open().ok);
    table_ = "qv_odbc_" + std::to_string(getpid());
    Run("DROP TABLE IF EXISTS " + table_);
  }
  void TearDown() override {
    if (conn_.IsOpen()) Run("DROP TABLE IF EXISTS " + table_);
  }
  bool IsPg() const { return params_.name == "PostgreSQL"; }
  Recordset Run(const std::string& sql, const std::vector<Value>& params = {}) {
    Recordset rs;
    DbStatus s = conn_.Execute(sql, params, rs);
    EXPECT_TRUE(s.ok) << sql << ": " << s.description;
    return rs;
  }

  ServerParams params_;
  Connection conn_;
  std::string table_;
};

TEST_P(OdbcServerTest, FieldTypesValuesAndNulls) {
  Run("CREATE TABLE " + table_ + " (id INTEGER NOT NULL, name VARCHAR(40), code CHAR(3), " +
      "amount NUMERIC(12,2), stamp " + (IsPg() ? "TIMESTAMP" : "DATETIME") + " NULL, big BIGINT, " +
      "d DOUBLE PRECISION, body TEXT)");
  Run("INSERT INTO " + table_ + " VALUES (1, 'a', '007', 12.5, '2023-05-01 10:11:12', 99, 1.5, 'b')");
  Run("INSERT INTO " + table_ + " (id) VALUES (2)");
  Recordset rs = Run("SELECT * FROM " + table_ + " ORDER BY id");
  struct Expect {
    const char* name;
    int type;
  } expect[] = {{"id", kAdInteger}, {"name", kAdVarWChar}, {"code", kAdWChar},
                {"amount", kAdNumeric}, {"stamp", kAdDbTimeStamp}, {"big", kAdBigInt},
                {"d", kAdDouble}, {"body", kAdLongVarWChar}};
  ASSERT_EQ(rs.FieldCount(), 8);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(rs.Fields()[i].name, expect[i].name);
    EXPECT_EQ(rs.Fields()[i].type, expect[i].type) << expect[i].name;
  }
  EXPECT_EQ(rs.Fields()[0].attributes & kAdFldIsNullable, 0);
  EXPECT_NE(rs.Fields()[1].attributes & kAdFldIsNullable, 0);
  EXPECT_EQ(rs.Fields()[1].defined_size, 40);
  EXPECT_EQ(rs.Fields()[3].precision, 12);
  EXPECT_EQ(rs.Fields()[3].numeric_scale, 2);
  ASSERT_EQ(rs.RecordCount(), 2u);
  EXPECT_EQ(rs.Field("id")->AsInteger(), 1);
  EXPECT_EQ(rs.Field("amount")->ToText(), "12.50");
  EXPECT_EQ(rs.Field("stamp")->ToText(), "01/05/2023 10:11:12");
  EXPECT_EQ(rs.Field("big")->AsInteger(), 99);
  for (size_t f = 1; f < 8; ++f) EXPECT_TRUE(rs.Row(1)[f].IsNull()) << f;
}

TEST_P(OdbcServerTest, TextCrossesInTheCodePageAndParametersStayValues) {
  Run("CREATE TABLE " + table_ + " (code VARCHAR(20) NOT NULL, name VARCHAR(60), body TEXT)");
  std::string name = "C\xD4TE D'IVOIRE \x80 caff\xE8";
  std::string body(20000, 'x');
  body += "\xE0";
  Run("INSERT INTO " + table_ + " VALUES (?, ?, ?)", {Value::Text("007"), Value::Text(name), Value::Text(body)});
  Recordset rs = Run("SELECT name, body FROM " + table_ + " WHERE code = ?", {Value::Text("007")});
  ASSERT_EQ(rs.RecordCount(), 1u);
  EXPECT_EQ(rs.Field("name")->ToText(), name);
  EXPECT_EQ(rs.Field("body")->ToText(), body);  // read in pieces
  for (const char* code : {"' OR '1'='1", "007' --", "'; DROP TABLE x; --", "007\\' OR 1=1 --"}) {
    EXPECT_EQ(Run("SELECT name FROM " + table_ + " WHERE code = ?", {Value::Text(code)}).RecordCount(), 0u)
        << code;
  }
  EXPECT_EQ(Run("SELECT COUNT(*) AS c FROM " + table_).Field("c")->AsInteger(), 1);
}

TEST_P(OdbcServerTest, ErrorsComeBackAsStatusWithTheDriverText) {
  Recordset rs;
  DbStatus s = conn_.Execute("SELECT * FROM qv_missing_table", {}, rs);
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.description.find("qv_missing_table"), std::string::npos) << s.description;

  Connection bad;
  ServerParams wrong = params_;
  wrong.password = "not-the-password";
  bad.SetConnectionString(testing_db::OdbcString(wrong, params_.db));
  s = bad.Open();
  EXPECT_FALSE(s.ok);
  EXPECT_FALSE(bad.IsOpen());
  EXPECT_EQ(s.description.find("not-the-password"), std::string::npos) << s.description;
}

// A closed server connection is kept and taken again by the next Open with the
// same string, as ADO pools sessions; never one closed inside a transaction,
// one whose session the server ended, or, in a child made by fork, one of the
// parent (the socket is the parent's).
TEST_P(OdbcServerTest, AClosedSessionIsTakenAgainOnlyWhenThatIsSafe) {
  const std::string cs = testing_db::OdbcString(params_, params_.db);
  const std::string id_sql = IsPg() ? "SELECT pg_backend_pid() AS id" : "SELECT CONNECTION_ID() AS id";
  auto session = [&](Connection& c) {
    Recordset rs;
    EXPECT_TRUE(c.Execute(id_sql, {}, rs).ok);
    return rs.RecordCount() == 1 ? rs.Field("id")->AsInteger() : -1;
  };
  auto open = [&](Connection& c) {
    c.SetConnectionString(cs);
    EXPECT_TRUE(c.Open().ok);
  };
  Run("CREATE TABLE " + table_ + " (id INTEGER NOT NULL)");

  Connection a, b, c, d, e;
  open(a);
  const int64_t first = session(a);
  a.Close();
  open(b);
  EXPECT_EQ(session(b), first);

  // Closed inside a transaction: its session ends and its work with it.
  ASSERT_TRUE(b.BeginTransaction().ok);
  Recordset none;
  ASSERT_TRUE(b.Execute("INSERT INTO " + table_ + " VALUES (1)", {}, none).ok);
  b.Close();
  open(c);
  const int64_t third = session(c);
  EXPECT_NE(third, first);
  EXPECT_EQ(Run("SELECT COUNT(*) AS n FROM " + table_).Field("n")->AsInteger(), 0);

  // Ended by the server while kept.
  c.Close();
  const std::string id = std::to_string(third);
  Run(IsPg() ? "SELECT pg_terminate_backend(" + id + ")" : "KILL " + id);
  const std::string alive = IsPg() ? "SELECT COUNT(*) AS n FROM pg_stat_activity WHERE pid = " + id
                                   : "SELECT COUNT(*) AS n FROM information_schema.PROCESSLIST WHERE ID = " + id;
  for (int i = 0; i < 100 && Run(alive).Field("n")->AsInteger() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  open(d);
  const int64_t fourth = session(d);
  EXPECT_NE(fourth, third);
  EXPECT_GT(fourth, 0);
  d.Close();

  // A child of fork opens a session of its own and leaves the parent's alone.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    Connection child;
    child.SetConnectionString(cs);
    int64_t id = child.Open().ok ? session(child) : -1;
    child.Close();
    if (write(fds[1], &id, sizeof id) != sizeof id) _exit(1);
    _exit(0);
  }
  int64_t child_session = -1;
  ASSERT_EQ(read(fds[0], &child_session, sizeof child_session), static_cast<ssize_t>(sizeof child_session));
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  close(fds[1]);
  EXPECT_GT(child_session, 0);
  EXPECT_NE(child_session, fourth);
  open(e);
  EXPECT_EQ(session(e), fourth);
}

INSTANTIATE_TEST_SUITE_P(Servers, OdbcServerTest,
                         ::testing::Values(&testing_db::PgParams, &testing_db::MariaDbParams),
                         [](const auto& info) { return info.param().name; });

TEST(OdbcRegistryTest, ProjectRegistryNamesTheDriversAndPointsUnixOdbcAtIt) {
  std::string text = OdbcDriverRegistryText();
  for (const char* name : {"[PostgreSQL Unicode]", "[MariaDB Unicode]", "[MySQL ODBC 5.3 Unicode Driver]", "[FreeTDS]"}) {
    EXPECT_NE(text.find(name), std::string::npos) << name;
  }
  EXPECT_NE(text.find("CommLog=0"), std::string::npos);
  EXPECT_NE(text.find("Trace=No"), std::string::npos);
  EXPECT_TRUE(PathExists(OdbcRegistryFolder() + "/odbcinst.ini"));

  // Any ODBC connection attempt prepares the environment first.
  Connection c;
  c.SetConnectionString("DRIVER={No Such Driver};SERVER=x");
  DbStatus s = c.Open();
  EXPECT_FALSE(s.ok);
  if (testing_db::g_system_root->odbcsysini_preset()) return;
  EXPECT_EQ(testing_db::Env("ODBCSYSINI"), OdbcRegistryFolder());
}

TEST(OdbcRegistryTest, SqlServerStringReachesFreeTds) {
  // Port 1 on loopback refuses at once; the error must come from FreeTDS,
  // which shows the translated string found the registered driver.
  Connection c;
  c.SetConnectionString(
      "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=pw;"
      "Initial Catalog=KVBD2004TAB;Data Source=127.0.0.1,1");
  DbStatus s = c.Open();
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.description.find("FreeTDS"), std::string::npos) << s.description;
  EXPECT_EQ(s.description.find("Data source name not found"), std::string::npos) << s.description;
}

}  // namespace
}  // namespace qorvan::platform::db
