// The statement builder's queries, recordsets, counts, joins and updates over
// the record store, on both backends: for each member the statement it
// writes, the rows it gives or changes, and the archive read back by key
// afterwards.  The second archive holds records with the same keys, which
// no statement on the first may see or touch.
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "archive_fixture.h"
#include "framework/archive/builder_procedures.h"
#include "framework/archive/keyed_operations.h"
#include "framework/archive/select_columns.h"
#include "framework/archive/statement_builder.h"
#include "framework/records/area_operations.h"
#include "framework/util/run_context.h"
#include "platform/coding.h"
#include "platform/recordstore/record_store.h"

namespace qorvan::testing {
namespace {

using platform::SqlValue;
using Rows = std::vector<std::vector<std::string>>;

// A value as the tests compare it: texts without their trailing blanks.
std::string Shown(const SqlValue& v) {
  switch (v.type) {
    case SqlValue::Type::kNull: return "NULL";
    case SqlValue::Type::kInteger: return std::to_string(v.i);
    case SqlValue::Type::kDouble: {
      char buf[32];
      // %g keeps the expected rows short, so 10.5 shows as "10.5", 40.5 as "40.5" and 20.0 as
      // "20".
      std::snprintf(buf, sizeof buf, "%g", v.d);
      return buf;
    }
    default: {
      // Text values lose only their trailing blanks, so a stored "ROSSI     " compares as "ROSSI";
      // a text of blanks alone finds no non-blank character (npos) and shows as "".
      const size_t end = v.s.find_last_not_of(' ');
      return end == std::string::npos ? "" : v.s.substr(0, end + 1);
    }
  }
}

// Recordset values go through the SqlValue overload for doubles and texts, so a row read from a
// recordset and the same row from a QueryResult give identical strings.
std::string Shown(const platform::db::Value& v) {
  switch (v.kind()) {
    case platform::db::Value::Kind::kNull: return "NULL";
    case platform::db::Value::Kind::kInteger: return std::to_string(v.AsInteger());
    case platform::db::Value::Kind::kDouble: return Shown(SqlValue::Double(v.AsDouble()));
    default: return Shown(SqlValue::Text(v.ToText()));
  }
}

// Turns each row of a result into its shown strings, keeping row and column order, so a whole
// result can be compared with one Rows literal.
Rows ShownRows(const platform::QueryResult& r) {
  Rows out;
  for (const auto& row : r.rows) {
    std::vector<std::string> shown;
    for (const SqlValue& v : row) shown.push_back(Shown(v));
    out.push_back(shown);
  }
  return out;
}

class SqlHelperRowsTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // Seeding needs the archive the base set up; when the backend was skipped or setup already
    // failed fatally, nothing is written.
    if (IsSkipped() || HasFatalFailure()) return;
    Seed();
  }

  // The full table name comes from the record store at run time, which is why expected statements
  // are built by functions rather than written as constants.
  static std::string T(int16_t t) { return GetRecordStore()->GetTabCompleteName(t); }
  // A column of table t as a statement with a join writes it.
  static std::string Q(int16_t t, const std::string& column) { return T(t) + ".\"" + column + "\""; }

  // Archive 001: four declarations, three movements; archive 002: the same
  // keys with other values.  Whatever a case changed is put back first.
  void Seed() {
    // Archive 002 goes first so that each case starts with 001, the archive the tests work on, as
    // the current one.
    for (const char* archive : {"002", "001"}) {
      SwitchArchive(archive);
      // A delete with no condition empties tables 1 and 4 of the current archive only, so records
      // left by an earlier case are gone before the fixed set is inserted.
      for (int16_t t : {1, 4}) ASSERT_TRUE(SQLHelperDelete(*NewSQLHelper(t), true));
      // Archive 002 gets only records keyed A001, the same keys as in 001, so any statement that
      // leaked across archives would show up as an extra or changed row.
      if (std::string(archive) == "002") {
        ASSERT_EQ(Insert(1, Record1("A001", "ALTRO", 99, 2021, "ARC2")), 0);
        ASSERT_EQ(Insert(4, Record4("A001", "001", "ALTROARC")), 0);
        continue;
      }
      ASSERT_EQ(Insert(1, Record1("A001", "ROSSI", 10.5, 2020, "N1")), 0);
      ASSERT_EQ(Insert(1, Record1("A002", "BIANCHI", 20, 2021, "N2")), 0);
      ASSERT_EQ(Insert(1, Record1("A003", "ROSSI", 30, 2021, "N3")), 0);
      ASSERT_EQ(Insert(1, Record1("A004", "VERDI", 5, 2020, "")), 0);
      ASSERT_EQ(Insert(4, Record4("A001", "001", "UNO")), 0);
      ASSERT_EQ(Insert(4, Record4("A001", "002", "DUE")), 0);
      ASSERT_EQ(Insert(4, Record4("A003", "001", "TRE")), 0);
    }
  }

