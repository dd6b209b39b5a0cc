// ClsAccessoAdo: plain SQL access to the suite's shared databases (registry,
// reference tables, property data) beside the keyed archives.  It reads
// ServerConfig.ini (once per process), builds the connection string of the
// configured dialect — SQL Server, MySQL, PostgreSQL, or the embedded SQLite
// database that is the default when the file is absent — runs a query and
// hands back a disconnected recordset (the connection is closed after every
// query), and writes the dialect-dependent SQL fragments.
//
// Failures end in a numbered message and an empty result; nothing is thrown.
// Messages show the connection string with its password replaced by "***",
// and the decoded password never appears in any text shown.
//
// The Prepare... fragments paste their arguments into SQL text unchanged
// (quotes inside values are not doubled): they are for trusted text built by
// the program.  Values that come from input files go through the `params`
// form of EseguiQuery as bound parameters.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/server_config.h"
#include "platform/system.h"

namespace qorvan {

using platform::db::Recordset;
using SqlValue = platform::db::Value;

// Values of TipoSql.
constexpr int32_t kTipoSqlServer = 0, kTipoMySql = 1, kTipoPostgreSql = 2, kTipoSqlite = 3;

class ClsAccessoAdo {
 public:
  ClsAccessoAdo();
  ~ClsAccessoAdo();
  ClsAccessoAdo(const ClsAccessoAdo&) = delete;
  ClsAccessoAdo& operator=(const ClsAccessoAdo&) = delete;

  // Stores the owner program (user-management number and year flag), takes
  // its name, and builds the connection string with no catalog (so on SQL
  // Server the application's default catalog applies).  Reads ServerConfig.ini
  // when no object of the process has read it yet.  May show 95199 / 95202.
  void SetApplication(int32_t enumProcedura, int32_t enumProceduraAnno);

  // Runs a statement and returns its rows, disconnected; nullopt after an
  // error (message 95193 for the connection, 95197 for the statement, unless
  // messages are suppressed), before SetApplication (95201), or on SQL Server
  // without a server.  A catalog given here counts only when the connection
  // string is still to be built.  With bolReplaceNull, ReplaceDbNull runs on
  // the result.  The connection is closed again before returning.
  std::optional<Recordset> EseguiQuery(const std::string& strQuery, bool bolReplaceNull,
                                       const std::string& strInitialCatalog);
  // The same with bound parameters: one value per "?" of the statement.
  std::optional<Recordset> EseguiQuery(const std::string& strQuery, const std::vector<SqlValue>& params,
                                       bool bolReplaceNull, const std::string& strInitialCatalog);

  // Replaces the Null values of the recordset in place by the type rules
  // (adInteger / adNumeric 0, adBoolean / adTinyInt False, adDBTimeStamp the
  // NullDate, adVarChar / adVarWChar "", adBinary left Null; any other type
  // shows 95129 unless messages are suppressed).  On PostgreSQL the recordset
  // is first rebuilt without fields whose name repeats an earlier one (any
  // case); on MySQL non-Null adTinyInt values become Booleans.  Leaves the
  // recordset on its first row.
  void ReplaceDbNull(Recordset& rs);

  // True when the database exists: with DbUnico the studio database
  // "QXSTUDIO-" + CodiceStudio, otherwise sNomeDb.  The name goes in as a bound
  // parameter; on the embedded dialect the database file is looked for.
  bool ExistDataBase(const std::string& sNomeDb);
  // True when "SELECT * FROM <table> WHERE 1=0" runs (messages suppressed
  // around the probe).  Unless the run's shared object has DbUnico or
  // bolNoControlloDb is set, the database must exist first.  The table name is
  // SQL text: trusted names only.
  bool ExistTable(const std::string& strNomeTabella, const std::string& strNomeDb, const std::string& strSchema,
                  bool bolNoControlloDb);
  // Whether the reference table `strTable` (a trusted name, qualified as
  // PrepareTable gives it) can be read: probed once per object with
  // ExistTable, without the database check.  A table found missing is noted
  // once in the message log, so that lookups of a studio database whose
  // reference tables were never loaded answer empty without a box a record.
  bool ReferenceTableReadable(const std::string& strTable);
  // True when the Versioning table has a row (with DbUnico: the row of
  // sKeyProcedura, bound as a parameter; otherwise any row of sDbName's table).
  bool CheckDbVersion(const std::string& sDbName, const std::string& sMinVersion, const std::string& sKeyProcedura);

