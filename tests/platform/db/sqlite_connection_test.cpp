// The embedded back end: a real SQLite file in a temporary system root.
#include <gtest/gtest.h>

#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/fs.h"
#include "platform/sysroot.h"
#include "tests/platform/db/db_test_support.h"

namespace qorvan::platform::db {
namespace {

class SqliteConnectionTest : public ::testing::Test {
 protected:
  // Each test gets its own file, named after the test, and deletes it first so tables left by an
  // earlier run cannot carry over. SetCreateIfMissing has to come before Open, because Open fails
  // on a missing file without it.
  void SetUp() override {
    file_ = SystemRoot() + "/db/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    DeleteFile(file_);
    conn_.SetConnectionString(EmbeddedConnectionString(file_));
    conn_.SetCreateIfMissing(true);
    ASSERT_TRUE(conn_.Open().ok);
  }
  // Failures are non-fatal and name the SQL and the driver text. The test then goes on with
  // whatever recordset Execute left.
  Recordset Run(const std::string& sql, const std::vector<Value>& params = {}) {
    Recordset rs;
    DbStatus s = conn_.Execute(sql, params, rs);
    EXPECT_TRUE(s.ok) << sql << ": " << s.description;
    return rs;
  }

  std::string file_;
  Connection conn_;
};

// Types come from the declared type names. CHAR(3) reads back as kAdVarWChar, not a fixed-width
// type. BINARY(4) gives kAdBinary while BLOB gives kAdLongVarBinary. NUMERIC(12,2) reports
// precision 12 and scale 2, yet the value 12.5 prints as "12.5", not padded to two places.
TEST_F(SqliteConnectionTest, DeclaredTypesGiveAdoTypes) {
  Run("CREATE TABLE t (id INTEGER NOT NULL, name VARCHAR(40), code CHAR(3), amount NUMERIC(12,2), "
      "flag BOOLEAN, tiny TINYINT, stamp DATETIME, big BIGINT, bin BINARY(4), d DOUBLE, blob BLOB)");
  Run("INSERT INTO t VALUES (1, 'a', '007', 12.5, 1, 3, '2023-05-01 10:11:12', 99, x'0102', 1.5, x'00')");
  Run("INSERT INTO t (id) VALUES (2)");
  Recordset rs = Run("SELECT * FROM t ORDER BY id");
  struct Expect {
    const char* name;
    int type;
  } expect[] = {{"id", kAdInteger}, {"name", kAdVarWChar}, {"code", kAdVarWChar},
                {"amount", kAdNumeric}, {"flag", kAdBoolean}, {"tiny", kAdTinyInt},
                {"stamp", kAdDbTimeStamp}, {"big", kAdBigInt}, {"bin", kAdBinary},
                {"d", kAdDouble}, {"blob", kAdLongVarBinary}};
  ASSERT_EQ(rs.FieldCount(), 11);
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(rs.Fields()[i].name, expect[i].name);
    EXPECT_EQ(rs.Fields()[i].type, expect[i].type) << expect[i].name;
  }
  EXPECT_EQ(rs.Fields()[1].defined_size, 40);
  EXPECT_EQ(rs.Fields()[3].precision, 12);
  EXPECT_EQ(rs.Fields()[3].numeric_scale, 2);
  ASSERT_EQ(rs.RecordCount(), 2u);
  // A fresh result sits on row 0, so Field reads the first row without a MoveNext, and the lookup
  // of "ID" finds column "id".
  EXPECT_EQ(rs.AbsolutePosition(), 0u);
  EXPECT_EQ(rs.Field("ID")->AsInteger(), 1);
  EXPECT_EQ(rs.Field("amount")->ToText(), "12.5");
  EXPECT_TRUE(rs.Field("flag")->AsBoolean());
  EXPECT_EQ(rs.Field("stamp")->ToText(), "01/05/2023 10:11:12");
  EXPECT_EQ(rs.Field("bin")->ToText(), std::string("\x01\x02", 2));
  // The first MoveNext reaches row 1, the row that set only id. The second passes the end, after
  // which Field gives nullptr.
  rs.MoveNext();
  for (int f = 1; f < rs.FieldCount(); ++f) EXPECT_TRUE(rs.Row(1)[static_cast<size_t>(f)].IsNull()) << f;
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());
  EXPECT_EQ(rs.Field("id"), nullptr);
}

