// The record store's statement builder: the object that SQLHelper_GetObject
// returns and the framework's clsSQLHelper drives.  It collects conditions on
// one archive table and the tables joined to it and writes one statement
// whose values are all "?" placeholders; the values stay in the builder and
// are bound when the service runs it.  Names from outside never become SQL
// text unchecked: a table must be the builder's own or one joined to it
// (the store tells its columns), a column must be one of that table's real
// columns, an operator may only hold AND / OR / NOT and parentheses, an
// aggregate only COUNT, SUM, MIN, MAX or AVG, an alias only letters, digits
// and "_".  A refused call poisons the builder (CreateSQL then answers "" and
// the service runs nothing), so a half-built condition can never widen a
// DELETE or an UPDATE.
//
// Statements: SELECT (the selected columns, or every stored column of the
// tables), SELECT COUNT(*) (Count), DELETE (Delete) and UPDATE (Update, with
// the column list's assignments).  A DELETE or UPDATE reaches the main table
// alone: joins, groupings and a row limit are refused there, an order is
// left out.  Columns are written qualified by their table once a table is
// joined.
//
// Comparison codes: 0 "=", 1 "<>", 2 ">", 3 ">=", 4 "<", 5 "<=".
// Order types: 0 ascending, 1 descending.  Join types: 0 inner, 1 left
// outer, 2 right outer.
// Condition values are Windows-1252, converted here to the form the field
// columns hold (UTF-8, NUL as blank); assignment values stay Windows-1252:
// the store writes them into the record image.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qorvan::platform {

// A value bound to a statement.
struct SqlValue {
  enum class Type { kNull, kInteger, kDouble, kText, kBlob };
  Type type = Type::kNull;
  int64_t i = 0;
  double d = 0;
  std::string s;  // text (UTF-8 as stored) or blob bytes

  static SqlValue Null() { return {}; }
  static SqlValue Integer(int64_t v) { SqlValue x; x.type = Type::kInteger; x.i = v; return x; }
  static SqlValue Double(double v) { SqlValue x; x.type = Type::kDouble; x.d = v; return x; }
  static SqlValue Text(std::string v) { SqlValue x; x.type = Type::kText; x.s = std::move(v); return x; }
  static SqlValue Blob(std::string v) { SqlValue x; x.type = Type::kBlob; x.s = std::move(v); return x; }
  bool operator==(const SqlValue& o) const {
    return type == o.type && i == o.i && d == o.d && s == o.s;
  }
};

// The rows of a query: column names as the statement gives them and one
// value per column (texts Windows-1252, images and keys as their bytes).
struct QueryResult {
  std::vector<std::string> columns;
  std::vector<std::vector<SqlValue>> rows;
};

// Column list of a SELECT and assignments of an UPDATE (the service's
// column-list object).  Names are checked when the statement is written.
class SelectColumns {
 public:
  struct Item {
    std::string function;  // "" for a plain column, else an aggregate
    std::string table, column, alias;
  };
  struct Assignment {
    std::string table, column;
    SqlValue value;                       // the new value (Windows-1252 text) ...
    std::string from_table, from_column;  // ... or, when named, another column's
  };
  void AddColumn(const std::string& table, const std::string& column) { items_.push_back({"", table, column, ""}); }
  void AddColumn_3(const std::string& table, const std::string& column, const std::string& alias) {
    items_.push_back({"", table, column, alias});
  }
  // An aggregate of a column (COUNT of "" counts rows).  Without an alias it
  // is named function + "_" + column ("COUNT" alone for rows).
  void AddCustomColumn_2(const std::string& function, const std::string& table, const std::string& column,
                         const std::string& alias) {
    items_.push_back({function, table, column, alias});
  }
  void AddUpdateColumn(const std::string& table, const std::string& column, const SqlValue& value) {
    assignments_.push_back({table, column, value, "", ""});
  }
  void AddUpdateColumnFromColumn(const std::string& table, const std::string& column, const std::string& from_table,
                                 const std::string& from_column) {
    assignments_.push_back({table, column, SqlValue::Null(), from_table, from_column});
  }
  const std::vector<Item>& Items() const { return items_; }
  const std::vector<Assignment>& Assignments() const { return assignments_; }

 private:
  std::vector<Item> items_;
  std::vector<Assignment> assignments_;
};