  // The record of table 1 read by key (1-based) through the record area; ""
  // when the key finds none.
  std::string ReadByKey(int key_number, const std::string& key) {
    // Reads go through table 1 of the record area; ReadEqual returns 0 when the key is found, and
    // the tests compare GetValue(1) with the images Record1 builds.
    SetCurrentTable(1);
    std::string position, key_out;
    return ReadEqual(position, key_number, key, key_out) == 0 ? GetValue(1) : "";
  }
};

// ---- Queries, counts and recordsets ------------------------------------------------------------

// Builds a builder for a case; `columns` is its column list, ready for use.
using Build = std::function<std::unique_ptr<ClsSQLHelper>(ClsSelectColumns& columns)>;

// One query case: its label for the trace, a builder factory, the statement it must write and the
// rows it must give, each value as Shown prints it.
struct QueryCase {
  const char* what;
  Build build;
  std::function<std::string()> statement;
  Rows rows;
};

TEST_P(SqlHelperRowsTest, QueriesCountsAndRecordsetsGiveTheMatchingRowsInTheOrderAsked) {
  // Every case runs on the seeded archive 001: A001 ROSSI 10.5 2020, A002 BIANCHI 20 2021, A003
  // ROSSI 30 2021, A004 VERDI 5 2020, with movements A001/001 UNO, A001/002 DUE and A003/001 TRE.
  const QueryCase cases[] = {
      {"columns, a condition and an order",
       [](ClsSelectColumns& c) {
         c.AddColumn(1, 1);
         c.AddColumn(1, 2);
         // The archive-number condition is never added by the case; the builder appends it after
         // the case's own conditions, which it wraps in parentheses.
         auto h = NewSQLHelper(1, false, 0, &c);
         h->AddConfCampoValore("", 4, 0, SqlValue::Integer(2021));
         h->AddOrderBy(1);
         return h;
       },
       [] {
         return "SELECT \"Codice\", \"Nome\" FROM " + T(1) +
                " WHERE ( \"Anno\" = ? ) AND \"Sys_NumArc\" = ? ORDER BY \"Codice\" ASC";
       },
       {{"A002", "BIANCHI"}, {"A003", "ROSSI"}}},
      {"distinct, descending",
       [](ClsSelectColumns& c) {
         c.AddColumn(1, 2);
         auto h = NewSQLHelper(1, true, 0, &c);
         // A last argument of 1 asks for DESC; ROSSI appears once although two records hold it,
         // because of DISTINCT.
         h->AddOrderBy(2, 0, "", 1);
         return h;
       },
       [] { return "SELECT DISTINCT \"Nome\" FROM " + T(1) + " WHERE \"Sys_NumArc\" = ? ORDER BY \"Nome\" DESC"; },
       {{"VERDI"}, {"ROSSI"}, {"BIANCHI"}}},
      {"the first rows only",
       [](ClsSelectColumns& c) {
         c.AddColumn(1, 1);
         auto h = NewSQLHelper(1, false, 2, &c);
         // The limit of 2 cuts the descending Importo order 30, 20, 10.5, 5 after A003 and A002.
         h->AddOrderBy(3, 0, "", 1);
         return h;
       },
       [] {
         return "SELECT \"Codice\" FROM " + T(1) + " WHERE \"Sys_NumArc\" = ? ORDER BY \"Importo\" DESC LIMIT 2";
       },
       {{"A003"}, {"A002"}}},
      {"IN, BETWEEN and LIKE with their operators",
       [](ClsSelectColumns& c) {
         c.AddColumn(1, 1);
         auto h = NewSQLHelper(1, false, 0, &c);
         // The three conditions are written without inner brackets, so AND binds first: A004
         // passes through IN, A002 (20, BIANCHI) through BETWEEN and LIKE, while A001 (10.5,
         // ROSSI) fails the LIKE.
         h->AddConfCampoInValori("", 1, {SqlValue::Text("A004"), SqlValue::Text("A009")});
         h->AddConfBetweenValori("OR", 3, SqlValue::Double(6), SqlValue::Double(25));
         h->AddConfLikeValore("AND", 2, "B%");
         h->AddOrderBy(1);
         return h;
       },
       [] {
         return "SELECT \"Codice\" FROM " + T(1) +
                " WHERE ( \"Codice\" IN (?, ?) OR \"Importo\" BETWEEN ? AND ? AND \"Nome\" LIKE ? ESCAPE '\\' ) AND "
                "\"Sys_NumArc\" = ? ORDER BY \"Codice\" ASC";
       },
       {{"A002"}, {"A004"}}},
      {"groups, aggregates, a condition on the groups, an order by alias",
       [](ClsSelectColumns& c) {
         c.AddColumn(1, 2);
         // COUNT over field 0 becomes COUNT(*) with the given alias N; the lower-case "sum" is
         // written as SUM, cast to double and aliased SUM_Importo.
         c.AddCustomColumn("COUNT", 1, 0, "", "N");
         c.AddCustomColumn("sum", 1, 3);
         auto h = NewSQLHelper(1, false, 0, &c);
         h->AddGroupBy(2);
         // The 2 writes ">", so only groups of two or more remain: ROSSI with A001 and A003 gives
         // count 2 and sum 10.5 + 30 = 40.5, while BIANCHI and VERDI have one record each.
         h->AddHaving("", "COUNT", 0, 2, SqlValue::Integer(1));
         h->AddOrderByCustom("SUM_Importo", 1);
         return h;
       },
       [] {
         return "SELECT \"Nome\", COUNT(*) AS \"N\", CAST(SUM(\"Importo\") AS DOUBLE PRECISION) AS \"SUM_Importo\" FROM " +
                T(1) + " WHERE \"Sys_NumArc\" = ? GROUP BY \"Nome\" HAVING COUNT(*) > ? ORDER BY \"SUM_Importo\" DESC";
       },
       {{"ROSSI", "2", "40.5"}}},
      {"an order by the position of a column",
       [](ClsSelectColumns& c) {
         c.AddColumn(1, 1);
         c.AddColumn(1, 4);
         auto h = NewSQLHelper(1, false, 0, &c);
         // Ordering by position 2 (Anno) descending puts the 2021 records before the 2020 ones;
         // the second key orders by Codice within each year.
         h->AddOrderByValue(2, 1);
         h->AddOrderBy(1);
         return h;
       },
       [] {
         return "SELECT \"Codice\", \"Anno\" FROM " + T(1) +
                " WHERE \"Sys_NumArc\" = ? ORDER BY 2 DESC, \"Codice\" ASC";
       },
       {{"A002", "2021"}, {"A003", "2021"}, {"A001", "2020"}, {"A004", "2020"}}},
      {"a join within the current archive",
       [](ClsSelectColumns& c) {
         // The true flag gives the column the alias T001_Codice; once a join is present every
         // column is qualified with its table name.
         c.AddColumn(1, 1, "", true);
         c.AddColumn(4, 3);
         auto h = NewSQLHelper(1, false, 0, &c);
         h->NewJoinStatement(4, 1, 1);
         // Ordering by Descr of table 4 gives DUE, TRE, UNO, so A001 appears before and after
         // A003.
         h->AddOrderBy(3, 4);
         return h;
       },
       [] {
         // The joined table gets its own archive-number condition inside ON, which keeps archive
         // 002's A001 movement ALTROARC out of the rows.
         return "SELECT " + Q(1, "Codice") + " AS \"T001_Codice\", " + Q(4, "Descr") + " FROM " + T(1) +
                " INNER JOIN " + T(4) + " ON " + Q(4, "ChiavePadre") + " = " + Q(1, "Codice") + " AND " +
                Q(4, "Sys_NumArc") + " = ? WHERE " + Q(1, "Sys_NumArc") + " = ? ORDER BY " + Q(4, "Descr") + " ASC";
       },
       {{"A001", "DUE"}, {"A003", "TRE"}, {"A001", "UNO"}}},
      {"a left join with a further condition of its own",
       [](ClsSelectColumns& c) {
         c.AddColumn(1, 1);
         c.AddColumn(4, 3);
         auto h = NewSQLHelper(1, false, 0, &c);
         // The trailing 1 makes the join a LEFT JOIN, and the further condition on Prog is placed
         // in ON, not WHERE, so parents without a movement 002 still appear with NULL for Descr.
         h->NewJoinStatement(4, 1, 1, "", "", 0, 1);
         h->AddJoinOtherCondition("AND", 2, 0, SqlValue::Text("002"), "", 4);
         h->AddOrderBy(1);
         return h;
       },
       [] {
         return "SELECT " + Q(1, "Codice") + ", " + Q(4, "Descr") + " FROM " + T(1) + " LEFT JOIN " + T(4) + " ON " +
                Q(4, "ChiavePadre") + " = " + Q(1, "Codice") + " AND " + Q(4, "Sys_NumArc") + " = ? AND " +
                Q(4, "Prog") + " = ? WHERE " + Q(1, "Sys_NumArc") + " = ? ORDER BY " + Q(1, "Codice") + " ASC";
       },
       {{"A001", "DUE"}, {"A002", "NULL"}, {"A003", "NULL"}, {"A004", "NULL"}}},
      {"a cross join tied by a condition between the tables",
       [](ClsSelectColumns& c) {
         c.AddColumn(1, 1);
         c.AddColumn(4, 2);
         auto h = NewSQLHelper(1, false, 0, &c);
         // A cross join is written as an INNER JOIN whose ON holds only the archive number; the
         // tie between the tables comes from the field-to-field condition that follows, placed in
         // WHERE.
         h->AddCrossJoin(4);
         h->AddConfCampoCampo("", 1, 0, 1, "", "", 1, 4);
         h->AddConfCampoValore("AND", 1, 0, SqlValue::Text("A001"));
         h->AddOrderBy(2, 4);
         return h;
       },
       [] {
         return "SELECT " + Q(1, "Codice") + ", " + Q(4, "Prog") + " FROM " + T(1) + " INNER JOIN " + T(4) + " ON " +
                Q(4, "Sys_NumArc") + " = ? WHERE ( " + Q(1, "Codice") + " = " + Q(4, "ChiavePadre") + " AND " +
                Q(1, "Codice") + " = ? ) AND " + Q(1, "Sys_NumArc") + " = ? ORDER BY " + Q(4, "Prog") + " ASC";
       },
       {{"A001", "001"}, {"A001", "002"}}},
      {"a join on two field pairs",
       [](ClsSelectColumns& c) {
         c.AddColumn(4, 3);
         auto h = NewSQLHelper(4, false, 0, &c);
         h->AddConfCampoValore("", 2, 0, SqlValue::Text("001"));
         // Both field pairs given here are the same, so the ON clause repeats one comparison; with
         // Prog = 001 the rows are TRE (A003) and UNO (A001), ordered by Descr.
         h->NewJoinStatement_3(1, {1, 1}, {1, 1});
         h->AddOrderBy(3);
         return h;
       },
       [] {
         return "SELECT " + Q(4, "Descr") + " FROM " + T(4) + " INNER JOIN " + T(1) + " ON " + Q(1, "Codice") +
                " = " + Q(4, "ChiavePadre") + " AND " + Q(1, "Codice") + " = " + Q(4, "ChiavePadre") + " AND " +
                Q(1, "Sys_NumArc") + " = ? WHERE ( " + Q(4, "Prog") + " = ? ) AND " + Q(4, "Sys_NumArc") +
                " = ? ORDER BY " + Q(4, "Descr") + " ASC";
       },
       {{"TRE"}, {"UNO"}}},
      {"a join on a comparison",
       [](ClsSelectColumns& c) {
         c.AddColumn(1, 1);
         c.AddColumn(4, 1);
         auto h = NewSQLHelper(1, false, 0, &c);
         h->AddConfCampoValore("", 1, 0, SqlValue::Text("A002"));
         // The first value 0 writes "<": for Codice A002 both A001 movements have ChiavePadre
         // below it, while A003 does not, hence two identical rows.
         h->NewJoinStatement_7(4, {{0, 1, 4, 1}});
         return h;
       },
       [] {
         return "SELECT " + Q(1, "Codice") + ", " + Q(4, "ChiavePadre") + " FROM " + T(1) + " INNER JOIN " + T(4) +
                " ON " + Q(4, "ChiavePadre") + " < " + Q(1, "Codice") + " AND " + Q(4, "Sys_NumArc") + " = ? WHERE ( " +
                Q(1, "Codice") + " = ? ) AND " + Q(1, "Sys_NumArc") + " = ?";
       },
       {{"A002", "A001"}, {"A002", "A001"}}},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Query, count and recordset each get a fresh column list and builder, so nothing one run sets
    // on a builder carries into the next.
    ClsSelectColumns columns;
    ASSERT_TRUE(columns.InitProperties(GetRecordStore()));
    auto query = c.build(columns);
    platform::QueryResult result;
    ASSERT_TRUE(SQLHelperQuery(*query, true, result)) << (TakeBoxes().empty() ? "" : boxes_.front());
    // The statement text is checked after the run, read back from the builder that executed it,
    // with every value left as a placeholder.
    EXPECT_EQ(query->SQLHelperObject()->CreateSQL(), c.statement());
    EXPECT_EQ(ShownRows(result), c.rows);

    ClsSelectColumns count_columns;
    count_columns.InitProperties(GetRecordStore());
    auto count = c.build(count_columns);
    // The count must equal the number of rows the query gave, including the DISTINCT, LIMIT and
    // GROUP BY cases.
    EXPECT_EQ(SQLHelperCount(*count, true), static_cast<int64_t>(c.rows.size()));

    ClsSelectColumns set_columns;
    set_columns.InitProperties(GetRecordStore());
    auto set = c.build(set_columns);
    platform::db::Recordset rs;
    ASSERT_TRUE(SQLHelperRecordset(*set, true, rs));
    ASSERT_EQ(rs.RecordCount(), c.rows.size());
    // The recordset must have as many fields as the query result has columns, and each cell must
    // show the same string as the expected row.
    EXPECT_EQ(rs.FieldCount(), static_cast<int>(result.columns.size()));
    for (size_t row = 0; !rs.Eof(); rs.MoveNext(), ++row)
      for (int f = 0; f < rs.FieldCount(); ++f) EXPECT_EQ(Shown(rs.Row(row)[static_cast<size_t>(f)]), c.rows[row][static_cast<size_t>(f)]);
    // Across all three runs of the case no message box may have been raised.
    EXPECT_TRUE(TakeBoxes().empty());
  }
}

