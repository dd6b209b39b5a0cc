// The dialect fragments and the plain helpers of ClsAccessoAdo.
#include <gtest/gtest.h>

#include "framework/sql/database_access.h"
#include "tests/framework/sql/sql_test_support.h"

namespace qorvan {
namespace {

using platform::db::FieldInfo;
using testing_sql::AdoTest;

// Each Use call rewrites ServerConfig.ini and builds a new ClsAccessoAdo afterwards, so one test
// can switch dialect several times. The AdoTest base clears the configuration cache and registers
// program 37 before each test.
class FragmentsTest : public AdoTest {
 protected:
  // An object of the dialect (and DbUnico) asked for.
  void Use(const char* tipo, bool db_unico = false) {
    // Name=0 in [Instance] makes the settings of section [0] apply. WriteConfig also forgets the
    // cached text, so the next object reads these lines.
    WriteConfig({"[Instance]", "Name=0", "[0]", std::string("TipoSql=") + tipo, "MachineName=h",
                 db_unico ? "DbUnico=Y" : "DbUnico=N", "CodiceStudio=S1"});
    // The object is built only after the file is written, so its SetApplication sees the dialect
    // just chosen.
    ado_ = std::make_unique<ClsAccessoAdo>();
    ado_->SetApplication(37, 0);
  }
  std::unique_ptr<ClsAccessoAdo> ado_;
};

// One dialect's expected output, with the fields in the order the loop checks them.
struct Fragments {
  const char* tipo;
  const char* table;
  const char* string;
  const char* date;
  const char* boolean;
  const char* is_null;
  const char* is_null_field;
  const char* len;
  const char* rpad;
  const char* concat;
};

TEST_F(FragmentsTest, EachDialectWritesItsOwnFragments) {
  // Only SQL Server qualifies the table as [database]..table. PostgreSQL wraps strings in RTRIM
  // and writes booleans as True. SQLite turns the day-first date into ISO order, so 01/05/2023
  // becomes 2023-05-01. Where no RPAD is used, the pad is appended three times and cut to width 3.
  const Fragments cases[] = {
      {"SQLSERVER", "[KVBD2004TAB]..T149Nazioni", "'O'Brien'", "CONVERT(datetime,'01/05/2023 10:11:12',105)",
       "1", "ISNULL(a, 'x')", "ISNULL(a, b)", "LEN(a)", "LEFT(a + '000', 3)", "a + b + c"},
      {"MYSQL", "T149Nazioni", "'O'Brien'", "STR_TO_DATE('01/05/2023 10:11:12','%d/%m/%Y %H:%i:%s')", "1",
       "IFNULL(a, 'x')", "IFNULL(a, b)", "LENGTH(a)", "RPAD(a, 3, '0')", "CONCAT(a, b, c)"},
      {"POSTGRESQL", "T149Nazioni", "RTRIM('O'Brien')", "TO_DATE('01/05/2023 10:11:12', 'DD/MM/YYYY HH24:MI:SS')",
       "True", "COALESCE(a, 'x')", "COALESCE(a, b)", "LENGTH(a)", "RPAD(a, 3, '0')", "CONCAT(a, b, c)"},
      {"SQLITE", "T149Nazioni", "'O'Brien'", "'2023-05-01 10:11:12'", "1", "IFNULL(a, 'x')", "IFNULL(a, b)",
       "LENGTH(a)", "SUBSTR(a || '000', 1, 3)", "(a || b || c)"},
  };
  // Use replaces ado_ on each pass, so every dialect is checked on a new object.
  for (const Fragments& f : cases) {
    Use(f.tipo);
    const ClsAccessoAdo& a = *ado_;
    EXPECT_EQ(a.PrepareTable("KVBD2004TAB", "T149Nazioni"), f.table) << f.tipo;
    EXPECT_EQ(a.PrepareString("O'Brien"), f.string) << f.tipo;  // quotes are not doubled
    EXPECT_EQ(a.PrepareDate("01/05/2023 10:11:12"), f.date) << f.tipo;
    EXPECT_EQ(a.PrepareBoolean(true), f.boolean) << f.tipo;
    // A text default is written quoted, e.g. 'x'.
    EXPECT_EQ(a.PrepareIsNullClause("a", SqlValue::Text("x")), f.is_null) << f.tipo;
    EXPECT_EQ(a.PrepareIsNullFieldClause("a", "b"), f.is_null_field) << f.tipo;
    EXPECT_EQ(a.PrepareLenClause("a"), f.len) << f.tipo;
    // Width 3 with pad "0" on "a" should give "a00" in every dialect, though each reaches it
    // differently.
    EXPECT_EQ(a.PrepareRPad("a", 3, "0"), f.rpad) << f.tipo;
    EXPECT_EQ(a.PrepareConcat({"a", "b", "c"}), f.concat) << f.tipo;
  }
}

// The default of PrepareIsNullClause is written by its type alone, whatever the dialect.
TEST_F(FragmentsTest, DefaultsOfIsNullAndTheSingleDatabaseForm) {
  Use("SQLSERVER");
  // An integer is written bare, and a boolean as True even on SQL Server, where PrepareBoolean
  // gives 1 or 0. A double or no default leaves nothing after the comma.
  EXPECT_EQ(ado_->PrepareIsNullClause("f", SqlValue::Integer(-5)), "ISNULL(f, -5)");
  EXPECT_EQ(ado_->PrepareIsNullClause("f", SqlValue::Boolean(true)), "ISNULL(f, True)");
  EXPECT_EQ(ado_->PrepareIsNullClause("f", SqlValue::Double(1.5)), "ISNULL(f, )");
  EXPECT_EQ(ado_->PrepareIsNullClause("f"), "ISNULL(f, )");
  EXPECT_EQ(ado_->PrepareBoolean(false), "0");
  // With DbUnico=Y, SQL Server drops the database qualifier and gives the bare table name.
  Use("SQLSERVER", true);
  EXPECT_EQ(ado_->PrepareTable("KVBD2004TAB", "T149Nazioni"), "T149Nazioni");
  Use("POSTGRESQL");
  EXPECT_EQ(ado_->PrepareBoolean(false), "False");
  Use("SQLITE");
  // The date is read day first, so 07/02/2024 is 7 February. A date with no time gets 00:00:00.
  EXPECT_EQ(ado_->PrepareDate("07/02/2024"), "'2024-02-07 00:00:00'");
}

// GetDbName uppercases the word after FROM only when a blank follows it. A lowercase from, or a
// name at the very end of the text, gives "".
TEST(ClsAccessoAdoHelpers, GetDbNameAndDate2String) {
  struct Case {
    const char* query;
    const char* name;
  } cases[] = {{"SELECT * FROM t149Nazioni WHERE x = 1", "T149NAZIONI"},
               {"SELECT * FROM T149Nazioni", ""},  // no blank after the name
               {"SELECT * from T149Nazioni WHERE", ""},
               {"SELECT 1", ""}};
  for (const Case& c : cases) EXPECT_EQ(ClsAccessoAdo::GetDbName(c.query), c.name) << c.query;
  platform::DateTime d;
  d.year = 2023, d.month = 5, d.day = 1;
  // Day and month are zero-padded to two digits, in the order dd/mm/yyyy.
  EXPECT_EQ(ClsAccessoAdo::Date2String(d), "01/05/2023");
  // A default-built DateTime prints as 30/12/1899, the same year NullDate reports in the queries
  // tests.
  EXPECT_EQ(ClsAccessoAdo::Date2String(platform::DateTime{}), "30/12/1899");
}

// Builds a recordset of an integer identifier and a Checkbox boolean, with every row starting
// unchecked.
Recordset Anagraphics(const std::vector<int>& ids) {
  Recordset rs;
  rs.AddField(FieldInfo{"PK_NumIdAna", platform::db::kAdInteger, 4, 10, 0, 0});
  rs.AddField(FieldInfo{"Checkbox", platform::db::kAdBoolean, 2, 0, 0, 0});
  for (int id : ids) rs.AddRow({SqlValue::Integer(id), SqlValue::Boolean(false)});
  return rs;
}

// Reads the first column of each row by index, so the recordset's cursor is neither used nor
// moved.
std::vector<int64_t> Ids(const Recordset& rs) {
  std::vector<int64_t> out;
  for (size_t r = 0; r < rs.RecordCount(); ++r) out.push_back(rs.Row(r)[0].AsInteger());
  return out;
}

// Only a row equal to the one just before it is dropped. The final 1 survives because its
// predecessor is 3.
TEST(ClsAccessoAdoHelpers, RemoveDuplicatesDropsRepeatsOfThePreviousRowOnly) {
  ClsAccessoAdo ado;
  Recordset rs = Anagraphics({1, 1, 2, 2, 2, 3, 1});
  ado.RemoveDuplicates(rs);
  EXPECT_EQ(Ids(rs), (std::vector<int64_t>{1, 2, 3, 1}));
}

// SetChecked matches rows on PK_NumIdAna. The 9 in picked has no match in rs and is ignored, and
// GetChecked returns only rows 2 and 4.
TEST(ClsAccessoAdoHelpers, CheckedRowsMatchedOnTheIdentifier) {
  ClsAccessoAdo ado;
  Recordset rs = Anagraphics({1, 2, 3, 4});
  Recordset picked = Anagraphics({2, 4, 9});
  ASSERT_TRUE(ado.SetChecked(rs, picked));
  std::optional<Recordset> checked = ado.GetChecked(rs);
  ASSERT_TRUE(checked);
  EXPECT_EQ(Ids(*checked), (std::vector<int64_t>{2, 4}));
  ASSERT_TRUE(ado.ClearChecked(rs));
  EXPECT_EQ(ado.GetChecked(rs)->RecordCount(), 0u);
  // A recordset with no Checkbox field makes ClearChecked return false and GetChecked return no
  // value.
  Recordset without;
  without.AddField(FieldInfo{"PK_NumIdAna", platform::db::kAdInteger, 4, 10, 0, 0});
  EXPECT_FALSE(ado.ClearChecked(without));
  EXPECT_FALSE(ado.GetChecked(without).has_value());
}

}  // namespace
}  // namespace qorvan
