// clsSelectColumns and the field-code column lookup (see the header).
#include "framework/archive/select_columns.h"

#include "platform/recordstore/record_store.h"
#include "platform/recordstore/sql_builder.h"
#include "platform/text.h"

namespace qorvan {
namespace {

std::string ThreeDigits(int n) {
  std::string s = std::to_string(n < 0 ? -n : n);
  if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
  return s;
}


}  // namespace

std::string FieldColumnName(platform::RecordStore* store, int16_t table, int16_t field) {
  if (!store) return "";
  platform::FieldInfo info;
  if (!store->ReadInfoCampoApplicativo(info, "T" + ThreeDigits(table) + "." + ThreeDigits(field))) return "";
  return platform::Trim(info.NomeCampo, platform::kBlanks);
}

ClsSelectColumns::ClsSelectColumns() = default;
ClsSelectColumns::~ClsSelectColumns() = default;

bool ClsSelectColumns::InitProperties(platform::RecordStore* objInteropDBSql) {
  store_ = objInteropDBSql;
  columns_ = store_ ? store_->SQLHelperSelectColumns_GetObject() : nullptr;
  return columns_ != nullptr;
}

bool ClsSelectColumns::AddColumn(int16_t iTab, int16_t IpCampo, const std::string& strNomeCampo, bool bolAlias) {
  if (!columns_) return false;
  std::string table = store_->GetTabCompleteName(iTab);
  if (table.empty()) return false;
  std::string column = strNomeCampo.empty() ? FieldColumnName(store_, iTab, IpCampo) : platform::Trim(strNomeCampo, platform::kBlanks);
  if (bolAlias) columns_->AddColumn_3(table, column, "T" + ThreeDigits(iTab) + "_" + column);
  else columns_->AddColumn(table, column);
  return true;
}

}  // namespace qorvan