// Without a column list the builder selects whole stored rows; column positions are looked up by
// name, since their order is not fixed here.
TEST_P(SqlHelperRowsTest, AQueryWithoutColumnsGivesWholeStoredRecords) {
  auto h = NewSQLHelper(1);
  h->AddConfCampoValore("", 1, 0, SqlValue::Text("A002"));
  platform::QueryResult result;
  ASSERT_TRUE(SQLHelperQuery(*h, true, result));
  ASSERT_EQ(result.rows.size(), 1u);
  const std::vector<std::string>& cols = result.columns;
  const auto image = std::find(cols.begin(), cols.end(), "image");
  const auto name = std::find(cols.begin(), cols.end(), "Nome");
  ASSERT_NE(image, cols.end());
  ASSERT_NE(name, cols.end());
  // The stored image of A002 must equal the text Record1 builds, alongside the separate SQL column
  // Nome.
  EXPECT_EQ(result.rows[0][static_cast<size_t>(image - cols.begin())].s, Record1("A002", "BIANCHI", 20, 2021, "N2"));
  EXPECT_EQ(Shown(result.rows[0][static_cast<size_t>(name - cols.begin())]), "BIANCHI");
}

// ---- Updates ---------------------------------------------------------------------------------------

// An update that cannot be done whole changes nothing and says why.
TEST_P(SqlHelperRowsTest, ARefusedUpdateChangesNoRecordAndSaysWhy) {
  // The images Seed wrote into archive 001, compared after each refused case to prove it changed
  // nothing.
  const std::vector<std::string> seeded = {Record1("A001", "ROSSI", 10.5, 2020, "N1"),
                                           Record1("A002", "BIANCHI", 20, 2021, "N2"),
                                           Record1("A003", "ROSSI", 30, 2021, "N3"),
                                           Record1("A004", "VERDI", 5, 2020, "")};
  struct Case {
    const char* what;
    std::function<void(ClsSelectColumns&)> columns;
    const char* where_code;  // nullptr: the records of 2021
    const char* words;
  } cases[] = {
      {"a key made a duplicate of another record's",
       [](ClsSelectColumns& c) { c.AddUpdateColumn(1, 1, SqlValue::Text("A001")); }, "A004", "(stato 5)"},
      {"two records given one unique key", [](ClsSelectColumns& c) { c.AddUpdateColumn(1, 1, SqlValue::Text("B000")); },
       nullptr, "(stato 5)"},
      {"a text longer than its field",
       [](ClsSelectColumns& c) { c.AddUpdateColumn(1, 5, SqlValue::Text("UNDICI CAR.")); }, "A001",
       "Valore troppo lungo per il campo Note"},
      {"a text for a number", [](ClsSelectColumns& c) { c.AddUpdateColumn(1, 4, SqlValue::Text("2030")); }, "A001",
       "Valore non ammesso per il campo intero Anno"},
      {"a number beyond its field", [](ClsSelectColumns& c) { c.AddUpdateColumn(1, 4, SqlValue::Integer(40000)); },
       "A001", "Valore non ammesso per il campo intero Anno"},
      {"the archive number", [](ClsSelectColumns& c) { c.AddUpdateColumn(1, 0, SqlValue::Text("002"), "Sys_NumArc"); },
       "A001", "Colonna non aggiornabile: Sys_NumArc"},
      {"no column to change", [](ClsSelectColumns&) {}, "A001", "Aggiornamento senza colonne da aggiornare"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClsSelectColumns columns;
    ASSERT_TRUE(columns.InitProperties(GetRecordStore()));
    c.columns(columns);
    auto h = NewSQLHelper(1, false, 0, &columns);
    if (c.where_code) h->AddConfCampoValore("", 1, 0, SqlValue::Text(c.where_code));
    else h->AddConfCampoValore("", 4, 0, SqlValue::Integer(2021));
    EXPECT_FALSE(SQLHelperUpdate(*h, true));
    const std::vector<std::string> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // rfind at position 0 tests that the message starts with the error code, table number and
    // member name, followed by CRLF.
    EXPECT_EQ(boxes[0].rfind("90016|1|SQLHelper_Update|\r\n", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find(c.words), std::string::npos) << boxes[0];
    // Each seeded record is read back through key 1 by its first four characters, its Codice, and
    // must be unchanged.
    for (const std::string& record : seeded) EXPECT_EQ(ReadByKey(1, record.substr(0, 4)), record);
  }
}

// Each change read back by every path: by key through the record area, and by
// the SQL columns the next statement compares.
TEST_P(SqlHelperRowsTest, AnUpdatedRecordIsFoundByItsNewKeysAndColumns) {
  // A null where_code gives the update no condition, so it reaches every record of the current
  // archive.
  auto update = [](std::function<void(ClsSelectColumns&)> set, const char* where_code) {
    ClsSelectColumns columns;
    columns.InitProperties(GetRecordStore());
    set(columns);
    auto h = NewSQLHelper(1, false, 0, &columns);
    if (where_code) h->AddConfCampoValore("", 1, 0, SqlValue::Text(where_code));
    return SQLHelperUpdate(*h, true);
  };
  // Counts records of archive 001 through SQL with one equality on the given field, seeing the SQL
  // columns rather than the key.
  auto count_where = [](int16_t field, const SqlValue& value) {
    auto h = NewSQLHelper(1);
    h->AddConfCampoValore("", field, 0, value);
    return SQLHelperCount(*h, true);
  };
  // A key with duplicates, compared upper-cased: the new name finds its record.
  ASSERT_TRUE(update([](ClsSelectColumns& c) { c.AddUpdateColumn(1, 2, SqlValue::Text("zeta")); }, "A001"));
  // The record area finds the renamed record by the upper-cased, ten-character key "ZETA      ",
  // and ROSSI through key 2 now leads only to A003.
  EXPECT_EQ(ReadByKey(2, "ZETA      ").substr(0, 4), "A001");
  EXPECT_EQ(ReadByKey(2, "ROSSI     ").substr(0, 4), "A003");
  // In SQL the column matches the lower-case text as it was written, padded to ten characters.
  EXPECT_EQ(count_where(2, SqlValue::Text("zeta      ")), 1);
  // The unique key: the old code finds nothing, the new one the record.
  ASSERT_TRUE(update([](ClsSelectColumns& c) { c.AddUpdateColumn(1, 1, SqlValue::Text("A009")); }, "A004"));
  EXPECT_EQ(ReadByKey(1, "A004"), "");
  EXPECT_EQ(ReadByKey(1, "A009"), Record1("A009", "VERDI", 5, 2020, ""));
  // After the change of its unique key, A004 is gone from the list of codes and A009 takes its
  // place in order.
  EXPECT_EQ(Codes(1), (std::vector<std::string>{"A001", "A002", "A003", "A009"}));
  // Numbers in the image as the record area keeps them.
  ASSERT_TRUE(update(
      [](ClsSelectColumns& c) {
        c.AddUpdateColumn(1, 3, SqlValue::Double(7.25));
        c.AddUpdateColumn(1, 4, SqlValue::Integer(2030));
      },
      "A002"));
  // The double and the integer appear in the image exactly as Record1 formats them, and the SQL
  // column Anno matches 2030 for this record only.
  EXPECT_EQ(ReadByKey(1, "A002"), Record1("A002", "BIANCHI", 7.25, 2030, "N2"));
  EXPECT_EQ(count_where(4, SqlValue::Integer(2030)), 1);
  // A copy of another field, and the whole archive: the other archive keeps its own.
  ASSERT_TRUE(update([](ClsSelectColumns& c) { c.AddUpdateColumnFromColumn(1, 5, 2); }, "A003"));
  EXPECT_EQ(ReadByKey(1, "A003"), Record1("A003", "ROSSI", 30, 2021, "ROSSI"));
  ASSERT_TRUE(update([](ClsSelectColumns& c) { c.AddUpdateColumn(1, 5, SqlValue::Text("TUTTI")); }, nullptr));
  // The unconditioned update set Note on all four records of archive 001.
  EXPECT_EQ(count_where(5, SqlValue::Text("TUTTI     ")), 4);
  // The A001 record of archive 002 still holds its seeded values after the update that reached all
  // of archive 001.
  SwitchArchive("002");
  EXPECT_EQ(ReadByKey(1, "A001"), Record1("A001", "ALTRO", 99, 2021, "ARC2"));
  EXPECT_TRUE(TakeBoxes().empty());
}

// Inside the caller's transaction a refused update takes back its own changes
// only; the caller's transaction goes on and decides for the rest.
TEST_P(SqlHelperRowsTest, AnUpdateInsideTheCallersTransactionIsUndoneAlone) {
  auto set_codes = [](const char* to) {
    ClsSelectColumns columns;
    columns.InitProperties(GetRecordStore());
    columns.AddUpdateColumn(1, 1, SqlValue::Text(to));
    auto h = NewSQLHelper(1, false, 0, &columns);
    h->AddConfCampoValore("", 4, 0, SqlValue::Integer(2021));
    // Unlike the other cases, false is passed as the second argument here, while the caller's
    // transaction is open.
    return SQLHelperUpdate(*h, false);
  };
  ASSERT_EQ(BeginTransaction(), 0);
  ASSERT_EQ(Insert(1, Record1("A005", "NERI", 1, 2022, "")), 0);
  // The collision on B000 makes this update fail, yet the insert of A005 made earlier in the same
  // transaction survives the commit.
  EXPECT_FALSE(set_codes("B000"));
  ASSERT_EQ(EndTransaction(), 0);
  EXPECT_EQ(Codes(1), (std::vector<std::string>{"A001", "A002", "A003", "A004", "A005"}));

  ClsSelectColumns columns;
  columns.InitProperties(GetRecordStore());
  columns.AddUpdateColumn(1, 5, SqlValue::Text("ANNULLATA"));
  ASSERT_EQ(BeginTransaction(), 0);
  // Even with true, this update runs while the caller's transaction is open, and the abort below
  // takes back its change to all four records.
  EXPECT_TRUE(SQLHelperUpdate(*NewSQLHelper(1, false, 0, &columns), true));
  ASSERT_EQ(AbortTransaction(), 0);
  EXPECT_EQ(ReadByKey(1, "A001"), Record1("A001", "ROSSI", 10.5, 2020, "N1"));
  EXPECT_TRUE(TakeBoxes().empty());
}

// A record another holder keeps locked stops the update as the keyed write
// would stop (84), and nothing is changed.
TEST_P(SqlHelperRowsTest, ARecordLockedByAnotherHolderStopsTheWholeUpdate) {
  platform::RecordStore& store = *GetRecordStore();
  // A second record store on the same database and archive, with another user number and process
  // id, so its lock counts as another holder's.
  auto other = platform::CreateRecordStore();
  other->SetPartialNameDB(store.PartialNameDB());
  other->SetSys_NumArc("001");
  other->SetSys_UserNumber(8);
  other->SetSys_ProcessId(static_cast<int32_t>(getpid()) + 1);
  other->SetPathProgramma(store.PathProgramma());
  ASSERT_EQ(other->Initialize("D:\\QORVAN", "CER", "QVD"), 0) << other->TextERRORSQL();
  // Position block of kPosBlockSize blanks used by the open call and the keyed read.
  std::string blk(platform::kPosBlockSize, ' ');
  ASSERT_EQ(other->MyBtrCall_OpenExt(1, 0, blk), 0) << other->TextERRORSQL();
  std::string data(kLen1, '\0'), key = "A003";
  int32_t len = kLen1;
  // Reading A003 with the lock bias added to GetEqual leaves that record locked by the other
  // store.
  ASSERT_EQ(other->MyBtrCall_GetEqual(platform::kOpGetEqual + platform::kLockBias, blk, data, len, key, 4, 0), 0);

  ClsSelectColumns columns;
  columns.InitProperties(GetRecordStore());
  columns.AddUpdateColumn(1, 5, SqlValue::Text("BLOCCATA"));
  auto h = NewSQLHelper(1, false, 0, &columns);
  // The update has no condition, so it reaches A003 and stops with status 84; A001, checked below,
  // must keep its note as well.
  EXPECT_FALSE(SQLHelperUpdate(*h, true));
  const std::vector<std::string> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("(stato 84)"), std::string::npos) << boxes[0];
  EXPECT_EQ(ReadByKey(1, "A001"), Record1("A001", "ROSSI", 10.5, 2020, "N1"));
  other->Dispose();
}

// ---- Refusals ----------------------------------------------------------------------------------------

TEST_P(SqlHelperRowsTest, MembersThatWouldReachTooMuchAreRefusedAndRunNothing) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<ClsSQLHelper>(ClsSelectColumns&)> build;
    // Which member runs the built statement: query, delete or update.
    enum { kQuery, kDelete, kUpdate } run;
    const char* words;
  } cases[] = {
      {"a join of a table that has no file", [](ClsSelectColumns&) {
         auto h = NewSQLHelper(1);
         // Table 99 has no file, so the join is refused before anything runs.
         h->NewJoinStatement(99, 1, 1);
         return h;
       }, Case::kQuery, "Tabella non ammessa"},
      {"the same table joined twice", [](ClsSelectColumns&) {
         auto h = NewSQLHelper(1);
         h->NewJoinStatement(4, 1, 1);
         h->NewJoinStatement(4, 1, 1);
         return h;
       }, Case::kQuery, "due volte"},
      {"a function that is not an aggregate", [](ClsSelectColumns& c) {
         c.AddCustomColumn("pg_sleep", 1, 3);
         return NewSQLHelper(1, false, 0, &c);
       }, Case::kQuery, "Funzione non ammessa"},
      {"an alias that is not a plain name", [](ClsSelectColumns& c) {
         // The alias holds a quote and more text, and must be refused rather than written into the
         // statement.
         c.AddCustomColumn("COUNT", 1, 0, "", "n\" FROM x --");
         return NewSQLHelper(1, false, 0, &c);
       }, Case::kQuery, "Alias di colonna non ammesso"},
      {"a condition on groups without groups", [](ClsSelectColumns&) {
         auto h = NewSQLHelper(1);
         h->AddHaving("", "COUNT", 0, 2, SqlValue::Integer(0));
         return h;
       }, Case::kQuery, "senza raggruppamento"},
      {"an order by a position beyond the columns", [](ClsSelectColumns& c) {
         c.AddColumn(1, 1);
         auto h = NewSQLHelper(1, false, 0, &c);
         // Position 2 is refused because the list holds only one column.
         h->AddOrderByValue(2);
         return h;
       }, Case::kQuery, "Posizione di ordinamento"},
      {"a delete over a join", [](ClsSelectColumns&) {
         auto h = NewSQLHelper(1);
         h->NewJoinStatement(4, 1, 1);
         return h;
       }, Case::kDelete, "Join non ammessa in una cancellazione"},
      {"an update over a join", [](ClsSelectColumns& c) {
         c.AddUpdateColumn(1, 5, SqlValue::Text("X"));
         auto h = NewSQLHelper(1, false, 0, &c);
         h->NewJoinStatement(4, 1, 1);
         return h;
       }, Case::kUpdate, "Join non ammessa in un aggiornamento"},
      {"an update of the first rows only", [](ClsSelectColumns& c) {
         c.AddUpdateColumn(1, 5, SqlValue::Text("X"));
         // A row limit of 1 is refused for an update.
         return NewSQLHelper(1, false, 1, &c);
       }, Case::kUpdate, "Limite di righe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClsSelectColumns columns;
    columns.InitProperties(GetRecordStore());
    auto h = c.build(columns);
    platform::QueryResult rows;
    const bool ran = c.run == Case::kQuery    ? SQLHelperQuery(*h, true, rows)
                     : c.run == Case::kDelete ? SQLHelperDelete(*h, true)
                                              : SQLHelperUpdate(*h, true);
    EXPECT_FALSE(ran);
    const std::vector<std::string> boxes = TakeBoxes();
    ASSERT_FALSE(boxes.empty());
    // The last box raised is the one that must name the reason.
    EXPECT_NE(boxes.back().find(c.words), std::string::npos) << boxes.back();
    // After each refusal the four codes and the A001 image must be exactly as seeded.
    EXPECT_EQ(Codes(1), (std::vector<std::string>{"A001", "A002", "A003", "A004"}));
    EXPECT_EQ(ReadByKey(1, "A001"), Record1("A001", "ROSSI", 10.5, 2020, "N1"));
  }
}

// Every test of the suite runs once on SQLite and once on PostgreSQL, and each instance is named
// by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, SqlHelperRowsTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace qorvan::testing
