// clsSQLHelper (see the header).
#include "framework/archive/statement_builder.h"

#include "framework/archive/keyed_operations.h"
#include "framework/archive/builder_procedures.h"
#include "framework/dictionary/descriptors.h"
#include "framework/archive/select_columns.h"
#include "platform/cp1252.h"
#include "platform/recordstore/record_store.h"
#include "platform/text.h"

namespace qorvan {

// Copies each character and puts "\" before every "\", "%" or "_". For example, "a_b%" becomes
// "a\_b\%", and an empty text stays empty. Wildcards meant as wildcards must be appended after
// escaping, or they too would be escaped.
std::string EscapeLikeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}
namespace {

// These are the column names of the automatic conditions. SameName compares columns against them
// without regard to case or surrounding blanks.
constexpr const char* kColNumArc = "Sys_NumArc";
constexpr const char* kColStorico = "Sys_Storico";
constexpr const char* kColNumDic = "Sys_NumDic";

// Builds the key of table_names_: the number's magnitude, zero-padded to at least three digits. So
// 7 gives "007" and 1234 stays "1234". A negative number gets the same key as its positive, so -7
// also gives "007".
std::string ThreeDigits(int n) {
  std::string s = std::to_string(n < 0 ? -n : n);
  if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
  return s;
}


// True when `a`, trimmed of blanks and tabs and upper-cased, equals the upper-cased `b`. So "
// sys_numarc " matches kColNumArc.
bool SameName(const std::string& a, const char* b) { return platform::Upper(platform::Trim(a, platform::kBlanksAndTabs)) == platform::Upper(b); }

// Blank means no character other than a space. An empty block is blank too, since
// find_first_not_of then finds nothing.
bool IsBlank(const std::string& block) { return block.find_first_not_of(' ') == std::string::npos; }

// Which automatic conditions a table's file needs.
struct TableScope {
  // num_arc means the file needs the archive-number condition; storico means it needs the history
  // condition.
  bool num_arc = false;
  bool storico = false;
};
// A table whose file number is zero or negative needs neither condition. Otherwise the file
// descriptor decides. The trimmed path gives num_arc: "ARC" and "TMP" always, "OLD" only when its
// db is non-zero. storico depends only on the trimmed table prefix being "F24".
TableScope ScopeOfTable(int16_t table) {
  TableScope scope;
  const int file = NRTABIDX(table);
  if (file <= 0) return scope;
  const DesFile& f = DesFileAt(file);
  const std::string kind = platform::Trim(f.path, platform::kBlanksAndTabs);
  scope.num_arc = kind == "ARC" || kind == "TMP" || (kind == "OLD" && f.db != 0);
  scope.storico = platform::Trim(f.prefix_tab, platform::kBlanksAndTabs) == "F24";
  return scope;
}

}  // namespace

ClsSQLHelper::ClsSQLHelper() = default;
ClsSQLHelper::~ClsSQLHelper() = default;

// Resets all per-statement state first, so a helper re-initialised on another table drops the
// previous statement object, the cached names and the first-condition mark. The automatic flags
// set by the caller are kept.
bool ClsSQLHelper::InitProperties(platform::RecordStore* objInteropDBSql, int16_t iTabPrinc, bool bolDistinct,
                                  int32_t intNumTop, const ClsSelectColumns* objColumns) {
  store_ = objInteropDBSql;
  main_table_ = iTabPrinc;
  first_condition_ = true;
  automatic_added_ = false;
  table_names_.clear();
  builder_.reset();

  // The scope flags are set before the store check, so bolSys_NumArc and bolSys_StoricoF24
  // describe the table even when InitProperties fails for lack of a store.
  const TableScope scope = ScopeOfTable(iTabPrinc);
  is_num_arc_ = scope.num_arc;
  is_storico_ = scope.storico;
  if (!store_) return false;
  builder_ = store_->SQLHelper_GetObject(iTabPrinc, bolDistinct, intNumTop,
                                         objColumns ? objColumns->SelectColumns() : nullptr);
  // The main table's name is cached under its three-digit key, so TableName(0) and
  // TableName(iTabPrinc) both resolve. This happens even when the store returned no statement
  // object.
  table_names_[ThreeDigits(iTabPrinc)] = store_->GetTabCompleteName(iTabPrinc);
  return builder_ != nullptr;
}

