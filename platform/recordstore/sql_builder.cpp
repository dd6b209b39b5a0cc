// The record store's statement builder (see the header).
#include "platform/recordstore/sql_builder.h"

#include "platform/cp1252.h"
#include "platform/recordstore/record_codec.h"
#include "platform/text.h"

namespace qorvan::platform {
namespace {

const char* const kComparisons[] = {"=", "<>", ">", ">=", "<", "<="};


bool PlainName(const std::string& s) {
  if (s.empty() || s.size() > 63) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

}  // namespace

SqlBuilder::SqlBuilder(int16_t main_table, std::string table_name, std::vector<std::string> columns,
                       bool distinct, int32_t top, const SelectColumns* select)
    : main_table_(main_table),
      table_name_(std::move(table_name)),
      columns_(std::move(columns)),
      distinct_(distinct),
      top_(top) {
  if (!select) return;
  for (const SelectColumns::Item& it : select->Items()) {
    std::string q;
    if (!Column(it.table, it.column, q)) return;
    if (!it.alias.empty()) {
      if (!PlainName(it.alias)) {
        Fail("Alias di colonna non ammesso: " + it.alias);
        return;
      }
      q += " AS \"" + it.alias + "\"";
    }
    select_.push_back(q);
  }
}

bool SqlBuilder::Fail(const std::string& why) {
  if (!poisoned_) error_ = why;
  poisoned_ = true;
  return false;
}

// A column of the builder's table, quoted as created.
bool SqlBuilder::Column(const std::string& table, const std::string& column, std::string& quoted) {
  if (Trim(table, kBlanksAndTabs) != table_name_) return Fail("Tabella non ammessa: " + table);
  std::string want = Upper(Trim(column, kBlanksAndTabs));
  for (const std::string& c : columns_) {
    if (Upper(c) == want) {
      quoted = "\"" + c + "\"";
      return true;
    }
  }
  return Fail("Colonna sconosciuta per " + table_name_ + ": " + column);
}

// An operator or closing text: AND / OR / NOT and parentheses only, written
// back in a normal form.
bool SqlBuilder::Operator(const std::string& op, bool closing, std::string& out) {
  out.clear();
  std::string up = Upper(op);
  size_t i = 0;
  while (i < up.size()) {
    char c = up[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '(' || c == ')') {
      if (closing && c == '(') return Fail("Chiusura non ammessa: " + op);
      out += out.empty() ? std::string(1, c) : std::string(" ") + c;
      ++i;
    } else {
      size_t j = i;
      while (j < up.size() && up[j] >= 'A' && up[j] <= 'Z') ++j;
      std::string word = up.substr(i, j - i);
      if (closing || (word != "AND" && word != "OR" && word != "NOT"))
        return Fail("Operatore non ammesso: " + op);
      out += (out.empty() ? "" : " ") + word;
      i = j;
    }
  }
  return true;
}

bool SqlBuilder::Begin(const std::string& op, const std::string& table, const std::string& column,
                       std::string& quoted) {
  if (poisoned_) return false;
  std::string o;
  if (!Operator(op, false, o) || !Column(table, column, quoted)) return false;
  where_ += (where_.empty() ? "" : " ") + o + (o.empty() ? "" : " ");
  return true;
}

void SqlBuilder::End(const std::string& closing_sql) {
  if (!closing_sql.empty()) where_ += " " + closing_sql;
}

// Texts are compared with the field columns, which hold UTF-8 with NUL as blank.
SqlValue SqlBuilder::ColumnValue(const SqlValue& v) {
  if (v.type != SqlValue::Type::kText) return v;
  return SqlValue::Text(ColumnText(v.s));
}

bool SqlBuilder::AddConfCampoValore(const std::string& op, const std::string& table,
                                    const std::string& column, int16_t comparison,
                                    const SqlValue& value) {
  return AddConfCampoValore_2(op, table, column, comparison, value, "");
}

bool SqlBuilder::AddConfCampoValore_2(const std::string& op, const std::string& table,
                                      const std::string& column, int16_t comparison,
                                      const SqlValue& value, const std::string& closing) {
  std::string q, close;
  if (comparison < 0 || comparison > 5) return Fail("Confronto non ammesso: " + std::to_string(comparison));
  if (!Operator(closing, true, close) || !Begin(op, table, column, q)) return false;
  if (value.type == SqlValue::Type::kNull) {
    where_ += q + (comparison == 1 ? " IS NOT NULL" : " IS NULL");
  } else {
    where_ += q + " " + kComparisons[comparison] + " ?";
    values_.push_back(ColumnValue(value));
  }
  End(close);
  return true;
}

bool SqlBuilder::AddConfLikeValore(const std::string& op, const std::string& table,
                                   const std::string& column, const std::string& pattern) {
  return AddConfLikeValore_2(op, table, column, pattern, "");
}

bool SqlBuilder::AddConfLikeValore_2(const std::string& op, const std::string& table,
                                     const std::string& column, const std::string& pattern,
                                     const std::string& closing) {
  std::string q, close;
  if (!Operator(closing, true, close) || !Begin(op, table, column, q)) return false;
  where_ += q + " LIKE ? ESCAPE '\\'";
  values_.push_back(SqlValue::Text(ColumnText(pattern)));
  End(close);
  return true;
}

bool SqlBuilder::AddConfCampoIsNull(const std::string& op, const std::string& table,
                                    const std::string& column) {
  return AddConfCampoIsNull_2(op, table, column, "");
}

bool SqlBuilder::AddConfCampoIsNull_2(const std::string& op, const std::string& table,
                                      const std::string& column, const std::string& closing) {
  std::string q, close;
  if (!Operator(closing, true, close) || !Begin(op, table, column, q)) return false;
  where_ += q + " IS NULL";
  End(close);
  return true;
}

bool SqlBuilder::AddConfCampoCampo(const std::string& op, const std::string& table1,
                                   const std::string& column1, int16_t comparison,
                                   const std::string& table2, const std::string& column2) {
  return AddConfCampoCampo_2(op, table1, column1, comparison, table2, column2, "");
}

bool SqlBuilder::AddConfCampoCampo_2(const std::string& op, const std::string& table1,
                                     const std::string& column1, int16_t comparison,
                                     const std::string& table2, const std::string& column2,
                                     const std::string& closing) {
  std::string q1, q2, close;
  if (comparison < 0 || comparison > 5) return Fail("Confronto non ammesso: " + std::to_string(comparison));
  if (!Operator(closing, true, close) || !Column(table2, column2, q2) || !Begin(op, table1, column1, q1))
    return false;
  where_ += q1 + " " + kComparisons[comparison] + " " + q2;
  End(close);
  return true;
}

bool SqlBuilder::AddConfBetweenValori(const std::string& op, const std::string& table,
                                      const std::string& column, const SqlValue& low,
                                      const SqlValue& high) {
  return AddConfBetweenValori_2(op, table, column, low, high, "");
}

bool SqlBuilder::AddConfBetweenValori_2(const std::string& op, const std::string& table,
                                        const std::string& column, const SqlValue& low,
                                        const SqlValue& high, const std::string& closing) {
  std::string q, close;
  if (!Operator(closing, true, close) || !Begin(op, table, column, q)) return false;
  where_ += q + " BETWEEN ? AND ?";
  values_.push_back(ColumnValue(low));
  values_.push_back(ColumnValue(high));
  End(close);
  return true;
}

bool SqlBuilder::AddConfCampoInValori(const std::string& op, const std::string& table,
                                      const std::string& column, const std::vector<SqlValue>& values) {
  return AddConfCampoInValori_2(op, table, column, values, "");
}

bool SqlBuilder::AddConfCampoInValori_2(const std::string& op, const std::string& table,
                                        const std::string& column,
                                        const std::vector<SqlValue>& values,
                                        const std::string& closing) {
  std::string q, close;
  if (values.empty()) return Fail("Lista di valori vuota per " + column);
  if (!Operator(closing, true, close) || !Begin(op, table, column, q)) return false;
  where_ += q + " IN (";
  for (size_t i = 0; i < values.size(); ++i) {
    where_ += i ? ", ?" : "?";
    values_.push_back(ColumnValue(values[i]));
  }
  where_ += ")";
  End(close);
  return true;
}

bool SqlBuilder::AddOrderBy(const std::string& table, const std::string& column, int16_t type) {
  std::string q;
  if (poisoned_) return false;
  if (type != 0 && type != 1) return Fail("Tipo di ordinamento non ammesso: " + std::to_string(type));
  if (!Column(table, column, q)) return false;
  order_.push_back(q + (type == 1 ? " DESC" : " ASC"));
  return true;
}

std::string SqlBuilder::CreateSQL() {
  if (poisoned_) return "";
  if (update_) {
    Fail("Aggiornamento per colonne non ammesso: i campi seguono l'immagine del record");
    return "";
  }
  std::string where = where_.empty() ? "" : " WHERE " + where_;
  if (delete_) return "DELETE FROM " + table_name_ + where;
  if (count_) return "SELECT COUNT(*) FROM " + table_name_ + where;
  std::string cols;
  for (const std::string& c : select_) cols += (cols.empty() ? "" : ", ") + c;
  std::string s = std::string("SELECT ") + (distinct_ ? "DISTINCT " : "") + (cols.empty() ? "*" : cols) +
                  " FROM " + table_name_ + where;
  for (size_t i = 0; i < order_.size(); ++i) s += (i ? ", " : " ORDER BY ") + order_[i];
  if (top_ > 0) s += " LIMIT " + std::to_string(top_);
  return s;
}

}  // namespace qorvan::platform