// A table a statement may name: its complete SQL name, its real columns as
// created, and its archive file.
struct TableShape {
  std::string name;
  std::vector<std::string> columns;
  int file = 0;
};
// The store's answer for a table named in a join: false when no archive file
// of the store has that complete name.
using TableResolver = std::function<bool(const std::string& name, TableShape& shape)>;

enum class StatementKind { kSelect, kCount, kDelete, kUpdate };

class SqlBuilder {
 public:
  // `main`: the main table; `resolver` answers for tables joined later.
  // Made by the record store.
  SqlBuilder(int16_t main_table, TableShape main, bool distinct, int32_t top, const SelectColumns* select,
             TableResolver resolver = {});

  // Each Add... returns false (and poisons the builder) when a name, an
  // operator or a code is refused.  `op` opens the condition ("", "AND",
  // "OR", "NOT", "(", "AND (", ") AND" ...); `closing` follows it (")").
  bool AddConfCampoValore(const std::string& op, const std::string& table, const std::string& column,
                          int16_t comparison, const SqlValue& value);
  bool AddConfCampoValore_2(const std::string& op, const std::string& table, const std::string& column,
                            int16_t comparison, const SqlValue& value, const std::string& closing);
  bool AddConfLikeValore(const std::string& op, const std::string& table, const std::string& column,
                         const std::string& pattern);
  bool AddConfLikeValore_2(const std::string& op, const std::string& table, const std::string& column,
                           const std::string& pattern, const std::string& closing);
  bool AddConfCampoIsNull(const std::string& op, const std::string& table, const std::string& column);
  bool AddConfCampoIsNull_2(const std::string& op, const std::string& table, const std::string& column,
                            const std::string& closing);
  bool AddConfCampoCampo(const std::string& op, const std::string& table1, const std::string& column1,
                         int16_t comparison, const std::string& table2, const std::string& column2);
  bool AddConfCampoCampo_2(const std::string& op, const std::string& table1, const std::string& column1,
                           int16_t comparison, const std::string& table2, const std::string& column2,
                           const std::string& closing);
  bool AddConfBetweenValori(const std::string& op, const std::string& table, const std::string& column,
                            const SqlValue& low, const SqlValue& high);
  bool AddConfBetweenValori_2(const std::string& op, const std::string& table, const std::string& column,
                              const SqlValue& low, const SqlValue& high, const std::string& closing);
  bool AddConfCampoInValori(const std::string& op, const std::string& table, const std::string& column,
                            const std::vector<SqlValue>& values);
  bool AddConfCampoInValori_2(const std::string& op, const std::string& table, const std::string& column,
                              const std::vector<SqlValue>& values, const std::string& closing);

  // Joins.  The joined table must not be in the statement yet; the "previous"
  // tables must be.  _8: on one equality; _3: on equalities of the columns
  // of two lists, pair by pair; _4: on one comparison; _7: on comparisons
  // whose previous tables may differ.
  struct JoinPair {
    std::string previous_table, previous_column;
    int16_t comparison = 0;
    std::string joined_column;
  };
  bool NewJoinStatement_8(int16_t type, const std::string& joined_table, const std::string& previous_table,
                          const std::string& previous_column, const std::string& joined_column);
  bool NewJoinStatement_3(int16_t type, const std::string& joined_table, const std::string& previous_table,
                          const std::vector<std::string>& previous_columns,
                          const std::vector<std::string>& joined_columns);
  bool NewJoinStatement_4(int16_t type, const std::string& joined_table, const std::string& previous_table,
                          const std::string& previous_column, int16_t comparison, const std::string& joined_column);
  bool NewJoinStatement_7(int16_t type, const std::string& joined_table, const std::vector<JoinPair>& pairs);
  // Every row of the table with every row before; a join condition added
  // afterwards makes it an inner join on that condition.
  bool AddCrossJoin(const std::string& joined_table);
  // A further condition of the last join: a column against another column
  // (AddJoinOtherCondition) or against a value (_2).
  bool AddJoinOtherCondition(const std::string& op, const std::string& table1, const std::string& column1,
                             int16_t comparison, const std::string& table2, const std::string& column2);
  bool AddJoinOtherCondition_2(const std::string& op, const std::string& table, const std::string& column,
                               int16_t comparison, const SqlValue& value);