// Only the main table and joined tables are cached; any other table number gives "".
std::string ClsSQLHelper::TableName(int16_t iTab) const {
  auto it = table_names_.find(ThreeDigits(iTab == 0 ? main_table_ : iTab));
  return it == table_names_.end() ? std::string() : it->second;
}

// A non-blank given name wins and is used trimmed. Otherwise the store's dictionary is asked, with
// table 0 meaning the main table.
std::string ClsSQLHelper::ColumnName(int16_t iTab, int16_t IpCampo, const std::string& strNomeCampo) const {
  if (!platform::Trim(strNomeCampo, platform::kBlanksAndTabs).empty()) return platform::Trim(strNomeCampo, platform::kBlanksAndTabs);
  return FieldColumnName(store_, iTab == 0 ? main_table_ : iTab, IpCampo);
}

// Only the statement's first condition is rewritten; later operators pass through untouched.
// Example: a first "and" becomes "", and on an archive-number table "(", which CreateSQL's ") AND"
// later closes. A condition on Sys_NumArc itself is not prefixed under the archive rule, nor one
// on Sys_Storico under the history rule.
std::string ClsSQLHelper::ConditionOperator(const std::string& strOperatore, const std::string& column) {
  if (!first_condition_) return strOperatore;
  first_condition_ = false;
  std::string op = platform::Upper(platform::Trim(strOperatore, platform::kBlanksAndTabs));
  // An operator such as "AND" or "OR" has nothing before it to join, so it is cleared.
  if (!(op.empty() || op == "NOT" || op[0] == '(')) op.clear();
  if ((automatic_num_arc_ && is_num_arc_ && !SameName(column, kColNumArc)) ||
      (automatic_storico_ && is_storico_ && !SameName(column, kColStorico)))
    op = "(" + op;
  return op;
}

// The column is resolved before the operator because the first-condition rule looks at it. The
// statement object's "_2" call is used only when a closing text is given. The other condition
// adders below follow the same pattern.
bool ClsSQLHelper::AddConfCampoValore(const std::string& strOperatore, int16_t IpCampo, int16_t intConfronto,
                                      const platform::SqlValue& objValore, const std::string& strNomeCampo,
                                      int16_t iTab, const std::string& strOpChiusura) {
  if (!builder_) return false;
  std::string column = ColumnName(iTab, IpCampo, strNomeCampo);
  std::string op = ConditionOperator(strOperatore, column);
  if (strOpChiusura.empty()) return builder_->AddConfCampoValore(op, TableName(iTab), column, intConfronto, objValore);
  return builder_->AddConfCampoValore_2(op, TableName(iTab), column, intConfronto, objValore, strOpChiusura);
}

bool ClsSQLHelper::AddConfLikeValore(const std::string& strOperatore, int16_t IpCampo, const std::string& strValore,
                                     const std::string& strNomeCampo, int16_t iTab,
                                     const std::string& strOpChiusura) {
  if (!builder_) return false;
  std::string column = ColumnName(iTab, IpCampo, strNomeCampo);
  std::string op = ConditionOperator(strOperatore, column);
  if (strOpChiusura.empty()) return builder_->AddConfLikeValore(op, TableName(iTab), column, strValore);
  return builder_->AddConfLikeValore_2(op, TableName(iTab), column, strValore, strOpChiusura);
}

