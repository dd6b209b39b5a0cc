// The record store's statement builder: the object that SQLHelper_GetObject
// returns and the framework's clsSQLHelper drives.  It collects conditions on
// one archive table and writes one statement whose values are all "?"
// placeholders; the values stay in the builder and are bound when the
// service runs it.  Names from outside never become SQL text unchecked: the
// table name must be the builder's own table, a column must be one of that
// table's real columns, an operator may only hold AND / OR / NOT and
// parentheses.  A refused call poisons the builder (CreateSQL then answers ""
// and the service runs nothing), so a half-built condition can never widen a
// DELETE.
//
// Comparison codes: 0 "=", 1 "<>", 2 ">", 3 ">=", 4 "<", 5 "<=".
// Order types: 0 ascending, 1 descending.
// Text values are Windows-1252, converted here to the form the field columns
// hold (UTF-8, NUL as blank).
#pragma once
#include <cstdint>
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
};

// Column list for a SELECT (the service's column-list object).
class SelectColumns {
 public:
  struct Item {
    std::string table, column, alias;
  };
  void AddColumn(const std::string& table, const std::string& column) { items_.push_back({table, column, ""}); }
  void AddColumn_3(const std::string& table, const std::string& column, const std::string& alias) {
    items_.push_back({table, column, alias});
  }
  const std::vector<Item>& Items() const { return items_; }

 private:
  std::vector<Item> items_;
};

class SqlBuilder {
 public:
  // `table_name`: the complete (quoted) SQL name; `columns`: the table's real
  // columns, spelled as created.  Made by the record store.
  SqlBuilder(int16_t main_table, std::string table_name, std::vector<std::string> columns,
             bool distinct, int32_t top, const SelectColumns* select);

  // Each Add... returns false (and poisons the builder) when a name, an
  // operator or a code is refused.  `op` opens the condition ("", "AND",
  // "OR", "NOT", "(", "AND (", ") AND" ...); `closing` follows it (")").
  bool AddConfCampoValore(const std::string& op, const std::string& table,
                          const std::string& column, int16_t comparison, const SqlValue& value);
  bool AddConfCampoValore_2(const std::string& op, const std::string& table,
                            const std::string& column, int16_t comparison, const SqlValue& value,
                            const std::string& closing);
  bool AddConfLikeValore(const std::string& op, const std::string& table,
                         const std::string& column, const std::string& pattern);
  bool AddConfLikeValore_2(const std::string& op, const std::string& table,
                           const std::string& column, const std::string& pattern,
                           const std::string& closing);
  bool AddConfCampoIsNull(const std::string& op, const std::string& table,
                          const std::string& column);
  bool AddConfCampoIsNull_2(const std::string& op, const std::string& table,
                            const std::string& column, const std::string& closing);
  bool AddConfCampoCampo(const std::string& op, const std::string& table1,
                         const std::string& column1, int16_t comparison,
                         const std::string& table2, const std::string& column2);
  bool AddConfCampoCampo_2(const std::string& op, const std::string& table1,
                           const std::string& column1, int16_t comparison,
                           const std::string& table2, const std::string& column2,
                           const std::string& closing);
  bool AddConfBetweenValori(const std::string& op, const std::string& table,
                            const std::string& column, const SqlValue& low, const SqlValue& high);
  bool AddConfBetweenValori_2(const std::string& op, const std::string& table,
                              const std::string& column, const SqlValue& low,
                              const SqlValue& high, const std::string& closing);
  bool AddConfCampoInValori(const std::string& op, const std::string& table,
                            const std::string& column, const std::vector<SqlValue>& values);
  bool AddConfCampoInValori_2(const std::string& op, const std::string& table,
                              const std::string& column, const std::vector<SqlValue>& values,
                              const std::string& closing);
  bool AddOrderBy(const std::string& table, const std::string& column, int16_t type);

  // Statement text with "?" placeholders: DELETE when Delete is set, SELECT
  // COUNT(*) when Count is set, else SELECT.  "" when the builder is poisoned
  // or asked for an Update (field columns follow the record image and are
  // never written on their own).
  std::string CreateSQL();

  bool Count() const { return count_; }
  void SetCount(bool v) { count_ = v; }
  bool Delete() const { return delete_; }
  void SetDelete(bool v) { delete_ = v; }
  bool Update() const { return update_; }
  void SetUpdate(bool v) { update_ = v; }

  int16_t MainTable() const { return main_table_; }
  const std::string& TableName() const { return table_name_; }
  // Values in placeholder order (valid after CreateSQL).
  const std::vector<SqlValue>& BoundValues() const { return values_; }
  const std::string& LastError() const { return error_; }
  bool Poisoned() const { return poisoned_; }

 private:
  bool Fail(const std::string& why);
  bool Column(const std::string& table, const std::string& column, std::string& quoted);
  bool Operator(const std::string& op, bool closing, std::string& out);
  bool Begin(const std::string& op, const std::string& table, const std::string& column,
             std::string& quoted);
  void End(const std::string& closing_sql);
  static SqlValue ColumnValue(const SqlValue& v);

  int16_t main_table_;
  std::string table_name_;
  std::vector<std::string> columns_;
  bool distinct_;
  int32_t top_;
  std::vector<std::string> select_;
  std::string where_;
  std::vector<SqlValue> values_;
  std::vector<std::string> order_;
  bool count_ = false, delete_ = false, update_ = false;
  bool poisoned_ = false;
  std::string error_;
};

}  // namespace qorvan::platform
