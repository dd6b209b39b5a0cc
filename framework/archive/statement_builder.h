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
// archive-number condition to stay within the current archive, whether it is
// the main table or a joined one.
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
  // By the position (1-based) of a column of the builder's column list.
  bool AddOrderByValue(int32_t intPosizione, int16_t intTipo = 0);
  // By an alias of the builder's column list ("T001_Nome", "SUM_Importo").
  bool AddOrderByCustom(const std::string& strAlias, int16_t intTipo = 0);
  bool AddGroupBy(int16_t IpCampo, int16_t iTab = 0, const std::string& strNomeCampo = "");
  // A condition on an aggregate (COUNT, SUM, MIN, MAX, AVG) of a field of the
  // groups; COUNT with IpCampo 0 and no name counts the group's rows.
  bool AddHaving(const std::string& strOperatore, const std::string& strFunzione, int16_t IpCampo,
                 int16_t intConfronto, const platform::SqlValue& objValore, const std::string& strNomeCampo = "",
                 int16_t iTab = 0, const std::string& strOpChiusura = "");

  // Joins of table iTabJoin to a table already in the statement (iTabPrec, 0
  // the main table).  intTipoJoin: 0 inner, 1 left outer, 2 right outer.  A
  // joined table kept per archive (or per history) is joined within the
  // current archive: its archive-number (history) condition goes into the
  // join's own condition when the automatic flag is on at the join.
  // On its field IpCampoJoin equal to IpCampoPrec of the previous table.
  bool NewJoinStatement(int16_t iTabJoin, int16_t IpCampoPrec, int16_t IpCampoJoin,
                        const std::string& strNomeCampoPrec = "", const std::string& strNomeCampoJoin = "",
                        int16_t iTabPrec = 0, int16_t intTipoJoin = 0);
  // On equal pairs of fields, the two lists read side by side.
  bool NewJoinStatement_3(int16_t iTabJoin, const std::vector<int16_t>& IpCampiPrec,
                          const std::vector<int16_t>& IpCampiJoin, int16_t iTabPrec = 0, int16_t intTipoJoin = 0);
  // On one comparison (codes as for the conditions).
  bool NewJoinStatement_4(int16_t iTabJoin, int16_t IpCampoPrec, int16_t intConfronto, int16_t IpCampoJoin,
                          int16_t iTabPrec = 0, int16_t intTipoJoin = 0);
  // On comparisons whose previous tables may differ.
  struct JoinField {
    int16_t iTabPrec = 0;
    int16_t IpCampoPrec = 0;
    int16_t intConfronto = 0;
    int16_t IpCampoJoin = 0;
  };
  bool NewJoinStatement_7(int16_t iTabJoin, const std::vector<JoinField>& Campi, int16_t intTipoJoin = 0);
  // Every record of iTabJoin with every record before (within the current
  // archive for a table kept per archive).
  bool AddCrossJoin(int16_t iTabJoin);
  // A further condition of the last join: its field against a value.
  bool AddJoinOtherCondition(const std::string& strOperatore, int16_t IpCampo, int16_t intConfronto,
                             const platform::SqlValue& objValore, const std::string& strNomeCampo = "",
                             int16_t iTab = 0);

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
  // Caches the complete name of a table about to be joined; its name.
  std::string CacheTableName(int16_t iTab);
  // After a join of iTabJoin: its archive-number and history conditions.
  bool JoinedWithinArchive(int16_t iTabJoin, bool joined);
  // The archive-number and history values of a table's open file (opened
  // when its block is blank); false, with message 90016 naming `operation`,
  // when there is none.
  bool ScopeValues(int16_t table, const std::string& operation, std::string& archive, std::string& history);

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