bool ClsSQLHelper::AddConfCampoIsNull(const std::string& strOperatore, int16_t IpCampo,
                                      const std::string& strNomeCampo, int16_t iTab,
                                      const std::string& strOpChiusura) {
  if (!builder_) return false;
  std::string column = ColumnName(iTab, IpCampo, strNomeCampo);
  std::string op = ConditionOperator(strOperatore, column);
  if (strOpChiusura.empty()) return builder_->AddConfCampoIsNull(op, TableName(iTab), column);
  return builder_->AddConfCampoIsNull_2(op, TableName(iTab), column, strOpChiusura);
}

bool ClsSQLHelper::AddConfCampoCampo(const std::string& strOperatore, int16_t IpCampo1, int16_t intConfronto,
                                     int16_t IpCampo2, const std::string& strNomeCampo1,
                                     const std::string& strNomeCampo2, int16_t iTab1, int16_t iTab2,
                                     const std::string& strOpChiusura) {
  if (!builder_) return false;
  std::string column1 = ColumnName(iTab1, IpCampo1, strNomeCampo1);
  std::string column2 = ColumnName(iTab2, IpCampo2, strNomeCampo2);
  // The first-condition rule is judged on the left-hand column only.
  std::string op = ConditionOperator(strOperatore, column1);
  if (strOpChiusura.empty())
    return builder_->AddConfCampoCampo(op, TableName(iTab1), column1, intConfronto, TableName(iTab2), column2);
  return builder_->AddConfCampoCampo_2(op, TableName(iTab1), column1, intConfronto, TableName(iTab2), column2,
                                       strOpChiusura);
}

bool ClsSQLHelper::AddConfBetweenValori(const std::string& strOperatore, int16_t IpCampo,
                                        const platform::SqlValue& objValore1, const platform::SqlValue& objValore2,
                                        const std::string& strNomeCampo, int16_t iTab,
                                        const std::string& strOpChiusura) {
  if (!builder_) return false;
  std::string column = ColumnName(iTab, IpCampo, strNomeCampo);
  std::string op = ConditionOperator(strOperatore, column);
  if (strOpChiusura.empty())
    return builder_->AddConfBetweenValori(op, TableName(iTab), column, objValore1, objValore2);
  return builder_->AddConfBetweenValori_2(op, TableName(iTab), column, objValore1, objValore2, strOpChiusura);
}

bool ClsSQLHelper::AddConfCampoInValori(const std::string& strOperatore, int16_t IpCampo,
                                        const std::vector<platform::SqlValue>& objValori,
                                        const std::string& strNomeCampo, int16_t iTab,
                                        const std::string& strOpChiusura) {
  if (!builder_) return false;
  std::string column = ColumnName(iTab, IpCampo, strNomeCampo);
  std::string op = ConditionOperator(strOperatore, column);
  if (strOpChiusura.empty()) return builder_->AddConfCampoInValori(op, TableName(iTab), column, objValori);
  return builder_->AddConfCampoInValori_2(op, TableName(iTab), column, objValori, strOpChiusura);
}

// Ordering bypasses the first-condition rule and does not count as a condition.
bool ClsSQLHelper::AddOrderBy(int16_t IpCampo, int16_t iTab, const std::string& strNomeCampo, int16_t intTipo) {
  if (!builder_) return false;
  return builder_->AddOrderBy(TableName(iTab), ColumnName(iTab, IpCampo, strNomeCampo), intTipo);
}

// store_ is non-null here, because both callers run only with a statement object, which
// InitProperties obtains only from a store. A blank position block makes the file open and the
// block be read again. If it is still blank, the message names the file number.
bool ClsSQLHelper::ScopeValues(int16_t table, const std::string& operation, std::string& archive,
                               std::string& history) {
  const int file = NRTABIDX(table);
  std::string block = GetPosBlk(file);
  if (IsBlank(block)) {
    OpenArchiveFile(file, 0);
    block = GetPosBlk(file);
  }
  if (IsBlank(block)) {
    ShowSQLError(table, operation, " File " + std::to_string(file) + " PosBlk non impostato");
    return false;
  }
  // The store turns the block into the archive-number and history values. When it cannot, its own
  // last error text is shown.
  if (!store_->SQLHelper_GetPosBlk(block, table, archive, history)) {
    // Without the value the statement would reach every archive.
    ShowSQLError(table, "SQLHelper_GetPosBlk", store_->SQLHelper_LastError());
    return false;
  }
  return true;
}