// With no declared type, the type follows the value. 1 gives kAdInteger, 5000000000 does not fit
// 32 bits so it gives kAdBigInt, 1.5 gives kAdDouble, and both text and NULL give kAdVarWChar. A
// statement returning no rows yields zero fields.
TEST_F(SqliteConnectionTest, ExpressionsTakeTheTypeOfTheirValues) {
  Recordset rs = Run("SELECT 1 AS a, 5000000000 AS b, 1.5 AS c, 'x' AS d, NULL AS e");
  int want[] = {kAdInteger, kAdBigInt, kAdDouble, kAdVarWChar, kAdVarWChar};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rs.Fields()[static_cast<size_t>(i)].type, want[i]) << i;
  Recordset none = Run("CREATE TABLE x (a INTEGER)");
  EXPECT_EQ(none.FieldCount(), 0);
}

TEST_F(SqliteConnectionTest, BoundParametersAreValuesNeverSql) {
  Run("CREATE TABLE n (code VARCHAR(3) PRIMARY KEY, name VARCHAR(40))");
  Run("INSERT INTO n VALUES (?, ?)", {Value::Text("007"), Value::Text("C\xD4TE D'IVOIRE \x80")});
  Recordset rs = Run("SELECT name FROM n WHERE code = ?", {Value::Text("007")});
  ASSERT_EQ(rs.RecordCount(), 1u);
  EXPECT_EQ(rs.Field("name")->ToText(), "C\xD4TE D'IVOIRE \x80");
  // Each hostile text is bound as one whole value and matches no code. The count of 1 afterwards
  // shows the DROP text never ran.
  for (const char* code : {"' OR '1'='1", "007' --", "'; DROP TABLE n; --"}) {
    EXPECT_EQ(Run("SELECT name FROM n WHERE code = ?", {Value::Text(code)}).RecordCount(), 0u) << code;
  }
  EXPECT_EQ(Run("SELECT COUNT(*) AS c FROM n").Field("c")->AsInteger(), 1);
  // Two placeholders with one value fails with a status.
  Recordset mismatch;
  DbStatus s = conn_.Execute("SELECT ? , ?", {Value::Text("a")}, mismatch);
  EXPECT_FALSE(s.ok);
}

TEST_F(SqliteConnectionTest, ErrorsComeBackAsStatus) {
  Recordset rs;
  DbStatus s = conn_.Execute("SELECT * FROM missing_table", {}, rs);
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.description.find("missing_table"), std::string::npos);
  conn_.Close();
  EXPECT_FALSE(conn_.IsOpen());
  EXPECT_FALSE(conn_.Execute("SELECT 1", {}, rs).ok);
}

// Without SetCreateIfMissing, Open on an absent file fails and creates nothing.
TEST_F(SqliteConnectionTest, MissingFileIsAnErrorUnlessCreationIsAsked) {
  Connection other;
  std::string missing = SystemRoot() + "/db/does-not-exist.db";
  other.SetConnectionString(EmbeddedConnectionString(missing));
  EXPECT_FALSE(other.Open().ok);
  EXPECT_FALSE(PathExists(missing));
}

// The insert of 1 is rolled back and the insert of 2 is committed, so exactly one row holding 2
// remains.
TEST_F(SqliteConnectionTest, RollbackUndoesAndCommitKeeps) {
  Run("CREATE TABLE t (a INTEGER)");
  ASSERT_TRUE(conn_.BeginTransaction().ok);
  Run("INSERT INTO t VALUES (1)");
  ASSERT_TRUE(conn_.Rollback().ok);
  ASSERT_TRUE(conn_.BeginTransaction().ok);
  Run("INSERT INTO t VALUES (2)");
  ASSERT_TRUE(conn_.Commit().ok);
  Recordset rs = Run("SELECT a FROM t");
  ASSERT_EQ(rs.RecordCount(), 1u);
  EXPECT_EQ(rs.Field("a")->AsInteger(), 2);
}

}  // namespace
}  // namespace qorvan::platform::db
