// clsSelectColumns and the field-code column lookup (see the header).
#include "framework/archive/select_columns.h"

#include "platform/recordstore/record_store.h"
#include "platform/recordstore/sql_builder.h"
#include "platform/text.h"

namespace qorvan {
namespace {

// Takes the absolute value and pads it with zeros to at least three digits: -7 gives "007", while
// 1234 stays "1234".
std::string ThreeDigits(int n) {
  std::string s = std::to_string(n < 0 ? -n : n);
  if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
  return s;
}


}  // namespace

// Builds the field code "T" + table + "." + field (table 5, field 12 gives "T005.012") and asks
// the store for that field's info. Returns the trimmed NomeCampo, or "" when there is no store or
// the lookup fails.
std::string FieldColumnName(platform::RecordStore* store, int16_t table, int16_t field) {
  if (!store) return "";
  platform::FieldInfo info;
  if (!store->ReadInfoCampoApplicativo(info, "T" + ThreeDigits(table) + "." + ThreeDigits(field))) return "";
  return platform::Trim(info.NomeCampo, platform::kBlanks);
}

ClsSelectColumns::ClsSelectColumns() = default;
ClsSelectColumns::~ClsSelectColumns() = default;

// Keeps the store and takes its select-columns helper. Returns false when either one is missing,
// and every Add method then returns false without doing anything.
bool ClsSelectColumns::InitProperties(platform::RecordStore* objInteropDBSql) {
  store_ = objInteropDBSql;
  columns_ = store_ ? store_->SQLHelperSelectColumns_GetObject() : nullptr;
  return columns_ != nullptr;
}

// The first step shared by all Add methods. It fails when the helper is missing or the table's
// complete name is empty. A non-blank strNomeCampo is used as the column; otherwise the field-code
// lookup supplies it, which may give "".
bool ClsSelectColumns::Target(int16_t iTab, int16_t IpCampo, const std::string& strNomeCampo, std::string& table,
                              std::string& column) const {
  if (!columns_) return false;
  table = store_->GetTabCompleteName(iTab);
  if (table.empty()) return false;
  const std::string named = platform::Trim(strNomeCampo, platform::kBlanks);
  column = named.empty() ? FieldColumnName(store_, iTab, IpCampo) : named;
  return true;
}

bool ClsSelectColumns::AddColumn(int16_t iTab, int16_t IpCampo, const std::string& strNomeCampo, bool bolAlias) {
  std::string table, column;
  if (!Target(iTab, IpCampo, strNomeCampo, table, column)) return false;
  // The alias joins the table code and the column: table 3 with column "CODE" is selected as
  // "T003_CODE".
  if (bolAlias) columns_->AddColumn_3(table, column, "T" + ThreeDigits(iTab) + "_" + column);
  else columns_->AddColumn(table, column);
  return true;
}

bool ClsSelectColumns::AddCustomColumn(const std::string& strFunzione, int16_t iTab, int16_t IpCampo,
                                       const std::string& strNomeCampo, const std::string& strAlias) {
  std::string table, column;
  if (!Target(iTab, IpCampo, strNomeCampo, table, column)) return false;
  // COUNT of the rows names no field.
  if (IpCampo == 0 && platform::Trim(strNomeCampo, platform::kBlanks).empty()) column.clear();
  columns_->AddCustomColumn_2(strFunzione, table, column, platform::Trim(strAlias, platform::kBlanks));
  return true;
}

bool ClsSelectColumns::AddUpdateColumn(int16_t iTab, int16_t IpCampo, const platform::SqlValue& objValore,
                                       const std::string& strNomeCampo) {
  std::string table, column;
  if (!Target(iTab, IpCampo, strNomeCampo, table, column)) return false;
  columns_->AddUpdateColumn(table, column, objValore);
  return true;
}

bool ClsSelectColumns::AddUpdateColumnFromColumn(int16_t iTab, int16_t IpCampo, int16_t IpCampoDa,
                                                 const std::string& strNomeCampo,
                                                 const std::string& strNomeCampoDa) {
  std::string table, column, from;
  // Both columns are resolved in the same table iTab. The second call writes the same table name
  // again, so table stays valid for both columns.
  if (!Target(iTab, IpCampo, strNomeCampo, table, column) || !Target(iTab, IpCampoDa, strNomeCampoDa, table, from))
    return false;
  columns_->AddUpdateColumnFromColumn(table, column, table, from);
  return true;
}

}  // namespace qorvan