// The automatic conditions go through AddConfCampoValore, so they obey the first-condition rule.
// Example on a table needing both, with one caller condition on X: X was prefixed "(", the archive
// condition gets ") AND" and history gets " AND", roughly "(X = ?) AND Sys_NumArc = ? AND
// Sys_Storico = ?". Without caller conditions, the archive condition is itself first, prefixed "("
// by the history rule, and history closes it with ") AND".
std::string ClsSQLHelper::CreateSQL() {
  if (!builder_) return "";
  bool archive = automatic_num_arc_ && is_num_arc_;
  bool history = automatic_storico_ && is_storico_;
  if ((archive || history) && !automatic_added_) {
    std::string archive_value, history_value;
    // On failure nothing is marked as added and "" is returned, so a later call tries again.
    if (!ScopeValues(main_table_, "CreateSQL", archive_value, history_value)) return "";
    // Set before adding, so further CreateSQL calls on the same builder do not add the conditions
    // a second time.
    automatic_added_ = true;
    bool any_before = !first_condition_;
    std::string archive_op;
    if (archive) {
      archive_op = any_before ? ") AND" : "";
      AddConfCampoValore(archive_op, 0, 0, platform::SqlValue::Text(archive_value), kColNumArc);
      any_before = true;
    }
    if (history) {
      // ") AND" is needed only when no earlier step closed the parenthesis. archive_op holds ")"
      // exactly when the archive condition closed it.
      std::string op = !any_before ? "" : (archive_op.find(')') == std::string::npos ? ") AND" : " AND");
      AddConfCampoValore(op, 0, 0, platform::SqlValue::Text(history_value), kColStorico);
    }
  }
  return builder_->CreateSQL();
}

bool ClsSQLHelper::AddOrderByValue(int32_t intPosizione, int16_t intTipo) {
  return builder_ && builder_->AddOrderByValue(intPosizione, intTipo);
}

bool ClsSQLHelper::AddOrderByCustom(const std::string& strAlias, int16_t intTipo) {
  return builder_ && builder_->AddOrderByCustom(strAlias, intTipo);
}

bool ClsSQLHelper::AddGroupBy(int16_t IpCampo, int16_t iTab, const std::string& strNomeCampo) {
  return builder_ && builder_->AddGroupBy(TableName(iTab), ColumnName(iTab, IpCampo, strNomeCampo));
}

// The operator goes to the statement object unchanged; HAVING conditions are outside the
// first-condition rule and its parenthesis.
bool ClsSQLHelper::AddHaving(const std::string& strOperatore, const std::string& strFunzione, int16_t IpCampo,
                             int16_t intConfronto, const platform::SqlValue& objValore,
                             const std::string& strNomeCampo, int16_t iTab, const std::string& strOpChiusura) {
  if (!builder_) return false;
  // COUNT of the rows names no field.
  const std::string column =
      IpCampo == 0 && platform::Trim(strNomeCampo, platform::kBlanksAndTabs).empty()
          ? std::string()
          : ColumnName(iTab, IpCampo, strNomeCampo);
  return builder_->AddHaving(strOperatore, strFunzione, TableName(iTab), column, intConfronto, objValore,
                             strOpChiusura);
}

// Asks the store only for a table not yet cached, so joining the same table twice keeps its first
// name. store_ is non-null since every caller checks the statement object first.
std::string ClsSQLHelper::CacheTableName(int16_t iTab) {
  const std::string key = ThreeDigits(iTab);
  if (table_names_.find(key) == table_names_.end()) table_names_[key] = store_->GetTabCompleteName(iTab);
  return table_names_[key];
}

