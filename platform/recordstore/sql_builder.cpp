// The record store's statement builder (see the header).
#include "platform/recordstore/sql_builder.h"

#include "platform/cp1252.h"
#include "platform/recordstore/record_codec.h"
#include "platform/text.h"

namespace qorvan::platform {
namespace {

// Indexed by the comparison code (0 "=" through 5 "<="); every lookup below comes after a
// Comparison check that keeps the code within 0..5.
const char* const kComparisons[] = {"=", "<>", ">", ">=", "<", "<="};

// Marks of a column reference inside a clause's text: kMark, the table's
// index, kMarkColumn, the column's real name, kMarkEnd.  Nothing from outside
// reaches a clause's text, so the marks cannot be forged.
constexpr char kMark = '\x01', kMarkColumn = '\x02', kMarkEnd = '\x03';

// Accepts 1 to 63 characters, each an ASCII letter, digit or underscore, so a name that passes can
// go between double quotes in Quoted with nothing inside needing an escape.
bool PlainName(const std::string& s) {
  if (s.empty() || s.size() > 63) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// Adds the quotes without escaping anything inside. Its callers pass only aliases that passed
// PlainName or column names taken from a table's shape.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The real column name inside a mark.
std::string MarkedName(const std::string& marked) {
  // Takes the text between kMarkColumn and kMarkEnd, so it expects a mark built by Column. For
  // kMark "0" kMarkColumn "Codice" kMarkEnd it gives "Codice".
  const size_t from = marked.find(kMarkColumn) + 1;
  return marked.substr(from, marked.find(kMarkEnd, from) - from);
}

// An explicit alias wins, and a plain column without one gets "". An aggregate is named from its
// trimmed function and column: function " sum " with column "Importo" gives "SUM_Importo", and
// COUNT with a blank column gives "COUNT".
std::string DefaultAlias(const SelectColumns::Item& item) {
  if (!item.alias.empty()) return item.alias;
  if (item.function.empty()) return "";
  const std::string function = Upper(Trim(item.function, kBlanksAndTabs));
  const std::string column = Trim(item.column, kBlanksAndTabs);
  return column.empty() ? function : function + "_" + column;
}

// Placeholder values are gathered clause by clause with this, so the order of the calls must
// follow the order in which each clause's "?" appear in the text.
void Append(std::vector<SqlValue>& to, const std::vector<SqlValue>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

// The main table is always tables_[0], and its marks carry index 0. Without a column list there
// are no select items, aliases or assignments.
SqlBuilder::SqlBuilder(int16_t main_table, TableShape main, bool distinct, int32_t top, const SelectColumns* select,
                       TableResolver resolver)
    : main_table_(main_table), resolver_(std::move(resolver)), distinct_(distinct), top_(top) {
  tables_.push_back(std::move(main));
  if (!select) return;
  select_items_ = select->Items();
  given_assignments_ = select->Assignments();
  for (const SelectColumns::Item& item : select_items_) {
    const std::string alias = DefaultAlias(item);
    // An empty alias is allowed and means the column is written without AS. Any other alias must
    // pass PlainName, because it is quoted into the statement.
    if (!alias.empty() && !PlainName(alias)) {
      // Stops at the first bad alias, so select_aliases_ can end up shorter than select_items_.
      // The builder is then poisoned, so CreateSQL never reaches SelectSql, which indexes both
      // lists together.
      Fail("Alias di colonna non ammesso: " + alias);
      return;
    }
    select_aliases_.push_back(alias);
  }
}

// Keeps only the first reason: once poisoned_ is set, later failures leave error_ unchanged. It
// always returns false, so callers can write "return Fail(...)".
bool SqlBuilder::Fail(const std::string& why) {
  if (!poisoned_) error_ = why;
  poisoned_ = true;
  return false;
}

// Compares the trimmed name exactly against each table's name, so case matters here, unlike in the
// column lookup. Returns the index that marks use, or -1.
int SqlBuilder::FindTable(const std::string& table) const {
  const std::string name = Trim(table, kBlanksAndTabs);
  for (size_t i = 0; i < tables_.size(); ++i)
    if (tables_[i].name == name) return static_cast<int>(i);
  return -1;
}

// A column of a table of the statement, as a mark.
bool SqlBuilder::Column(const std::string& table, const std::string& column, std::string& marked) {
  const int t = FindTable(table);
  if (t < 0) return Fail("Tabella non ammessa: " + table);
  // Columns match without regard to case, but the mark keeps the column's real spelling c, and
  // that spelling is what gets quoted.
  const std::string want = Upper(Trim(column, kBlanksAndTabs));
  for (const std::string& c : tables_[static_cast<size_t>(t)].columns) {
    if (Upper(c) == want) {
      // Example: "codice" of the first joined table (index 1), whose real column is "Codice",
      // becomes kMark "1" kMarkColumn "Codice" kMarkEnd. Render later turns that into
      // name."Codice", or just "Codice" when only one table is present.
      marked = std::string(1, kMark) + std::to_string(t) + kMarkColumn + c + kMarkEnd;
      return true;
    }
  }
  return Fail("Colonna sconosciuta per " + tables_[static_cast<size_t>(t)].name + ": " + column);
}

// An aggregate of a column.  SUM and AVG come back as double precision on
// every backend (PostgreSQL would give a decimal of its own otherwise).
bool SqlBuilder::Aggregate(const std::string& function, const std::string& table, const std::string& column,
                           std::string& marked) {
  // The name is trimmed and passed through Upper before the check, so " count " is accepted and
  // written as COUNT.
  const std::string f = Upper(Trim(function, kBlanksAndTabs));
  if (f != "COUNT" && f != "SUM" && f != "MIN" && f != "MAX" && f != "AVG")
    return Fail("Funzione non ammessa: " + function);
  // A blank column is accepted only for COUNT, which becomes COUNT(*) without any table lookup.
  if (Trim(column, kBlanksAndTabs).empty()) {
    if (f != "COUNT") return Fail("Funzione " + f + " senza colonna");
    marked = "COUNT(*)";
    return true;
  }
  std::string c;
  if (!Column(table, column, c)) return false;
  marked = f + "(" + c + ")";
  // For example, SUM of Importo is written as CAST(SUM(<mark>) AS DOUBLE PRECISION), while MIN,
  // MAX and COUNT are left uncast.
  if (f == "SUM" || f == "AVG") marked = "CAST(" + marked + " AS DOUBLE PRECISION)";
  return true;
}

// An operator or closing text: AND / OR / NOT and parentheses only, written
// back in a normal form.
bool SqlBuilder::Operator(const std::string& op, bool closing, std::string& out) {
  // Tokens are rebuilt one by one, joined by single spaces, so "and(" and " AND   ( " both give
  // "AND (". Any character other than a letter, blank, tab or parenthesis yields an empty word,
  // which is refused.
  out.clear();
  std::string up = Upper(op);
  size_t i = 0;
  while (i < up.size()) {
    char c = up[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '(' || c == ')') {
      // A closing text may hold only ")" and blanks. An opening text may hold parentheses of
      // either kind and the three words.
      if (closing && c == '(') return Fail("Chiusura non ammessa: " + op);
      out += out.empty() ? std::string(1, c) : std::string(" ") + c;
      ++i;
    } else {
      size_t j = i;
      while (j < up.size() && up[j] >= 'A' && up[j] <= 'Z') ++j;
      std::string word = up.substr(i, j - i);
      // Letters are read as one whole word, so "ANDOR" is a single word and is refused.
      if (closing || (word != "AND" && word != "OR" && word != "NOT")) return Fail("Operatore non ammesso: " + op);
      out += (out.empty() ? "" : " ") + word;
      i = j;
    }
  }
  return true;
}

bool SqlBuilder::Comparison(int16_t comparison) {
  if (comparison >= 0 && comparison <= 5) return true;
  return Fail("Confronto non ammesso: " + std::to_string(comparison));
}

// Appends "<op> <left><rest> <closing>" to a clause; `left` is a marked
// column or an aggregate of one, never a caller's text.
bool SqlBuilder::AddCondition(Clause& into, const std::string& op, const std::string& closing,
                              const std::string& left, const std::string& rest, std::vector<SqlValue> values) {
  std::string o, close;
  // Both texts are checked before anything is appended, so a refused call leaves the clause
  // unchanged.
  if (poisoned_ || !Operator(op, false, o) || !Operator(closing, true, close)) return false;
  // With op "AND (" and closing ")" this appends "AND ( <left> = ? )". An empty op or closing adds
  // no stray space.
  into.text += (into.text.empty() ? "" : " ") + o + (o.empty() ? "" : " ") + left + rest +
               (close.empty() ? "" : " " + close);
  // Values follow the order of the "?" inside rest.
  for (SqlValue& v : values) into.values.push_back(std::move(v));
  return true;
}

bool SqlBuilder::ColumnCondition(Clause& into, const std::string& op, const std::string& closing,
                                 const std::string& table, const std::string& column, const std::string& rest,
                                 std::vector<SqlValue> values) {
  std::string left;
  // The column is resolved first; AddCondition then checks the operator texts.
  if (poisoned_ || !Column(table, column, left)) return false;
  return AddCondition(into, op, closing, left, rest, std::move(values));
}

// Texts are compared with the field columns, which hold UTF-8 with NUL as blank.
SqlValue SqlBuilder::ColumnValue(const SqlValue& v) {
  // Only text is converted; integers, doubles, blobs and nulls are bound as given.
  if (v.type != SqlValue::Type::kText) return v;
  return SqlValue::Text(ColumnText(v.s));
}

bool SqlBuilder::AddConfCampoValore(const std::string& op, const std::string& table, const std::string& column,
                                    int16_t comparison, const SqlValue& value) {
  return AddConfCampoValore_2(op, table, column, comparison, value, "");
}

bool SqlBuilder::AddConfCampoValore_2(const std::string& op, const std::string& table, const std::string& column,
                                      int16_t comparison, const SqlValue& value, const std::string& closing) {
  if (!Comparison(comparison)) return false;
  // A null is written without a placeholder: code 1 becomes IS NOT NULL, and every other code,
  // including ">" or "<", becomes IS NULL.
  if (value.type == SqlValue::Type::kNull)
    return ColumnCondition(where_, op, closing, table, column, comparison == 1 ? " IS NOT NULL" : " IS NULL", {});
  return ColumnCondition(where_, op, closing, table, column, std::string(" ") + kComparisons[comparison] + " ?",
                      {ColumnValue(value)});
}

bool SqlBuilder::AddConfLikeValore(const std::string& op, const std::string& table, const std::string& column,
                                   const std::string& pattern) {
  return AddConfLikeValore_2(op, table, column, pattern, "");
}

bool SqlBuilder::AddConfLikeValore_2(const std::string& op, const std::string& table, const std::string& column,
                                     const std::string& pattern, const std::string& closing) {
  // Backslash is the pattern's escape character. The pattern is converted the same way a compared
  // text is.
  return ColumnCondition(where_, op, closing, table, column, " LIKE ? ESCAPE '\\'", {SqlValue::Text(ColumnText(pattern))});
}

bool SqlBuilder::AddConfCampoIsNull(const std::string& op, const std::string& table, const std::string& column) {
  return AddConfCampoIsNull_2(op, table, column, "");
}

bool SqlBuilder::AddConfCampoIsNull_2(const std::string& op, const std::string& table, const std::string& column,
                                      const std::string& closing) {
  return ColumnCondition(where_, op, closing, table, column, " IS NULL", {});
}

bool SqlBuilder::AddConfCampoCampo(const std::string& op, const std::string& table1, const std::string& column1,
                                   int16_t comparison, const std::string& table2, const std::string& column2) {
  return AddConfCampoCampo_2(op, table1, column1, comparison, table2, column2, "");
}

bool SqlBuilder::AddConfCampoCampo_2(const std::string& op, const std::string& table1, const std::string& column1,
                                     int16_t comparison, const std::string& table2, const std::string& column2,
                                     const std::string& closing) {
  std::string right;
  // The right-hand column is resolved before the left one, so when both are bad, the right one is
  // the error recorded.
  if (poisoned_ || !Comparison(comparison) || !Column(table2, column2, right)) return false;
  // Both sides are marks, so this condition binds no values.
  return ColumnCondition(where_, op, closing, table1, column1, std::string(" ") + kComparisons[comparison] + " " + right,
                      {});
}

bool SqlBuilder::AddConfBetweenValori(const std::string& op, const std::string& table, const std::string& column,
                                      const SqlValue& low, const SqlValue& high) {
  return AddConfBetweenValori_2(op, table, column, low, high, "");
}

bool SqlBuilder::AddConfBetweenValori_2(const std::string& op, const std::string& table, const std::string& column,
                                        const SqlValue& low, const SqlValue& high, const std::string& closing) {
  // Both bounds are converted, so a text range is compared in the form the columns store.
  return ColumnCondition(where_, op, closing, table, column, " BETWEEN ? AND ?", {ColumnValue(low), ColumnValue(high)});
}

bool SqlBuilder::AddConfCampoInValori(const std::string& op, const std::string& table, const std::string& column,
                                      const std::vector<SqlValue>& values) {
  return AddConfCampoInValori_2(op, table, column, values, "");
}

bool SqlBuilder::AddConfCampoInValori_2(const std::string& op, const std::string& table, const std::string& column,
                                        const std::vector<SqlValue>& values, const std::string& closing) {
  if (poisoned_) return false;
  // Refused rather than written as an empty "IN ()".
  if (values.empty()) return Fail("Lista di valori vuota per " + column);
  std::string rest = " IN (";
  std::vector<SqlValue> bound;
  for (size_t i = 0; i < values.size(); ++i) {
    // Three values give " IN (?, ?, ?)", with the three converted values bound in the same order.
    rest += i ? ", ?" : "?";
    bound.push_back(ColumnValue(values[i]));
  }
  return ColumnCondition(where_, op, closing, table, column, rest + ")", std::move(bound));
}

// ---- Joins -------------------------------------------------------------------------------------

bool SqlBuilder::JoinKind(int16_t type, std::string& kind) {
  // Only codes 0, 1 and 2 are mapped; CROSS JOIN has no code and is reached only through
  // AddCrossJoin.
  switch (type) {
    case 0: kind = "INNER JOIN"; return true;
    case 1: kind = "LEFT JOIN"; return true;
    case 2: kind = "RIGHT JOIN"; return true;
    default: return Fail("Tipo di join non ammesso: " + std::to_string(type));
  }
}

bool SqlBuilder::Join(const std::string& kind, const std::string& joined_table, const std::vector<JoinPair>& pairs) {
  if (poisoned_) return false;
  const std::string name = Trim(joined_table, kBlanksAndTabs);
  // Rendered columns are qualified by table name, so two tables with one name could not be told
  // apart; a second occurrence is refused.
  if (FindTable(name) >= 0) return Fail("Tabella presente due volte nell'istruzione: " + name);
  TableShape shape;
  // Without a resolver, no table can be joined.
  if (!resolver_ || !resolver_(name, shape)) return Fail("Tabella non ammessa: " + joined_table);
  // The pairs name the joined table by its place: check them once it is in.
  tables_.push_back(std::move(shape));
  // The join refers to its table by index. Its ON clause starts empty and is filled pair by pair.
  joins_.push_back({kind, tables_.size() - 1, {}});
  for (const JoinPair& p : pairs) {
    std::string previous;
    if (!Comparison(p.comparison)) return false;
    // A pair that names the joined table as its previous table is refused, so every pair links the
    // new table to one already present. An unknown previous table is refused by Column.
    if (FindTable(p.previous_table) == static_cast<int>(tables_.size()) - 1)
      return Fail("La join deve legare la tabella a una precedente: " + p.previous_table);
    if (!Column(p.previous_table, p.previous_column, previous)) return false;
    // The first pair opens the ON text with no operator, and each further pair is added with AND;
    // the joined column is always on the left.
    if (!ColumnCondition(joins_.back().on, joins_.back().on.text.empty() ? "" : "AND", "", name, p.joined_column,
                      std::string(" ") + kComparisons[p.comparison] + " " + previous, {}))
      return false;
  }
  // Every join other than a cross join needs at least one pair. An empty pair list poisons the
  // builder even though the table was already added.
  if (kind != "CROSS JOIN" && joins_.back().on.text.empty()) return Fail("Join senza condizione: " + name);
  return true;
}

bool SqlBuilder::NewJoinStatement_8(int16_t type, const std::string& joined_table, const std::string& previous_table,
                                    const std::string& previous_column, const std::string& joined_column) {
  // Passes comparison code 0, so the join is on equality.
  return NewJoinStatement_4(type, joined_table, previous_table, previous_column, 0, joined_column);
}

bool SqlBuilder::NewJoinStatement_3(int16_t type, const std::string& joined_table, const std::string& previous_table,
                                    const std::vector<std::string>& previous_columns,
                                    const std::vector<std::string>& joined_columns) {
  if (poisoned_) return false;
  // Columns are paired by position. With two empty lists there is no pair, and Join refuses the
  // join.
  if (previous_columns.size() != joined_columns.size())
    return Fail("Liste di colonne della join di lunghezza diversa per " + joined_table);
  std::vector<JoinPair> pairs;
  for (size_t i = 0; i < previous_columns.size(); ++i)
    pairs.push_back({previous_table, previous_columns[i], 0, joined_columns[i]});
  return NewJoinStatement_7(type, joined_table, pairs);
}

bool SqlBuilder::NewJoinStatement_4(int16_t type, const std::string& joined_table, const std::string& previous_table,
                                    const std::string& previous_column, int16_t comparison,
                                    const std::string& joined_column) {
  return NewJoinStatement_7(type, joined_table, {{previous_table, previous_column, comparison, joined_column}});
}

bool SqlBuilder::NewJoinStatement_7(int16_t type, const std::string& joined_table,
                                    const std::vector<JoinPair>& pairs) {
  std::string kind;
  if (poisoned_ || !JoinKind(type, kind)) return false;
  return Join(kind, joined_table, pairs);
}

// Passes no pairs; this is the only kind Join accepts with empty ON text.
bool SqlBuilder::AddCrossJoin(const std::string& joined_table) { return Join("CROSS JOIN", joined_table, {}); }

bool SqlBuilder::AddJoinOtherCondition(const std::string& op, const std::string& table1, const std::string& column1,
                                       int16_t comparison, const std::string& table2, const std::string& column2) {
  std::string right;
  if (poisoned_) return false;
  // Conditions always go to the last join added, so with no join yet the call is refused.
  if (joins_.empty()) return Fail("Condizione di join senza join");
  if (!Comparison(comparison) || !Column(table2, column2, right)) return false;
  JoinedTable& last = joins_.back();
  // Adding a condition turns a cross join into an inner join, so the ON text is written after
  // INNER JOIN.
  if (last.kind == "CROSS JOIN") last.kind = "INNER JOIN";
  // The op is used only when the ON text already holds a condition, so the clause never opens with
  // AND or OR.
  return ColumnCondition(last.on, last.on.text.empty() ? "" : op, "", table1, column1,
                      std::string(" ") + kComparisons[comparison] + " " + right, {});
}

bool SqlBuilder::AddJoinOtherCondition_2(const std::string& op, const std::string& table, const std::string& column,
                                         int16_t comparison, const SqlValue& value) {
  if (poisoned_) return false;
  if (joins_.empty()) return Fail("Condizione di join senza join");
  if (!Comparison(comparison)) return false;
  JoinedTable& last = joins_.back();
  if (last.kind == "CROSS JOIN") last.kind = "INNER JOIN";
  // Nulls are handled as in AddConfCampoValore_2: code 1 gives IS NOT NULL, and any other code
  // gives IS NULL.
  if (value.type == SqlValue::Type::kNull)
    return ColumnCondition(last.on, last.on.text.empty() ? "" : op, "", table, column,
                        comparison == 1 ? " IS NOT NULL" : " IS NULL", {});
  return ColumnCondition(last.on, last.on.text.empty() ? "" : op, "", table, column,
                      std::string(" ") + kComparisons[comparison] + " ?", {ColumnValue(value)});
}

// ---- Order, groups --------------------------------------------------------------------------------

bool SqlBuilder::AddOrderBy(const std::string& table, const std::string& column, int16_t type) {
  std::string c;
  if (poisoned_) return false;
  if (type != 0 && type != 1) return Fail("Tipo di ordinamento non ammesso: " + std::to_string(type));
  if (!Column(table, column, c)) return false;
  // Stored as a mark, so qualification is decided only when the statement is written.
  order_.push_back(c + (type == 1 ? " DESC" : " ASC"));
  return true;
}

bool SqlBuilder::AddOrderByValue(int32_t position, int16_t type) {
  if (poisoned_) return false;
  if (type != 0 && type != 1) return Fail("Tipo di ordinamento non ammesso: " + std::to_string(type));
  // The position must name an existing select item, so with no column list (SELECT *) every
  // position is refused. It is stored as the bare number, which Render copies unchanged.
  if (position < 1 || static_cast<size_t>(position) > select_items_.size())
    return Fail("Posizione di ordinamento fuori dall'elenco delle colonne: " + std::to_string(position));
  order_.push_back(std::to_string(position) + (type == 1 ? " DESC" : " ASC"));
  return true;
}

bool SqlBuilder::AddOrderByCustom(const std::string& alias, int16_t type) {
  if (poisoned_) return false;
  if (type != 0 && type != 1) return Fail("Tipo di ordinamento non ammesso: " + std::to_string(type));
  const std::string want = Trim(alias, kBlanksAndTabs);
  // Aliases match exactly after trimming, case included. Empty aliases mean no AS and never match.
  for (const std::string& a : select_aliases_) {
    if (!a.empty() && a == want) {
      order_.push_back(Quoted(a) + (type == 1 ? " DESC" : " ASC"));
      return true;
    }
  }
  return Fail("Alias di ordinamento non presente fra le colonne: " + alias);
}

bool SqlBuilder::AddGroupBy(const std::string& table, const std::string& column) {
  std::string c;
  // Group entries are bare marks and add no bound values.
  if (poisoned_ || !Column(table, column, c)) return false;
  group_.push_back(c);
  return true;
}

bool SqlBuilder::AddHaving(const std::string& op, const std::string& function, const std::string& table,
                           const std::string& column, int16_t comparison, const SqlValue& value,
                           const std::string& closing) {
  std::string aggregate;
  if (poisoned_ || !Comparison(comparison) || !Aggregate(function, table, column, aggregate)) return false;
  // Unlike the WHERE conditions, a null value is refused here instead of being turned into IS
  // NULL.
  if (value.type == SqlValue::Type::kNull) return Fail("Valore nullo in una condizione sui gruppi");
  // The left side is the aggregate text; its mark is rendered along with the rest of the HAVING
  // clause.
  return AddCondition(having_, op, closing, aggregate, std::string(" ") + kComparisons[comparison] + " ?",
                      {ColumnValue(value)});
}

// ---- Writing the statement ---------------------------------------------------------------------

std::string SqlBuilder::Render(const std::string& marked) const {
  // Columns are qualified only once a join has added a second table: a single-table statement
  // reads "Codice", a joined one name."Codice". Table names are written as stored, without quotes.
  const bool qualify = tables_.size() > 1;
  std::string out;
  out.reserve(marked.size() + 16);
  size_t i = 0;
  while (i < marked.size()) {
    if (marked[i] != kMark) {
      out += marked[i++];
      continue;
    }
    const size_t column_at = marked.find(kMarkColumn, i);
    const size_t end = marked.find(kMarkEnd, column_at);
    // The digits between kMark and kMarkColumn are the table's index in tables_, for example "1"
    // for the first joined table.
    const size_t table = static_cast<size_t>(std::stoul(marked.substr(i + 1, column_at - i - 1)));
    const std::string column = Quoted(marked.substr(column_at + 1, end - column_at - 1));
    out += qualify ? tables_[table].name + "." + column : column;
    // Resumes after kMarkEnd. Text outside marks, such as "?", operators and parentheses, is
    // copied unchanged.
    i = end + 1;
  }
  return out;
}

std::string SqlBuilder::FromClause(std::vector<SqlValue>& values) const {
  // Joins are written in the order they were added, which keeps each ON text after the tables it
  // names.
  std::string from = " FROM " + tables_.front().name;
  for (const JoinedTable& j : joins_) {
    from += " " + j.kind + " " + tables_[j.table].name;
    if (!j.on.text.empty()) from += " ON " + Render(j.on.text);
    // Each join's ON values come before the WHERE values, matching where their placeholders fall
    // in the text.
    Append(values, j.on.values);
  }
  if (!where_.text.empty()) from += " WHERE " + Render(where_.text);
  Append(values, where_.values);
  return from;
}

std::string SqlBuilder::SelectSql(std::vector<SqlValue>& values) {
  std::string columns;
  for (size_t i = 0; i < select_items_.size(); ++i) {
    const SelectColumns::Item& item = select_items_[i];
    std::string c;
    // Select items are resolved only here, so a bad table, column or function in the column list
    // poisons the builder now and the statement is given up.
    if (item.function.empty() ? !Column(item.table, item.column, c) : !Aggregate(item.function, item.table,
                                                                                    item.column, c))
      return "";
    if (!select_aliases_[i].empty()) c += " AS " + Quoted(select_aliases_[i]);
    columns += (columns.empty() ? "" : ", ") + Render(c);
  }
  // With no select items, every column is selected with "*".
  std::string s = std::string("SELECT ") + (distinct_ ? "DISTINCT " : "") + (columns.empty() ? "*" : columns) +
                  FromClause(values);
  // GROUP BY and HAVING follow FROM/WHERE, so HAVING's values are appended after the WHERE values,
  // in text order.
  for (size_t i = 0; i < group_.size(); ++i) s += (i ? ", " : " GROUP BY ") + Render(group_[i]);
  if (!having_.text.empty()) {
    // HAVING without GROUP BY is refused. The comma expression poisons the builder and still
    // returns "".
    if (group_.empty()) return Fail("Condizione sui gruppi senza raggruppamento"), "";
    s += " HAVING " + Render(having_.text);
    Append(values, having_.values);
  }
  for (size_t i = 0; i < order_.size(); ++i) s += (i ? ", " : " ORDER BY ") + Render(order_[i]);
  // A top of zero or less means no limit.
  if (top_ > 0) s += " LIMIT " + std::to_string(top_);
  return s;
}

std::string SqlBuilder::UpdateSql() {
  // An update must assign at least one column.
  if (given_assignments_.empty()) return Fail("Aggiornamento senza colonne da aggiornare"), "";
  // Rebuilt on every call, so a repeated CreateSQL does not pile up assignments.
  assignments_.clear();
  std::string set;
  for (const SelectColumns::Assignment& a : given_assignments_) {
    std::string target, source;
    if (!Column(a.table, a.column, target)) return "";
    SelectColumns::Assignment resolved = a;
    // Stores the column's real spelling, taken from its mark, for the store's own update.
    resolved.column = MarkedName(target);
    for (const SelectColumns::Assignment& before : assignments_)
      if (before.column == resolved.column) return Fail("Colonna aggiornata due volte: " + a.column), "";
    // A source column makes the assignment copy that column, with no placeholder. Otherwise the
    // value is bound, and it may not be null.
    if (!a.from_column.empty()) {
      if (!Column(a.from_table, a.from_column, source)) return "";
      resolved.from_column = MarkedName(source);
    } else if (a.value.type == SqlValue::Type::kNull) {
      return Fail("Valore nullo per la colonna " + a.column), "";
    }
    set += (set.empty() ? "" : ", ") + Render(target) + " = " + (a.from_column.empty() ? "?" : Render(source));
    // Values are pushed as given, without ColumnValue, so assignment text stays Windows-1252. SET
    // values come before the WHERE values, as in the text.
    if (a.from_column.empty()) bound_.push_back(a.value);
    assignments_.push_back(std::move(resolved));
  }
  // Joins are refused for updates, so Render writes unqualified columns here.
  std::string where = where_.text.empty() ? "" : " WHERE " + Render(where_.text);
  Append(bound_, where_.values);
  return "UPDATE " + tables_.front().name + " SET " + set + where;
}

std::string SqlBuilder::SelectRowsSql(const std::string& columns) const {
  // Its placeholders are only those of the WHERE clause, bound from WhereValues.
  return "SELECT " + columns + " FROM " + tables_.front().name +
         (where_.text.empty() ? "" : " WHERE " + Render(where_.text));
}

std::string SqlBuilder::CreateSQL() {
  // Cleared first, so a poisoned or failed build hands on no values.
  bound_.clear();
  if (poisoned_) return "";
  // Delete wins over update, update over count, and count over select.
  const StatementKind kind = Kind();
  if (kind == StatementKind::kDelete || kind == StatementKind::kUpdate) {
    // A change reaches the main table's rows and nothing else.
    const char* what = kind == StatementKind::kDelete ? "una cancellazione" : "un aggiornamento";
    // Each of these checks poisons the builder, so a DELETE or UPDATE is never written with a
    // join, a grouping or a limit.
    if (!joins_.empty()) return Fail(std::string("Join non ammessa in ") + what), "";
    if (!group_.empty() || !having_.text.empty()) return Fail(std::string("Raggruppamento non ammesso in ") + what), "";
    if (top_ > 0) return Fail(std::string("Limite di righe non ammesso in ") + what), "";
  }
  std::string sql;
  switch (kind) {
    case StatementKind::kDelete: {
      // No ORDER BY is written into a DELETE.
      sql = "DELETE FROM " + tables_.front().name + (where_.text.empty() ? "" : " WHERE " + Render(where_.text));
      // A delete binds only the WHERE values.
      bound_ = where_.values;
      break;
    }
    case StatementKind::kUpdate: sql = UpdateSql(); break;
    case StatementKind::kCount:
      // Distinct rows, groups or a limit are counted as the query gives them.
      if (distinct_ || !group_.empty() || top_ > 0) {
        // Used when distinct_, a grouping or a limit is set. With distinct_, the count becomes
        // "SELECT COUNT(*) FROM (SELECT DISTINCT ...) q", counting the rows the query would
        // return; the inner query's values go into bound_.
        const std::string select = SelectSql(bound_);
        sql = select.empty() ? "" : "SELECT COUNT(*) FROM (" + select + ") q";
      } else {
        // Otherwise the rows of FROM/WHERE are counted directly, leaving out the column list and
        // any order.
        sql = "SELECT COUNT(*)" + FromClause(bound_);
      }
      break;
    case StatementKind::kSelect: sql = SelectSql(bound_); break;
  }
  // SelectSql and UpdateSql can poison the builder while writing, so neither partial text nor
  // partial values are handed on.
  if (poisoned_) {
    bound_.clear();
    return "";
  }
  return sql;
}

}  // namespace qorvan::platform