  bool AddOrderBy(const std::string& table, const std::string& column, int16_t type);
  // By the position (1-based) of a column of the select list.
  bool AddOrderByValue(int32_t position, int16_t type);
  // By an alias of the select list.
  bool AddOrderByCustom(const std::string& alias, int16_t type);
  bool AddGroupBy(const std::string& table, const std::string& column);
  // A condition on an aggregate of a column of the groups (COUNT of "" counts
  // the group's rows).
  bool AddHaving(const std::string& op, const std::string& function, const std::string& table,
                 const std::string& column, int16_t comparison, const SqlValue& value,
                 const std::string& closing = "");

  // Poisons the builder for a reason of the caller's (a condition it could
  // not add, without which the statement would reach too much).
  void Refuse(const std::string& why) { Fail(why); }

  // Statement text with "?" placeholders (see the top of this file); "" when
  // the builder is poisoned or the statement cannot be written (LastError).
  std::string CreateSQL();

  bool Count() const { return count_; }
  void SetCount(bool v) { count_ = v; }
  bool Delete() const { return delete_; }
  void SetDelete(bool v) { delete_ = v; }
  bool Update() const { return update_; }
  void SetUpdate(bool v) { update_ = v; }
  StatementKind Kind() const {
    return delete_ ? StatementKind::kDelete
                   : update_ ? StatementKind::kUpdate : count_ ? StatementKind::kCount : StatementKind::kSelect;
  }

  int16_t MainTable() const { return main_table_; }
  const std::string& TableName() const { return tables_.front().name; }
  // The tables of the statement, the main one first.
  const std::vector<TableShape>& Tables() const { return tables_; }
  // Values in placeholder order (valid after CreateSQL).
  const std::vector<SqlValue>& BoundValues() const { return bound_; }
  // For the store's update, valid after CreateSQL of an Update: the rows it
  // reaches, as "SELECT <columns> FROM <main table> WHERE ...", whose values
  // are WhereValues(); and its assignments with the real column names.
  std::string SelectRowsSql(const std::string& columns) const;
  const std::vector<SqlValue>& WhereValues() const { return where_.values; }
  const std::vector<SelectColumns::Assignment>& ResolvedAssignments() const { return assignments_; }

  const std::string& LastError() const { return error_; }
  bool Poisoned() const { return poisoned_; }

 private:
  // Text with column references kept as marks until the statement is
  // written (qualified or not depends on whether a join follows), and the
  // values of its placeholders.
  struct Clause {
    std::string text;
    std::vector<SqlValue> values;
  };
  struct JoinedTable {
    std::string kind;  // "INNER JOIN", "LEFT JOIN", "RIGHT JOIN", "CROSS JOIN"
    size_t table = 0;
    Clause on;
  };

  bool Fail(const std::string& why);
  int FindTable(const std::string& table) const;
  bool Column(const std::string& table, const std::string& column, std::string& marked);
  bool Aggregate(const std::string& function, const std::string& table, const std::string& column,
                 std::string& marked);
  bool Operator(const std::string& op, bool closing, std::string& out);
  bool Comparison(int16_t comparison);
  bool AddCondition(Clause& into, const std::string& op, const std::string& closing, const std::string& left,
                    const std::string& rest, std::vector<SqlValue> values);
  bool ColumnCondition(Clause& into, const std::string& op, const std::string& closing, const std::string& table,
                       const std::string& column, const std::string& rest, std::vector<SqlValue> values);
  bool Join(const std::string& kind, const std::string& joined_table, const std::vector<JoinPair>& pairs);
  bool JoinKind(int16_t type, std::string& kind);
  std::string Render(const std::string& marked) const;
  std::string FromClause(std::vector<SqlValue>& values) const;
  std::string SelectSql(std::vector<SqlValue>& values);
  std::string UpdateSql();
  static SqlValue ColumnValue(const SqlValue& v);

  int16_t main_table_;
  std::vector<TableShape> tables_;
  TableResolver resolver_;
  bool distinct_;
  int32_t top_;
  std::vector<SelectColumns::Item> select_items_;
  std::vector<SelectColumns::Assignment> given_assignments_;
  std::vector<SelectColumns::Assignment> assignments_;
  std::vector<std::string> select_aliases_;
  Clause where_;
  std::vector<JoinedTable> joins_;
  std::vector<std::string> group_;
  Clause having_;
  std::vector<std::string> order_;
  std::vector<SqlValue> bound_;
  bool count_ = false, delete_ = false, update_ = false;
  bool poisoned_ = false;
  std::string error_;
};

}  // namespace qorvan::platform