// A failed join passes false straight through. A joined table needing neither condition, or one
// whose automatic flags are off at this moment, keeps the join as it is. Otherwise each needed
// condition is attached to this join with "AND" and comparison code 0, "=".
bool ClsSQLHelper::JoinedWithinArchive(int16_t iTabJoin, bool joined) {
  if (!joined) return false;
  const TableScope scope = ScopeOfTable(iTabJoin);
  const bool archive = automatic_num_arc_ && scope.num_arc;
  const bool history = automatic_storico_ && scope.storico;
  if (!archive && !history) return true;
  std::string archive_value, history_value;
  if (!ScopeValues(iTabJoin, "NewJoinStatement", archive_value, history_value)) {
    // Without its condition the join would reach the records of every archive.
    builder_->Refuse("Numero archivio della tabella " + std::to_string(iTabJoin) + " non disponibile");
    return false;
  }
  // CacheTableName stored this name before the join, so the lookup finds it.
  const std::string name = TableName(iTabJoin);
  if (archive &&
      !builder_->AddJoinOtherCondition_2("AND", name, kColNumArc, 0, platform::SqlValue::Text(archive_value)))
    return false;
  return !history ||
         builder_->AddJoinOtherCondition_2("AND", name, kColStorico, 0, platform::SqlValue::Text(history_value));
}

// The joined table's name is cached before the join call, so that the join's own conditions and
// any later condition naming the table resolve it.
bool ClsSQLHelper::NewJoinStatement(int16_t iTabJoin, int16_t IpCampoPrec, int16_t IpCampoJoin,
                                    const std::string& strNomeCampoPrec, const std::string& strNomeCampoJoin,
                                    int16_t iTabPrec, int16_t intTipoJoin) {
  if (!builder_) return false;
  const std::string joined = CacheTableName(iTabJoin);
  return JoinedWithinArchive(
      iTabJoin, builder_->NewJoinStatement_8(intTipoJoin, joined, TableName(iTabPrec),
                                             ColumnName(iTabPrec, IpCampoPrec, strNomeCampoPrec),
                                             ColumnName(iTabJoin, IpCampoJoin, strNomeCampoJoin)));
}

// Both lists are resolved by field number only; an empty name is passed, so every column comes
// from the dictionary.
bool ClsSQLHelper::NewJoinStatement_3(int16_t iTabJoin, const std::vector<int16_t>& IpCampiPrec,
                                      const std::vector<int16_t>& IpCampiJoin, int16_t iTabPrec,
                                      int16_t intTipoJoin) {
  if (!builder_) return false;
  const std::string joined = CacheTableName(iTabJoin);
  std::vector<std::string> previous, joining;
  for (int16_t field : IpCampiPrec) previous.push_back(ColumnName(iTabPrec, field, ""));
  for (int16_t field : IpCampiJoin) joining.push_back(ColumnName(iTabJoin, field, ""));
  return JoinedWithinArchive(
      iTabJoin, builder_->NewJoinStatement_3(intTipoJoin, joined, TableName(iTabPrec), previous, joining));
}

bool ClsSQLHelper::NewJoinStatement_4(int16_t iTabJoin, int16_t IpCampoPrec, int16_t intConfronto,
                                      int16_t IpCampoJoin, int16_t iTabPrec, int16_t intTipoJoin) {
  if (!builder_) return false;
  const std::string joined = CacheTableName(iTabJoin);
  return JoinedWithinArchive(
      iTabJoin, builder_->NewJoinStatement_4(intTipoJoin, joined, TableName(iTabPrec),
                                             ColumnName(iTabPrec, IpCampoPrec, ""), intConfronto,
                                             ColumnName(iTabJoin, IpCampoJoin, "")));
}

