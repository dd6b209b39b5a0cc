// The statement builder over the record store: conditions from a key, the
// first-condition rule and the automatic archive-number and history
// conditions as they stand in the statement text, delete and count by key
// prefix within the current archive only, keys holding quotes, refusals.
#include <optional>

#include "archive_fixture.h"
#include "framework/archive/keyed_operations.h"
#include "framework/archive/builder_procedures.h"
#include "framework/archive/select_columns.h"
#include "framework/archive/statement_builder.h"
#include "platform/recordstore/record_store.h"

namespace qorvan::testing {
namespace {

using platform::SqlValue;

class SqlHelperTest : public ArchiveTest {
 protected:
  static std::string Table(int16_t t) { return GetRecordStore()->GetTabCompleteName(t); }
  // Texts of the values the builder bound to its placeholders, in order, including the archive
  // number appended after the case's own values.
  static std::vector<std::string> Texts(const platform::SqlBuilder& b) {
    std::vector<std::string> out;
    for (const SqlValue& v : b.BoundValues()) out.push_back(v.s);
    return out;
  }
  // Inserts a movement of table 4 for each parent and Prog pair, each with the description "x".
  void Put4(const std::vector<std::pair<std::string, std::string>>& keys) {
    for (const auto& [parent, prog] : keys) ASSERT_EQ(Insert(4, Record4(parent, prog, "x")), 0) << parent << prog;
  }
};

TEST_P(SqlHelperTest, DeleteByKeyPrefixStaysInTheCurrentArchive) {
  Put4({{"A001", "001"}, {"A001", "002"}, {"A002", "001"}});
  SwitchArchive("002");
  Put4({{"A001", "001"}});
  SwitchArchive("001");

  // Four characters fill ChiavePadre exactly, so only A001's two movements in archive 001 are
  // counted, not the one in 002.
  auto count = SQLHelperFromKey(4, "A001", 1, true, false, 0, "True");
  EXPECT_EQ(SQLHelperCount(*count, true), 2);

  auto helper = SQLHelperFromKey(4, "A001", 1, true, false, 0, "True");
  EXPECT_TRUE(helper->bolSys_NumArc());
  EXPECT_TRUE(SQLHelperDelete(*helper, true));
  // The key ends on a segment boundary, so Prog gets no condition; contrast "A0", whose remaining
  // segment still gets LIKE "%".
  EXPECT_EQ(helper->SQLHelperObject()->CreateSQL(),
            "DELETE FROM " + Table(4) + " WHERE ( \"ChiavePadre\" = ? ) AND \"Sys_NumArc\" = ?");
  EXPECT_EQ(Texts(*helper->SQLHelperObject()), (std::vector<std::string>{"A001", "001"}));
  // Codes(4, 7) lists the seven-character keys, ChiavePadre followed by Prog; only A002001 is left
  // in 001.
  EXPECT_EQ(Codes(4, 7), std::vector<std::string>{"A002001"});
  SwitchArchive("002");
  EXPECT_EQ(Codes(4, 7), std::vector<std::string>{"A001001"});
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(SqlHelperTest, ConditionsFromTheKeySegments) {
  struct Case {
    const char* key;
    bool partial;
    std::string where;
    std::vector<std::string> values;
  } cases[] = {
      // The first segment filled, half of the second: a LIKE prefix there.
      {"A0010", true, "( \"ChiavePadre\" = ? AND \"Prog\" LIKE ? ESCAPE '\\' ) AND \"Sys_NumArc\" = ?", {"A001", "0%", "001"}},
      // A blank segment becomes its blanks followed by "%".
      {"A001   ", true, "( \"ChiavePadre\" = ? AND \"Prog\" LIKE ? ESCAPE '\\' ) AND \"Sys_NumArc\" = ?", {"A001", "   %", "001"}},
      // Never a LIKE on ChiavePadre; the walk goes on to the last segment.
      {"A0", true, "( \"ChiavePadre\" = ? AND \"Prog\" LIKE ? ESCAPE '\\' ) AND \"Sys_NumArc\" = ?", {"A0", "%", "001"}},
      {"A0010", false, "( \"ChiavePadre\" = ? AND \"Prog\" = ? ) AND \"Sys_NumArc\" = ?", {"A001", "0", "001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Each case builds from key 1 of table 4 with automatic conditions on.
    auto helper = SQLHelperFromKey(4, c.key, 1, c.partial, false, 0, "True");
    EXPECT_EQ(helper->CreateSQL(), "SELECT * FROM " + Table(4) + " WHERE " + c.where);
    EXPECT_EQ(Texts(*helper->SQLHelperObject()), c.values);
  }
  // With "False" no archive-number condition is written; the true argument adds an order on the
  // key's field, and 1 makes it DESC.
  auto ordered = SQLHelperFromKey(4, "A001", 1, false, true, 1, "False");
  EXPECT_EQ(ordered->CreateSQL(), "SELECT * FROM " + Table(4) + " WHERE \"ChiavePadre\" = ? ORDER BY \"ChiavePadre\" DESC");
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(SqlHelperTest, FirstConditionRuleAndAutomaticConditions) {
  auto plain = NewSQLHelper(2);
  // Table 2 reports no archive number, so no automatic condition is expected for it.
  EXPECT_FALSE(plain->bolSys_NumArc());
  EXPECT_TRUE(plain->AddConfLikeValore("AND", 1, "X%"));  // the operator of a first condition goes
  EXPECT_EQ(plain->CreateSQL(), "SELECT * FROM " + Table(2) + " WHERE \"Codice\" LIKE ? ESCAPE '\\'");

  auto history = NewSQLHelper(5);
  EXPECT_TRUE(history->bolSys_StoricoF24());
  // The operator " and " is accepted before a first condition, so blanks around it and lower case
  // do not cause a refusal.
  EXPECT_TRUE(history->AddConfCampoValore(" and ", 1, 0, SqlValue::Text("H001")));
  EXPECT_TRUE(history->AddConfCampoValore("OR", 1, 0, SqlValue::Text("H002")));
  EXPECT_EQ(history->CreateSQL(), "SELECT * FROM " + Table(5) +
                                      " WHERE ( \"Codice\" = ? OR \"Codice\" = ? ) AND \"Sys_NumArc\" = ? AND "
                                      "\"Sys_Storico\" = ?");
  auto bare = NewSQLHelper(5);
  // With no conditions of its own, the builder puts the archive number inside the parentheses and
  // the history condition after them.
  EXPECT_EQ(bare->CreateSQL(),
            "SELECT * FROM " + Table(5) + " WHERE ( \"Sys_NumArc\" = ? ) AND \"Sys_Storico\" = ?");
  // A second CreateSQL gives the same text, so the automatic conditions are not appended twice.
  EXPECT_EQ(bare->CreateSQL(), bare->SQLHelperObject()->CreateSQL());  // added once

  auto cond = NewSQLHelper(5);
  // The archive and history conditions given to CreateSQLCond go together inside one pair of
  // parentheses.
  EXPECT_EQ(cond->CreateSQLCond(std::string("001"), std::nullopt, std::string("")),
            "SELECT * FROM " + Table(5) + " WHERE ( \"Sys_NumArc\" = ? AND \"Sys_Storico\" = ? )");
  auto only = NewSQLHelper(4);
  EXPECT_EQ(only->CreateSQLCond(std::string("002"), std::nullopt, std::nullopt),
            "SELECT * FROM " + Table(4) + " WHERE ( \"Sys_NumArc\" = ? )");
  // After CreateSQLCond the builder reports its automatic archive condition as off.
  EXPECT_FALSE(only->AutomaticSys_NumArc());
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(SqlHelperTest, AKeyHoldingQuotesDeletesNothingElse) {
  Put4({{"O'01", "001"}, {"O'01", "002"}, {"O'02", "001"}, {"A001", "001"}});
  // The quote is bound as a value: both O'01 movements go, while O'02 and A001 stay.
  auto quote = SQLHelperFromKey(4, "O'01", 1, true, false, 0, "True");
  EXPECT_TRUE(SQLHelperDelete(*quote, true));
  EXPECT_EQ(Codes(4, 7), (std::vector<std::string>{"A001001", "O'02001"}));
  // This text only matches a ChiavePadre equal to it, so no record is found and the delete
  // succeeds having removed none.
  auto hostile = SQLHelperFromKey(4, "' OR '1'='1", 1, false, false, 0, "True");
  EXPECT_TRUE(SQLHelperDelete(*hostile, true));
  EXPECT_EQ(Codes(4, 7), (std::vector<std::string>{"A001001", "O'02001"}));
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(SqlHelperTest, RefusedConditionsRunNothingAndSayWhy) {
  Put4({{"A001", "001"}});
  auto helper = NewSQLHelper(4);
  // Field 99 does not exist; the condition is refused, and the delete that follows fails with one
  // box naming table 4 and SQLHelper_Delete.
  EXPECT_FALSE(helper->AddConfCampoValore("", 99, 0, SqlValue::Text("A001")));  // no such field
  EXPECT_FALSE(SQLHelperDelete(*helper, true));
  std::vector<std::string> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("90016|4|SQLHelper_Delete|\r\n", 0), 0u) << boxes[0];
  EXPECT_EQ(Codes(4, 7), std::vector<std::string>{"A001001"});

  auto bad_op = NewSQLHelper(4);
  EXPECT_TRUE(bad_op->AddConfCampoValore("", 1, 0, SqlValue::Text("A001")));
  // An operator holding more than a connective is refused, and the builder then writes an empty
  // statement.
  EXPECT_FALSE(bad_op->AddConfCampoValore("OR 1=1 OR", 1, 0, SqlValue::Text("A001")));
  EXPECT_EQ(bad_op->CreateSQL(), "");
  // With false the failed delete raises no box, while the query on the same builder with true
  // below raises one naming the refused operator.
  EXPECT_FALSE(SQLHelperDelete(*bad_op, false));
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(Codes(4, 7), std::vector<std::string>{"A001001"});

  // An update that names no column to change, a query of a refused builder.
  auto update = NewSQLHelper(4);
  EXPECT_FALSE(SQLHelperUpdate(*update, true));
  platform::QueryResult rows;
  EXPECT_FALSE(SQLHelperQuery(*bad_op, true, rows));
  EXPECT_TRUE(rows.rows.empty());
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "90016|4|SQLHelper_Update|\r\nAggiornamento senza colonne da aggiornare") << boxes[0];
  EXPECT_EQ(boxes[1].rfind("90016|4|SQLHelper_GetQueryResult|\r\nOperatore non ammesso", 0), 0u) << boxes[1];

  // With the quiet flag set, ShowSQLError adds no box.
  SetQuietFlag(true);
  ShowSQLError(4, "SQLHelper_Delete", "x");
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(SqlHelperTest, SelectedColumnsWithAliases) {
  ClsSelectColumns columns;
  ASSERT_TRUE(columns.InitProperties(GetRecordStore()));
  // The true flag aliases Descr as T004_Descr; field 0 with a name selects the column Prog by that
  // name.
  EXPECT_TRUE(columns.AddColumn(4, 3, "", true));
  EXPECT_TRUE(columns.AddColumn(4, 0, "Prog"));
  auto helper = NewSQLHelper(4, true, 5, &columns);
  EXPECT_TRUE(helper->AddOrderBy(2));
  // Turning the automatic archive number off leaves the statement without a WHERE clause.
  helper->SetAutomaticSys_NumArc(false);
  EXPECT_EQ(helper->CreateSQL(), "SELECT DISTINCT \"Descr\" AS \"T004_Descr\", \"Prog\" FROM " + Table(4) +
                                     " ORDER BY \"Prog\" ASC LIMIT 5");
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlHelperTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace qorvan::testing
