// clsSQLHelper: the system's front to the record store's statement object.
// It speaks in table numbers and field numbers, turns them into the store's
// complete table names and column names, and adds the conditions that every
// statement on a shared archive table needs: the archive number (Sys_NumArc)
// and, on history tables, Sys_Storico.  The statement object keeps every
// value as a bound parameter; the text it writes holds "?" placeholders only.
//
// First-condition rule: the first condition's operator is trimmed and
// upper-cased and kept only when it is "", "NOT" or begins with "("; on a
// table that gets an automatic condition, "(" goes in front of it, so that
// CreateSQL can close the caller's conditions with ") AND" before its own.
//
// Archive-number table: a table whose file keeps the records of every archive
// in one store table (kinds ARC, TMP, and OLD with DB) — each of them needs the
// archive-number condition to stay within the current archive.
//
// Every Add... returns false when there is no statement object or it refused
// the call (unknown column or table, bad operator); a refused call leaves the
// statement object unusable, so CreateSQL then answers "" and nothing runs.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/recordstore/sql_builder.h"

namespace qorvan {

// A text to be matched literally inside a LIKE pattern: "\", "%" and "_" are
// escaped with "\" (the store's LIKE uses "\" as its escape character), so
// a key part holding them matches only itself.
std::string EscapeLikeText(const std::string& text);

namespace platform {
class RecordStore;
}
class ClsSelectColumns;

class ClsSQLHelper {
 public:
  ClsSQLHelper();
  ~ClsSQLHelper();
  ClsSQLHelper(const ClsSQLHelper&) = delete;
  ClsSQLHelper& operator=(const ClsSQLHelper&) = delete;

  // Obtains the statement object on main table iTabPrinc and caches its name.
  // False (no statement object) without a store or when the table has no file.
  bool InitProperties(platform::RecordStore* objInteropDBSql, int16_t iTabPrinc, bool bolDistinct = false,
                      int32_t intNumTop = 0, const ClsSelectColumns* objColumns = nullptr);

  // Conditions.  iTab 0 is the main table; an empty strNomeCampo is looked
  // up from IpCampo; strOpChiusura (a closing text such as ")") follows the
  // condition.  Comparison codes: 0 "=", 1 "<>", 2 ">", 3 ">=", 4 "<", 5 "<=".
  bool AddConfCampoValore(const std::string& strOperatore, int16_t IpCampo, int16_t intConfronto,
                          const platform::SqlValue& objValore, const std::string& strNomeCampo = "",
                          int16_t iTab = 0, const std::string& strOpChiusura = "");
  bool AddConfLikeValore(const std::string& strOperatore, int16_t IpCampo, const std::string& strValore,
                         const std::string& strNomeCampo = "", int16_t iTab = 0,
                         const std::string& strOpChiusura = "");
  bool AddConfCampoIsNull(const std::string& strOperatore, int16_t IpCampo, const std::string& strNomeCampo = "",
                          int16_t iTab = 0, const std::string& strOpChiusura = "");
  // Field IpCampo1 of iTab1 compared with field IpCampo2 of iTab2.
  bool AddConfCampoCampo(const std::string& strOperatore, int16_t IpCampo1, int16_t intConfronto, int16_t IpCampo2,
                         const std::string& strNomeCampo1 = "", const std::string& strNomeCampo2 = "",
                         int16_t iTab1 = 0, int16_t iTab2 = 0, const std::string& strOpChiusura = "");
  bool AddConfBetweenValori(const std::string& strOperatore, int16_t IpCampo, const platform::SqlValue& objValore1,
                            const platform::SqlValue& objValore2, const std::string& strNomeCampo = "",
                            int16_t iTab = 0, const std::string& strOpChiusura = "");
  bool AddConfCampoInValori(const std::string& strOperatore, int16_t IpCampo,
                            const std::vector<platform::SqlValue>& objValori, const std::string& strNomeCampo = "",
                            int16_t iTab = 0, const std::string& strOpChiusura = "");
  // intTipo: 0 ascending, 1 descending.
  bool AddOrderBy(int16_t IpCampo, int16_t iTab = 0, const std::string& strNomeCampo = "", int16_t intTipo = 0);

  // The statement text ("" without a statement object or when it refused a
  // call).  With an automatic condition it first takes the main table's
  // position block (opening the file when needed; when it stays blank:
  // message 90016 naming CreateSQL and "") and adds the archive-number and
  // history conditions, once per builder.
  std::string CreateSQL();
  // The statement with only the given equality conditions on Sys_NumArc,
  // Sys_NumDic and Sys_Storico (nullopt = not given); switches both automatic
  // conditions off.
  std::string CreateSQLCond(const std::optional<std::string>& USE_Sys_NumArc,
                            const std::optional<std::string>& USE_Sys_NumDic,
                            const std::optional<std::string>& USE_Sys_Storico);

  bool Count() const;
  void SetCount(bool value);
  bool Delete() const;
  void SetDelete(bool value);
  bool Update() const;
  void SetUpdate(bool value);

  int16_t ILIN() const { return main_table_; }
  platform::SqlBuilder* SQLHelperObject() const { return builder_.get(); }
  bool AutomaticSys_NumArc() const { return automatic_num_arc_; }
  void SetAutomaticSys_NumArc(bool value) { automatic_num_arc_ = value; }
  bool AutomaticSys_StoricoF24() const { return automatic_storico_; }
  void SetAutomaticSys_StoricoF24(bool value) { automatic_storico_ = value; }
  bool bolSys_NumArc() const { return is_num_arc_; }
  bool bolSys_StoricoF24() const { return is_storico_; }

 private:
  std::string TableName(int16_t iTab) const;
  std::string ColumnName(int16_t iTab, int16_t IpCampo, const std::string& strNomeCampo) const;
  // The operator after the first-condition rule; marks a condition added.
  std::string ConditionOperator(const std::string& strOperatore, const std::string& column);

  platform::RecordStore* store_ = nullptr;
  std::unique_ptr<platform::SqlBuilder> builder_;
  std::map<std::string, std::string> table_names_;  // by table number (3 digits)
  int16_t main_table_ = 0;
  bool first_condition_ = true;
  bool automatic_num_arc_ = true;
  bool automatic_storico_ = true;
  bool is_num_arc_ = false;
  bool is_storico_ = false;
  bool automatic_added_ = false;
};

}  // namespace qorvan