// Each pair resolves its own previous table and column, so one join may link fields of several
// tables already in the statement.
bool ClsSQLHelper::NewJoinStatement_7(int16_t iTabJoin, const std::vector<JoinField>& Campi, int16_t intTipoJoin) {
  if (!builder_) return false;
  const std::string joined = CacheTableName(iTabJoin);
  std::vector<platform::SqlBuilder::JoinPair> pairs;
  for (const JoinField& f : Campi)
    pairs.push_back({TableName(f.iTabPrec), ColumnName(f.iTabPrec, f.IpCampoPrec, ""), f.intConfronto,
                     ColumnName(iTabJoin, f.IpCampoJoin, "")});
  return JoinedWithinArchive(iTabJoin, builder_->NewJoinStatement_7(intTipoJoin, joined, pairs));
}

bool ClsSQLHelper::AddCrossJoin(int16_t iTabJoin) {
  if (!builder_) return false;
  return JoinedWithinArchive(iTabJoin, builder_->AddCrossJoin(CacheTableName(iTabJoin)));
}

// Goes straight to the statement object and is outside the first-condition rule.
bool ClsSQLHelper::AddJoinOtherCondition(const std::string& strOperatore, int16_t IpCampo, int16_t intConfronto,
                                         const platform::SqlValue& objValore, const std::string& strNomeCampo,
                                         int16_t iTab) {
  return builder_ && builder_->AddJoinOtherCondition_2(strOperatore, TableName(iTab),
                                                       ColumnName(iTab, IpCampo, strNomeCampo), intConfronto,
                                                       objValore);
}

// Both automatic flags go off first, so the "(" prefix of the first-condition rule does not
// interfere; the flags stay off for later calls. The text comes from the statement object
// directly, without CreateSQL's automatic conditions.
std::string ClsSQLHelper::CreateSQLCond(const std::optional<std::string>& USE_Sys_NumArc,
                                        const std::optional<std::string>& USE_Sys_NumDic,
                                        const std::optional<std::string>& USE_Sys_Storico) {
  if (!builder_) return "";
  automatic_num_arc_ = false;
  automatic_storico_ = false;
  bool before = false;
  if (USE_Sys_NumArc) {
    bool alone = !USE_Sys_NumDic && !USE_Sys_Storico;
    // The given conditions share one pair of parentheses: the first opens with "(", the last
    // closes with ")". Example with only NumArc and Storico: "(" on Sys_NumArc, then " AND " on
    // Sys_Storico with ")". The opening "(" survives the first-condition rule because it begins
    // with "(".
    AddConfCampoValore("(", 0, 0, platform::SqlValue::Text(*USE_Sys_NumArc), kColNumArc, 0, alone ? ")" : "");
    before = true;
  }
  if (USE_Sys_NumDic) {
    AddConfCampoValore(before ? " AND " : "(", 0, 0, platform::SqlValue::Text(*USE_Sys_NumDic), kColNumDic, 0,
                       USE_Sys_Storico ? "" : ")");
    before = true;
  }
  if (USE_Sys_Storico)
    AddConfCampoValore(before ? " AND " : "(", 0, 0, platform::SqlValue::Text(*USE_Sys_Storico), kColStorico, 0,
                       ")");
  return builder_->CreateSQL();
}

// Without a statement object these flags read false and setting them does nothing.
bool ClsSQLHelper::Count() const { return builder_ && builder_->Count(); }
void ClsSQLHelper::SetCount(bool value) {
  if (builder_) builder_->SetCount(value);
}
bool ClsSQLHelper::Delete() const { return builder_ && builder_->Delete(); }
void ClsSQLHelper::SetDelete(bool value) {
  if (builder_) builder_->SetDelete(value);
}
bool ClsSQLHelper::Update() const { return builder_ && builder_->Update(); }
void ClsSQLHelper::SetUpdate(bool value) {
  if (builder_) builder_->SetUpdate(value);
}

}  // namespace qorvan
