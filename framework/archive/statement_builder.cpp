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

constexpr const char* kColNumArc = "Sys_NumArc";
constexpr const char* kColStorico = "Sys_Storico";
constexpr const char* kColNumDic = "Sys_NumDic";

std::string ThreeDigits(int n) {
  std::string s = std::to_string(n < 0 ? -n : n);
  if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
  return s;
}


bool SameName(const std::string& a, const char* b) { return platform::Upper(platform::Trim(a, platform::kBlanksAndTabs)) == platform::Upper(b); }

bool IsBlank(const std::string& block) { return block.find_first_not_of(' ') == std::string::npos; }

}  // namespace

ClsSQLHelper::ClsSQLHelper() = default;
ClsSQLHelper::~ClsSQLHelper() = default;

bool ClsSQLHelper::InitProperties(platform::RecordStore* objInteropDBSql, int16_t iTabPrinc, bool bolDistinct,
                                  int32_t intNumTop, const ClsSelectColumns* objColumns) {
  store_ = objInteropDBSql;
  main_table_ = iTabPrinc;
  first_condition_ = true;
  automatic_added_ = false;
  table_names_.clear();
  builder_.reset();

  int file = NRTABIDX(iTabPrinc);
  if (file > 0) {
    const DesFile& f = DesFileAt(file);
    std::string kind = platform::Trim(f.path, platform::kBlanksAndTabs);
    is_num_arc_ = kind == "ARC" || kind == "TMP" || (kind == "OLD" && f.db != 0);
    is_storico_ = platform::Trim(f.prefix_tab, platform::kBlanksAndTabs) == "F24";
  } else {
    is_num_arc_ = is_storico_ = false;
  }
  if (!store_) return false;
  builder_ = store_->SQLHelper_GetObject(iTabPrinc, bolDistinct, intNumTop,
                                         objColumns ? objColumns->SelectColumns() : nullptr);
  table_names_[ThreeDigits(iTabPrinc)] = store_->GetTabCompleteName(iTabPrinc);
  return builder_ != nullptr;
}

std::string ClsSQLHelper::TableName(int16_t iTab) const {
  auto it = table_names_.find(ThreeDigits(iTab == 0 ? main_table_ : iTab));
  return it == table_names_.end() ? std::string() : it->second;
}

std::string ClsSQLHelper::ColumnName(int16_t iTab, int16_t IpCampo, const std::string& strNomeCampo) const {
  if (!platform::Trim(strNomeCampo, platform::kBlanksAndTabs).empty()) return platform::Trim(strNomeCampo, platform::kBlanksAndTabs);
  return FieldColumnName(store_, iTab == 0 ? main_table_ : iTab, IpCampo);
}

std::string ClsSQLHelper::ConditionOperator(const std::string& strOperatore, const std::string& column) {
  if (!first_condition_) return strOperatore;
  first_condition_ = false;
  std::string op = platform::Upper(platform::Trim(strOperatore, platform::kBlanksAndTabs));
  if (!(op.empty() || op == "NOT" || op[0] == '(')) op.clear();
  if ((automatic_num_arc_ && is_num_arc_ && !SameName(column, kColNumArc)) ||
      (automatic_storico_ && is_storico_ && !SameName(column, kColStorico)))
    op = "(" + op;
  return op;
}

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

bool ClsSQLHelper::AddOrderBy(int16_t IpCampo, int16_t iTab, const std::string& strNomeCampo, int16_t intTipo) {
  if (!builder_) return false;
  return builder_->AddOrderBy(TableName(iTab), ColumnName(iTab, IpCampo, strNomeCampo), intTipo);
}

std::string ClsSQLHelper::CreateSQL() {
  if (!builder_) return "";
  bool archive = automatic_num_arc_ && is_num_arc_;
  bool history = automatic_storico_ && is_storico_;
  if ((archive || history) && !automatic_added_) {
    int file = NRTABIDX(main_table_);
    std::string block = GetPosBlk(file);
    if (IsBlank(block)) {
      OpenArchiveFile(file, 0);
      block = GetPosBlk(file);
    }
    if (IsBlank(block)) {
      ShowSQLError(main_table_, "CreateSQL", " File " + std::to_string(file) + " PosBlk non impostato");
      return "";
    }
    std::string archive_value, history_value;
    if (!store_->SQLHelper_GetPosBlk(block, main_table_, archive_value, history_value)) {
      // Without the value the statement would reach every archive.
      ShowSQLError(main_table_, "SQLHelper_GetPosBlk", store_->SQLHelper_LastError());
      return "";
    }
    automatic_added_ = true;
    bool any_before = !first_condition_;
    std::string archive_op;
    if (archive) {
      archive_op = any_before ? ") AND" : "";
      AddConfCampoValore(archive_op, 0, 0, platform::SqlValue::Text(archive_value), kColNumArc);
      any_before = true;
    }
    if (history) {
      std::string op = !any_before ? "" : (archive_op.find(')') == std::string::npos ? ") AND" : " AND");
      AddConfCampoValore(op, 0, 0, platform::SqlValue::Text(history_value), kColStorico);
    }
  }
  return builder_->CreateSQL();
}

std::string ClsSQLHelper::CreateSQLCond(const std::optional<std::string>& USE_Sys_NumArc,
                                        const std::optional<std::string>& USE_Sys_NumDic,
                                        const std::optional<std::string>& USE_Sys_Storico) {
  if (!builder_) return "";
  automatic_num_arc_ = false;
  automatic_storico_ = false;
  bool before = false;
  if (USE_Sys_NumArc) {
    bool alone = !USE_Sys_NumDic && !USE_Sys_Storico;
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
