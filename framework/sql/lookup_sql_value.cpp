// LookupSqlValue over a short-lived ClsAccessoAdo.
#include "framework/sql/lookup_sql_value.h"

namespace qorvan {

// Same lookup with no bound parameters, so any values must already be written into the statement
// text.
std::string LookupSqlValue(const std::string& strSql, const std::string& strField) {
  return LookupSqlValue(strSql, {}, strField);
}

std::string LookupSqlValue(const std::string& strSql, const std::vector<SqlValue>& params,
                           const std::string& strField) {
  // A fresh access object for each call, tied to program 37 with year flag 0, whose configuration
  // picks the database.
  ClsAccessoAdo ado;
  ado.SetApplication(37, 0);
  std::optional<Recordset> rs = ado.EseguiQuery(strSql, params, true, "");
  // A failed query and a query with no row both answer "", as a missing field does below.
  if (!rs || rs->Eof()) return "";
  const SqlValue* value = rs->Field(strField);
  return value ? value->ToText() : "";
}

}  // namespace qorvan
