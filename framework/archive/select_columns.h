// clsSelectColumns: the column list of a SELECT on the archive tables, in the
// system's terms (table number and field number), kept in the record store's
// column-list object.  Also the one lookup both builder classes share: the
// column name behind a field code ("T001.015").
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/recordstore/sql_builder.h"

namespace qorvan {

namespace platform {
class RecordStore;
}  // namespace platform

// The column of field `field` of table `table` from the store's field-code
// dictionary, trimmed; "" when the store is missing or does not know the
// field (the statement object then refuses the condition).  Changes nothing.
std::string FieldColumnName(platform::RecordStore* store, int16_t table, int16_t field);

class ClsSelectColumns {
 public:
  ClsSelectColumns();
  ~ClsSelectColumns();
  ClsSelectColumns(const ClsSelectColumns&) = delete;
  ClsSelectColumns& operator=(const ClsSelectColumns&) = delete;

  // Takes the store's column-list object.  False without a store.
  bool InitProperties(platform::RecordStore* objInteropDBSql);
  // Adds the column of table iTab (its complete name) named strNomeCampo, or
  // looked up from IpCampo when that is empty; with bolAlias the column is
  // named "T" + table (3 digits) + "_" + column in the result.  False before
  // InitProperties or when the table has no file.
  bool AddColumn(int16_t iTab, int16_t IpCampo, const std::string& strNomeCampo = "", bool bolAlias = false);
  // An aggregate column: strFunzione (COUNT, SUM, MIN, MAX, AVG) of field
  // IpCampo of iTab (or of strNomeCampo), named strAlias in the result or,
  // without one, function + "_" + column.  COUNT with IpCampo 0 and no name
  // counts rows.  False before InitProperties or when the table has no file.
  bool AddCustomColumn(const std::string& strFunzione, int16_t iTab, int16_t IpCampo,
                       const std::string& strNomeCampo = "", const std::string& strAlias = "");
  // An assignment of an update by column: field IpCampo of iTab (the
  // builder's main table) gets objValore (a text in Windows-1252) ...
  bool AddUpdateColumn(int16_t iTab, int16_t IpCampo, const platform::SqlValue& objValore,
                       const std::string& strNomeCampo = "");
  // ... or the value of its field IpCampoDa in the same record.
  bool AddUpdateColumnFromColumn(int16_t iTab, int16_t IpCampo, int16_t IpCampoDa,
                                 const std::string& strNomeCampo = "", const std::string& strNomeCampoDa = "");
  // The store's column-list object (null before InitProperties).
  const platform::SelectColumns* SelectColumns() const { return columns_.get(); }

 private:
  // The table's complete name and the column of a field (a name given wins).
  bool Target(int16_t iTab, int16_t IpCampo, const std::string& strNomeCampo, std::string& table,
              std::string& column) const;

  platform::RecordStore* store_ = nullptr;
  std::unique_ptr<platform::SelectColumns> columns_;
};

}  // namespace qorvan
