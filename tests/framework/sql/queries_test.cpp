// Queries of ClsAccessoAdo: the ReplaceDbNull type rules, the PostgreSQL copy,
// the MySQL Booleans, the message for other types and its suppression; real
// rows on the embedded database and PostgreSQL; ExistDataBase, ExistTable and
// CheckDbVersion.
#include <gtest/gtest.h>

#include "framework/sql/database_access.h"
#include "platform/db/connection_string.h"
#include "tests/framework/sql/sql_test_support.h"

namespace qorvan {
namespace {

namespace db = platform::db;
using db::FieldInfo;
using testing_sql::AdoTest;

class QueriesTest : public AdoTest {
 protected:
  // The configuration has no DbUnico or CodiceStudio, so the plain per-database form is used.
  ClsAccessoAdo& Use(const char* tipo) {
    WriteConfig({"[Instance]", "Name=0", "[0]", std::string("TipoSql=") + tipo, "MachineName=h"});
    ado_ = std::make_unique<ClsAccessoAdo>();
    ado_->SetApplication(37, 0);
    // Messages shown while the object was set up are cleared, so each test sees only the messages
    // it causes itself.
    messages_.shown.clear();
    return *ado_;
  }
  // Opens (creating it when missing) the embedded database of a name.
  static void OpenEmbedded(db::Connection& c, const std::string& name) {
    // Points the connection at the embedded file that ClsAccessoAdo would use for that database
    // name, and creates the file if it is missing.
    c.SetConnectionString(db::EmbeddedConnectionString(ClsAccessoAdo::EmbeddedDatabaseFile(name)));
    c.SetCreateIfMissing(true);
    ASSERT_TRUE(c.Open().ok);
  }
  std::unique_ptr<ClsAccessoAdo> ado_;
};

// One field of each type the rules name, plus a double, with a Null row and a
// row of values.
Recordset AllTypes() {
  // Row 0 is all Null because AddRow is given no values. Row 1 holds one value of each type.
  Recordset rs;
  const std::pair<const char*, int> fields[] = {
      {"i", db::kAdInteger},  {"n", db::kAdNumeric},     {"b", db::kAdBoolean},   {"t", db::kAdTinyInt},
      {"bin", db::kAdBinary}, {"d", db::kAdDbTimeStamp}, {"v", db::kAdVarChar},   {"w", db::kAdVarWChar},
      {"f", db::kAdDouble}};
  // Every field is marked nullable, so the Null row is legal for all of them.
  for (const auto& [name, type] : fields) rs.AddField(FieldInfo{name, type, 0, 0, 0, db::kAdFldIsNullable});
  rs.AddRow({});  // all Null
  rs.AddRow({SqlValue::Integer(5), SqlValue::Numeric("1.50"), SqlValue::Boolean(true), SqlValue::Integer(2),
             SqlValue::Binary("xy"), SqlValue::Date(platform::DateTime{2023, 5, 1}), SqlValue::Text("a"),
             SqlValue::Text("b"), SqlValue::Double(2.5)});
  // Leaving the cursor on row 1 lets a test check that ReplaceDbNull returns it to the first row.
  rs.Move(1);
  return rs;
}

// Each rule is checked on row 0: integer 0, numeric "0", boolean false, a tiny integer false even
// off MySQL, binary left Null, a timestamp set to NullDate, and both text types set to "".
TEST_F(QueriesTest, NullsTakeTheValueOfTheirType) {
  ClsAccessoAdo& ado = Use("SQLSERVER");
  Recordset rs = AllTypes();
  ado.ReplaceDbNull(rs);
  const std::vector<SqlValue>& row = rs.Row(0);
  EXPECT_EQ(row[0], SqlValue::Integer(0));
  EXPECT_EQ(row[1], SqlValue::Numeric("0"));
  EXPECT_EQ(row[2], SqlValue::Boolean(false));
  EXPECT_EQ(row[3], SqlValue::Boolean(false));
  EXPECT_TRUE(row[4].IsNull());  // binary stays Null
  EXPECT_EQ(row[5], SqlValue::Date(ado.NullDate()));
  EXPECT_EQ(ado.NullDate().year, 1899);
  EXPECT_EQ(row[6], SqlValue::Text(""));
  EXPECT_EQ(row[7], SqlValue::Text(""));
  // The double field has no rule, so it stays Null and one 95129 message is shown.
  EXPECT_TRUE(row[8].IsNull());  // no rule for a double: message 95129
  ASSERT_EQ(messages_.Numbers(), std::vector<int>{95129});
  // %1 holds the field's type number followed by its name in brackets.
  EXPECT_EQ(messages_.shown[0].texts[0], "5 (f)");
  EXPECT_EQ(rs.AbsolutePosition(), 0u);  // back on the first row
  EXPECT_EQ(rs.Row(1)[3], SqlValue::Integer(2));  // values untouched off MySQL
}

// On MySQL the tiny-integer field becomes a Boolean: the value 2 becomes true and the Null becomes
// false.
TEST_F(QueriesTest, MySqlTurnsTinyIntegersIntoBooleans) {
  ClsAccessoAdo& ado = Use("MYSQL");
  Recordset rs = AllTypes();
  ado.ReplaceDbNull(rs);
  EXPECT_EQ(rs.Row(1)[3], SqlValue::Boolean(true));
  EXPECT_EQ(rs.Row(0)[3], SqlValue::Boolean(false));
}

// On PostgreSQL a field whose name repeats an earlier one regardless of case is removed, together
// with its value. The fields that stay keep their precision and scale.
TEST_F(QueriesTest, PostgreSqlDropsRepeatedFieldNames) {
  ClsAccessoAdo& ado = Use("POSTGRESQL");
  Recordset rs;
  rs.AddField(FieldInfo{"code", db::kAdVarWChar, 3, 0, 0, db::kAdFldIsNullable});
  rs.AddField(FieldInfo{"name", db::kAdVarWChar, 40, 0, 0, db::kAdFldIsNullable});
  rs.AddField(FieldInfo{"CODE", db::kAdVarWChar, 3, 0, 0, db::kAdFldIsNullable});
  rs.AddField(FieldInfo{"amount", db::kAdNumeric, 19, 12, 2, db::kAdFldIsNullable});
  rs.AddRow({SqlValue::Text("007"), SqlValue(), SqlValue::Text("other"), SqlValue()});
  ado.ReplaceDbNull(rs);
  ASSERT_EQ(rs.FieldCount(), 3);
  EXPECT_EQ(rs.Fields()[2].name, "amount");
  EXPECT_EQ(rs.Fields()[2].precision, 12);
  EXPECT_EQ(rs.Fields()[2].numeric_scale, 2);
  EXPECT_EQ(rs.Field("code")->ToText(), "007");
  EXPECT_EQ(rs.Field("name")->ToText(), "");
  // The Null numeric becomes "0" once the duplicate field is gone, so the rules still apply by
  // position.
  EXPECT_EQ(rs.Field("amount")->ToText(), "0");
}

// The file is created empty, so the database exists but the table does not.
TEST_F(QueriesTest, ExistTableSilencesMessagesOnlyAroundItsProbe) {
  ClsAccessoAdo& ado = Use("SQLITE");
  db::Connection c;
  OpenEmbedded(c, "KVBD2004TAB");
  c.Close();
  // With its last argument true, ExistTable shows nothing for the failed probe and restores
  // messages afterwards. That is why a later query failure shows 95197 again.
  EXPECT_FALSE(ado.ExistTable("qv_no_such_table", "KVBD2004TAB", "", true));
  EXPECT_TRUE(messages_.shown.empty());  // the failed probe showed nothing
  EXPECT_FALSE(AdoMessagesSuppressed());
  EXPECT_FALSE(ado.EseguiQuery("SELECT * FROM qv_no_such_table", false, "").has_value());
  EXPECT_EQ(messages_.Numbers(), std::vector<int>{95197});
}

// The test writes the table straight into the embedded file, then reads it through ClsAccessoAdo.
TEST_F(QueriesTest, EmbeddedRowsThroughEseguiQuery) {
  ClsAccessoAdo& ado = Use("SQLITE");
  db::Connection c;  // the database file is made by the test
  OpenEmbedded(c, "KVBD2004TAB");
  Recordset none;
  ASSERT_TRUE(c.Execute("DROP TABLE IF EXISTS qv_null", {}, none).ok);
  ASSERT_TRUE(c.Execute("CREATE TABLE qv_null (id INTEGER, name VARCHAR(20), n NUMERIC(5,1))", {}, none).ok);
  ASSERT_TRUE(c.Execute("INSERT INTO qv_null VALUES (1, NULL, NULL), (2, 'b', 2.5)", {}, none).ok);
  c.Close();
  std::optional<Recordset> rs = ado.EseguiQuery("SELECT * FROM qv_null ORDER BY id", true, "");
  ASSERT_TRUE(rs.has_value());
  // EseguiQuery returns a disconnected recordset positioned on its first row.
  EXPECT_FALSE(ado.ConnectionAlreadyOpen());  // disconnected
  EXPECT_EQ(rs->AbsolutePosition(), 0u);
  // The Null text and the Null numeric of row 1 come back as "" and as "0".
  EXPECT_EQ(*rs->Field("name"), SqlValue::Text(""));
  EXPECT_EQ(rs->Field("n")->ToText(), "0");
  EXPECT_TRUE(ado.ExistTable("qv_null", "KVBD2004TAB", "", false));
  EXPECT_TRUE(ado.ExistDataBase("KVBD2004TAB"));
  EXPECT_FALSE(ado.ExistDataBase("KVNOTHERE"));
}

// CheckDbVersion looks up a PK_ID in the Versioning table. A database that does not exist gives
// false and message 95193.
TEST_F(QueriesTest, CheckDbVersionWithAndWithoutTheSingleDatabase) {
  db::Connection c;
  Recordset none;
  OpenEmbedded(c, "KVVERS");
  ASSERT_TRUE(c.Execute("CREATE TABLE IF NOT EXISTS Versioning (PK_ID VARCHAR(10), Versione VARCHAR(10))", {}, none).ok);
  ASSERT_TRUE(c.Execute("INSERT INTO Versioning VALUES ('CER', '1.0')", {}, none).ok);
  c.Close();
  ClsAccessoAdo& ado = Use("SQLITE");
  EXPECT_TRUE(ado.CheckDbVersion("KVVERS", "", ""));
  EXPECT_FALSE(ado.CheckDbVersion("KVNOVERS", "", ""));  // no such database: message 95193
  EXPECT_EQ(messages_.Numbers(), std::vector<int>{95193});

  // Here the settings come from the [RIRUREVURE] section with DbUnico=Y. The studio code VERS
  // makes the database QXSTUDIO-VERS, created next.
  WriteConfig({"[RIRUREVURE]", "TipoSql=SQLITE", "DbUnico=Y", "CodiceStudio=VERS"});
  OpenEmbedded(c, "QXSTUDIO-VERS");
  ASSERT_TRUE(c.Execute("CREATE TABLE IF NOT EXISTS Versioning (PK_ID VARCHAR(10), Versione VARCHAR(10))", {}, none).ok);
  ASSERT_TRUE(c.Execute("INSERT INTO Versioning VALUES ('CER', '1.0')", {}, none).ok);
  c.Close();
  ClsAccessoAdo unico;
  unico.SetApplication(26, 0);
  EXPECT_TRUE(unico.DbUnico());
  // With DbUnico the database argument is empty. The PK_ID decides the result: CER is found, while
  // XYZ and the injection text are not.
  EXPECT_TRUE(unico.CheckDbVersion("", "", "CER"));
  EXPECT_FALSE(unico.CheckDbVersion("", "", "XYZ"));
  EXPECT_FALSE(unico.CheckDbVersion("", "", "' OR '1'='1"));
  // With DbUnico, ExistDataBase answers true whatever name it is given.
  EXPECT_TRUE(unico.ExistDataBase("ignored with DbUnico"));
}

// On PostgreSQL: a Null text field comes back as "" with the recordset on its
// first row.
TEST_F(QueriesTest, PostgreSqlNullTextBecomesEmpty) {
  testing_db::ServerParams pg = testing_db::PgParams();
  QV_REQUIRE_SERVER(pg);
  // The N prefix and the process id keep this database apart from the one the lookups tests
  // create.
  const std::string studio = "N" + std::to_string(getpid());
  testing_sql::StudioDatabase database(pg, studio);
  ASSERT_TRUE(database.ok());
  ASSERT_TRUE(database.Run("CREATE TABLE qv_null (id INTEGER, name VARCHAR(20), code VARCHAR(3), "
                           "name2 VARCHAR(20))"));
  ASSERT_TRUE(database.Run("INSERT INTO qv_null VALUES (1, NULL, '007', 'x'), (2, 'b', NULL, NULL)"));
  WriteConfig(testing_sql::ServerConfigFor(pg, studio));
  ClsAccessoAdo ado;
  ado.SetApplication(37, 0);
  std::optional<Recordset> rs =
      ado.EseguiQuery("SELECT q.*, q.name AS NAME FROM qv_null q ORDER BY id", true, "");
  ASSERT_TRUE(rs.has_value()) << (messages_.shown.empty() ? "" : messages_.shown[0].whole);
  EXPECT_EQ(rs->AbsolutePosition(), 0u);
  // The repeated name is removed, leaving the four table columns with name still of type
  // kAdVarWChar.
  EXPECT_EQ(rs->FieldCount(), 4);  // the repeated "name" is gone
  EXPECT_EQ(rs->Fields()[1].type, db::kAdVarWChar);
  EXPECT_EQ(*rs->Field("name"), SqlValue::Text(""));
  EXPECT_EQ(rs->Field("code")->ToText(), "007");
  rs->MoveNext();
  // Row 2 has a Null code, which becomes "" as well.
  EXPECT_EQ(*rs->Field("code"), SqlValue::Text(""));
  EXPECT_TRUE(messages_.shown.empty());
  // The existence checks run on the server itself, and must show no message either way.
  EXPECT_FALSE(ado.ExistDataBase("QXSTUDIO-NOPE"));
  EXPECT_TRUE(ado.ExistDataBase(database.name()));
  EXPECT_TRUE(ado.ExistTable("qv_null", database.name(), "", false));
  EXPECT_FALSE(ado.ExistTable("qv_nope", database.name(), "", false));
  EXPECT_TRUE(messages_.shown.empty());
}

}  // namespace
}  // namespace qorvan