  // The text between the first "FROM " and the next blank, upper-cased; ""
  // when either is missing.
  static std::string GetDbName(const std::string& strQuery);
  // "dd/mm/yyyy".
  static std::string Date2String(const platform::DateTime& dtmDate);

  bool ConnectionAlreadyOpen() const;
  bool DbUnico() const { return db_unico_; }
  const std::string& CodiceStudio() const { return codice_studio_; }
  int32_t TipoSql() const { return tipo_sql_; }
  // Never assigned: the zero date (30 December 1899).
  platform::DateTime NullDate() const { return null_date_; }

  // Drops every row whose "PK_NumIdAna" equals the previous row's.
  void RemoveDuplicates(Recordset& rs);
  // The "Checkbox" column, rows matched on "PK_NumIdAna".  False (nothing
  // changed) when a needed column is missing.
  // ClearChecked: every row unchecked.
  bool ClearChecked(Recordset& rs);
  // SetChecked: rows of rs whose PK_NumIdAna appears in `checked` are checked.
  bool SetChecked(Recordset& rs, const Recordset& checked);
  // GetChecked: a copy of rs holding only its checked rows (nullopt when rs
  // has no Checkbox column).
  std::optional<Recordset> GetChecked(const Recordset& rs);

  // Dialect fragments.  Arguments are pasted as they are: trusted text only.
  std::string PrepareTable(const std::string& strDatabase, const std::string& strTable) const;
  std::string PrepareString(const std::string& strValue) const;
  // strDate: "dd/mm/yyyy hh:mm:ss" (or "dd/mm/yyyy").
  std::string PrepareDate(const std::string& strDate) const;
  std::string PrepareBoolean(bool bolValue) const;
  // varDefaultValue: text in quotes, integer / Boolean as plain text, any
  // other kind or Null (missing) left empty.
  std::string PrepareIsNullClause(const std::string& strField, const SqlValue& varDefaultValue = SqlValue()) const;
  std::string PrepareIsNullFieldClause(const std::string& strFirstField, const std::string& strSecondField) const;
  std::string PrepareLenClause(const std::string& strField) const;
  std::string PrepareRPad(const std::string& strField, int intLenght, const std::string& strPadChar) const;
  std::string PrepareConcat(const std::vector<std::string>& Args) const;

  // Beyond the class's own members, for the reference-data loader and tests:
  // the connection string as built (with the password: never show it), the
  // program name, the configuration file path, and a text with every secret
  // of this object masked.
  const std::string& ConnectionString() const { return connection_string_; }
  const std::string& ProgramName() const { return program_name_; }
  std::string ConfigFilePath() const;
  std::string MaskSecrets(const std::string& text) const;

  // Host path of the embedded database of a name: <system root>/db/<name>.db,
  // with characters that could leave the folder replaced by "_".
  static std::string EmbeddedDatabaseFile(const std::string& strDatabase);

 private:
  void BuildConnectionString(const std::string& catalog);
  std::optional<Recordset> Run(const std::string& connection_string, const std::string& sql,
                               const std::vector<SqlValue>& params, bool replace_null);
  void ReportError(int number, const std::string& stage, const platform::db::DbStatus& status,
                   const std::string& connection_string);
  std::string DefaultCatalog() const;
  std::string StudioDatabase() const { return "QXSTUDIO-" + codice_studio_; }

  platform::db::Connection connection_;
  std::string connection_string_;
  bool application_set_ = false;
  int32_t enum_procedura_ = 0;
  int32_t enum_procedura_anno_ = 0;
  std::string program_name_;
  bool db_unico_ = false;
  int32_t tipo_sql_ = kTipoSqlServer;
  std::string codice_studio_;
  std::string password_;  // decoded SqlPwd, kept only to mask it
  std::map<std::string, bool> reference_tables_;  // ReferenceTableReadable's answers
  platform::DateTime null_date_;
};

// ---- Process-wide state of the module ---------------------------------------

// The run's one shared database-access object: the archive layer's start of
// the record store makes it for application 26 when there is none (and reads
// the studio prefix of the database name from it), the driver replaces it
// with one for application 37 for the transfer, whose lookups use it.
// Create replaces an earlier object; Drop releases it.  Get answers nullptr
// when there is none.
ClsAccessoAdo& CreateRunAccessoAdo();
ClsAccessoAdo* GetRunAccessoAdo();
void DropRunAccessoAdo();

// The one flag that silences the messages of every object (raised only by
// ExistTable around its probe).
bool AdoMessagesSuppressed();

// Tests: forget the configuration text read, so the next object reads the
// file again.
void ResetServerConfigForTesting();

}  // namespace qorvan
