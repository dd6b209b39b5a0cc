// ClsAccessoAdo: configuration, connection strings, queries and dialect fragments.
#include "framework/sql/database_access.h"

#include <cstdio>
#include <memory>
#include <set>

#include "framework/users/user_management.h"
#include "framework/util/numbered_messages.h"
#include "platform/cp1252.h"
#include "platform/msgbox.h"
#include "platform/db/connection_string.h"
#include "platform/fs.h"
#include "platform/sysroot.h"

namespace qorvan {
namespace {

using platform::db::DbStatus;
namespace db = platform::db;

// ServerConfig.ini as read by the first object of the process.
struct ConfigCache {
  // Set by the first BuildConnectionString of the process before the file is even looked at, so a
  // missing or unreadable file is never retried until ResetServerConfigForTesting.
  bool read = false;
  bool exists = false;
  std::string text;
};

// A function-local static shared by every ClsAccessoAdo. The file path of whichever object builds
// a connection string first decides which ServerConfig.ini is read. Later objects reuse that text
// even when their own ConfigFilePath points elsewhere.
ConfigCache& Config() {
  static ConfigCache cache;
  return cache;
}

// Process-wide, not per object. ExistTable raises it around its probe and restores the earlier
// value afterwards.
bool& Suppressed() {
  static bool suppressed = false;
  return suppressed;
}

// Owner of the run's shared object. Replacing or resetting it destroys the object held before.
std::unique_ptr<ClsAccessoAdo>& RunObject() {
  static std::unique_ptr<ClsAccessoAdo> object;
  return object;
}

// Every message of the module passes here, so the suppression flag silences all objects at once.
// The last two arguments of ShowMessage are always "" and 0.
void Message(int number, const std::string& t1, const std::string& t2 = "", const std::string& t3 = "",
             const std::string& t4 = "") {
  if (Suppressed()) return;
  ShowMessage(number, t1, t2, t3, t4, "", 0);
}

// The next search starts after the inserted text, so a replacement that contains `what` cannot
// loop. An empty `what` returns at once, because find("") would match at every position forever.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + with.size())) {
    text.replace(p, what.size(), with);
  }
}

// Index of a field that must exist, or -1.
int FieldOf(const Recordset& rs, const char* name) { return rs.FieldIndex(name); }

}  // namespace

ClsAccessoAdo::ClsAccessoAdo() = default;
ClsAccessoAdo::~ClsAccessoAdo() = default;

// ---- Configuration and connection string -----------------------------------

std::string ClsAccessoAdo::ConfigFilePath() const {
  // The program object of this object's application and year flag. Both must be set by
  // SetApplication before the path means anything.
  const ProgramObject& program = GetProgramObject(enum_procedura_, enum_procedura_anno_, "");
  // The first-level folder of the program's archive path: the text cut after
  // the first "\" from its 4th character on ("D:\MERA-STD\..." -> "D:\MERA-STD\").
  std::string path = program.ArchiveDrive + program.CompletePath;
  // With a path shorter than 4 characters, or no backslash after the drive part, the prefix is
  // empty. The result is then just "ServerConfig.ini", relative to the current folder.
  size_t slash = path.size() >= 4 ? path.find('\\', 3) : std::string::npos;
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "ServerConfig.ini";
}

// Only applications 26, 37 and 30 have a catalog. Any other gives "", which on SQL Server yields
// an empty "Initial Catalog=;" and on the embedded dialect an empty file name.
std::string ClsAccessoAdo::DefaultCatalog() const {
  switch (enum_procedura_) {
    case 26: return "KVANAGRAARC";
    case 37: return "KVBD2004TAB";
    case 30: return "KVIMMOBILIARC";
    default: return "";
  }
}

std::string ClsAccessoAdo::EmbeddedDatabaseFile(const std::string& strDatabase) {
  std::string name;
  for (char c : strDatabase) {
    unsigned char u = static_cast<unsigned char>(c);
    bool bad = u < 0x20 || u == 0x7F || std::string("/\\:*?\"<>|").find(c) != std::string::npos;
    name += bad ? '_' : c;
  }
  if (!name.empty() && name.front() == '.') name.front() = '_';  // never "." / ".." / hidden
  return platform::SystemRoot() + "/db/" + platform::Cp1252ToUtf8(name) + ".db";
}

// The numbers are stored before the name lookup and the build, because ConfigFilePath and
// DefaultCatalog read them. The cleared string forces a fresh build even when an earlier
// SetApplication built one.
void ClsAccessoAdo::SetApplication(int32_t enumProcedura, int32_t enumProceduraAnno) {
  enum_procedura_ = enumProcedura;
  enum_procedura_anno_ = enumProceduraAnno;
  application_set_ = true;
  program_name_ = GetProgramObject(enumProcedura, enumProceduraAnno, "").name;
  connection_string_.clear();
  BuildConnectionString("");
}

void ClsAccessoAdo::BuildConnectionString(const std::string& catalog) {
  if (!application_set_) {
    // Before SetApplication the string stays empty, which EseguiQuery and the existence checks
    // take as "no connection".
    Message(95201, program_name_);
    return;
  }
  std::string file = ConfigFilePath();
  ConfigCache& config = Config();
  // The read flag is raised first, so even a failed ReadWholeFile leaves an empty text that later
  // objects reuse.
  if (!config.read) {
    config.read = true;
    config.exists = platform::PathExists(file);
    config.text.clear();
    if (config.exists) platform::ReadWholeFile(file, config.text);
  }
  platform::ServerSettings s = platform::ParseServerConfig(config.text);
  // An absent file means the embedded database, by design; a file that is
  // there but says nothing is worth a word.
  if (!s.file_found && config.exists) Message(95199, program_name_, file);
  // These fields are copied onto the object because every Prepare fragment, ReplaceDbNull and the
  // existence checks switch on them after the build.
  db_unico_ = s.db_unico;
  codice_studio_ = s.codice_studio;
  tipo_sql_ = static_cast<int32_t>(s.dialect);
  if (tipo_sql_ == kTipoPostgreSql) {
    // A password the workstation keeps for the studio database (none in the
    // file): psqlODBC would not look in the workstation's own password file.
    std::string host;
    int port = 0;
    // The server text is split with 5432 as the default port. Host and port serve only the
    // workstation password lookup, not the connection string.
    platform::SplitServerPort(s.machine_name, 5432, host, port);
    s.password = platform::LoginPassword(s, host, port, StudioDatabase());
  }
  // Kept after the possible lookup, so MaskSecrets also hides a password that came from the
  // workstation rather than from the file.
  password_ = s.password;
  // A server dialect without a machine name only warns. The string is still built, with an empty
  // server.
  if (tipo_sql_ != kTipoSqlite && s.machine_name.empty()) Message(95202, program_name_, file, s.section);

  // The check is case-insensitive, so a default port is appended only when the server text has
  // none. For example "db1" gives "SERVER=db1;PORT=3306", while "db1;port=3307" stays as it is.
  auto has_port = [&] { return platform::Upper(s.server).find(";PORT=") != std::string::npos; };
  std::string cs;
  switch (tipo_sql_) {
    case kTipoSqlServer:
      cs = "Provider=SQLOLEDB.1;Persist Security Info=False;";
      // With integrated authentication any user or password in the file is left out of the string.
      if (s.integrated_auth) {
        cs += "Integrated Security=SSPI;";
      } else {
        if (!s.user.empty()) cs += "User ID=" + s.user + ";";
        if (!s.password.empty()) cs += "Password=" + s.password + ";";
      }
      cs += "Initial Catalog=" + (catalog.empty() ? DefaultCatalog() : catalog) + ";";
      cs += "Data Source=" + s.server;
      break;
    case kTipoMySql:
      // The catalog argument plays no part on MySQL or PostgreSQL: the database is always the
      // studio database.
      cs = "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=" + s.server + (has_port() ? "" : ";PORT=3306") +
           ";DATABASE=" + StudioDatabase() + ";";
      if (!s.user.empty()) cs += "USER=" + s.user + ";";
      if (!s.password.empty()) cs += "PASSWORD=" + s.password;
      break;
    case kTipoPostgreSql:
      // Unlike MySQL, UID and PWD are always written here, even when empty.
      cs = "DRIVER={PostgreSQL Unicode};SERVER=" + s.server + (has_port() ? "" : ";PORT=5432") +
           ";DATABASE=" + StudioDatabase() + ";UID=" + s.user + ";PWD=" + s.password;
      break;
    default: {
      // Embedded: one database file per database name.
      std::string name = db_unico_ ? StudioDatabase() : (catalog.empty() ? DefaultCatalog() : catalog);
      cs = db::EmbeddedConnectionString(name.empty() ? std::string() : EmbeddedDatabaseFile(name));
      break;
    }
  }
  connection_string_ = cs;
}

std::string ClsAccessoAdo::MaskSecrets(const std::string& text) const {
  // The password itself first (where a driver echoed it, or where it holds a
  // ";" that would cut the item short), then every password item.
  std::string out = text;
  // An empty password_ leaves the text untouched, since ReplaceAll returns on an empty search
  // text.
  ReplaceAll(out, password_, "***");
  return db::MaskConnectionStringPassword(out);
}

void ClsAccessoAdo::ReportError(int number, const std::string& stage, const DbStatus& status,
                                const std::string& connection_string) {
  // Both the driver's error text and the connection string are masked, so neither a password item
  // nor an echoed password reaches the box.
  Message(number, program_name_, stage, MaskSecrets(std::to_string(status.number) + " " + status.description),
          MaskSecrets(connection_string));
}

// ---- Queries -----------------------------------------------------------------

std::optional<Recordset> ClsAccessoAdo::EseguiQuery(const std::string& strQuery, bool bolReplaceNull,
                                                    const std::string& strInitialCatalog) {
  return EseguiQuery(strQuery, {}, bolReplaceNull, strInitialCatalog);
}

std::optional<Recordset> ClsAccessoAdo::EseguiQuery(const std::string& strQuery,
                                                    const std::vector<SqlValue>& params, bool bolReplaceNull,
                                                    const std::string& strInitialCatalog) {
  // The catalog takes effect only here, on the first build. Once a string exists, later calls with
  // another catalog reuse it unchanged.
  if (connection_string_.empty()) BuildConnectionString(strInitialCatalog);
  if (connection_string_.empty()) return std::nullopt;
  // A SQL Server string without "Data Source" gives nullopt with no message of its own.
  if (tipo_sql_ == kTipoSqlServer && db::ConnectionStringProperty(connection_string_, "Data Source").empty()) {
    return std::nullopt;
  }
  return Run(connection_string_, strQuery, params, bolReplaceNull);
}

std::optional<Recordset> ClsAccessoAdo::Run(const std::string& cs, const std::string& sql,
                                            const std::vector<SqlValue>& params, bool replace_null) {
  // The current connection is kept only when DbUnico is set, it is open and its string equals
  // `cs`. Any other case sets the string and opens again, reporting 95193 with the masked string
  // on failure.
  if (!(db_unico_ && connection_.IsOpen()) || connection_.ConnectionString() != cs) {
    connection_.SetConnectionString(cs);
    DbStatus s = connection_.Open();
    if (!s.ok) {
      ReportError(95193, "connessione database", s, cs);
      return std::nullopt;
    }
  }
  Recordset rs;
  DbStatus s = connection_.Execute(sql, params, rs);
  // Disconnected: the rows are in memory, the connection is not kept.
  connection_.Close();
  if (!s.ok) {
    ReportError(95197, "esecuzione query", s, cs);
    return std::nullopt;
  }
  // Null replacement runs only on a successful result.
  if (replace_null) ReplaceDbNull(rs);
  return rs;
}

void ClsAccessoAdo::ReplaceDbNull(Recordset& rs) {
  if (tipo_sql_ == kTipoPostgreSql) {
    // A fresh client-side copy, without fields whose name repeats an earlier one.
    Recordset copy;
    std::vector<size_t> kept;
    std::set<std::string> names;
    for (size_t f = 0; f < rs.Fields().size(); ++f) {
      // Names are compared upper-cased, so of the fields "ID", "Name", "id" only indices 0 and 1
      // are kept, and every row keeps the values of the first "ID".
      if (!names.insert(platform::Upper(rs.Fields()[f].name)).second) continue;
      kept.push_back(f);
      copy.AddField(rs.Fields()[f]);
    }
    for (size_t r = 0; r < rs.RecordCount(); ++r) {
      std::vector<SqlValue> row;
      for (size_t f : kept) row.push_back(rs.Row(r)[f]);
      copy.AddRow(std::move(row));
    }
    rs = std::move(copy);
  }
  // This second pass runs for every dialect, on the rebuilt recordset when PostgreSQL rebuilt it.
  for (size_t r = 0; r < rs.RecordCount(); ++r) {
    for (size_t f = 0; f < rs.Fields().size(); ++f) {
      const platform::db::FieldInfo& field = rs.Fields()[f];
      SqlValue& v = rs.Row(r)[f];
      if (!v.IsNull()) {
        // A MySQL tinyint that is not Null is turned into a Boolean and skips the Null rules.
        if (tipo_sql_ == kTipoMySql && field.type == db::kAdTinyInt) v = SqlValue::Boolean(v.AsBoolean());
        continue;
      }
      switch (field.type) {
        case db::kAdInteger: v = SqlValue::Integer(0); break;
        case db::kAdNumeric: v = SqlValue::Numeric("0"); break;
        case db::kAdBoolean:
        case db::kAdTinyInt: v = SqlValue::Boolean(false); break;
        case db::kAdBinary: break;
        case db::kAdDbTimeStamp: v = SqlValue::Date(null_date_); break;
        case db::kAdVarChar:
        case db::kAdVarWChar: v = SqlValue::Text(""); break;
        // The message is shown once for each Null cell of an unknown type, so a column with many
        // Nulls shows it many times.
        default: Message(95129, std::to_string(field.type) + " (" + field.name + ")"); break;
      }
    }
  }
  rs.MoveFirst();
}

bool ClsAccessoAdo::ExistDataBase(const std::string& sNomeDb) {
  if (connection_string_.empty()) BuildConnectionString("");
  if (connection_string_.empty()) return false;
  // With DbUnico the argument is ignored and the studio database is looked for instead.
  std::string target = db_unico_ ? StudioDatabase() : sNomeDb;
  std::string sql;
  switch (tipo_sql_) {
    case kTipoSqlServer: sql = "SELECT name as dbName FROM master.dbo.sysdatabases WHERE name = ?"; break;
    case kTipoPostgreSql:
      sql = "SELECT DATNAME as dbName FROM PG_DATABASE WHERE DATISTEMPLATE = False AND DATNAME = ?";
      break;
    case kTipoMySql:
      sql = "SELECT SCHEMA_NAME as dbName FROM INFORMATION_SCHEMA.SCHEMATA WHERE SCHEMA_NAME = ?";
      break;
    // The embedded dialect needs no query: an empty name is false, otherwise the existence of the
    // database file decides.
    default: return !target.empty() && platform::PathExists(EmbeddedDatabaseFile(target));
  }
  // The name is bound, not pasted, so a quote in a database name cannot alter the statement.
  std::optional<Recordset> rs = EseguiQuery(sql, {SqlValue::Text(target)}, false, "");
  if (!rs || rs->Eof()) return false;
  const SqlValue* name = rs->Field("DbName");
  // The comparison ignores case, so a server that stores the name in another case still counts as
  // a match.
  return name && platform::Upper(name->ToText()) == platform::Upper(target);
}

bool ClsAccessoAdo::ExistTable(const std::string& strNomeTabella, const std::string& strNomeDb,
                               const std::string& /*strSchema*/, bool bolNoControlloDb) {
  if (connection_string_.empty()) BuildConnectionString("");
  const ClsAccessoAdo* run = GetRunAccessoAdo();
  // The run's shared object decides DbUnico when there is one, so a probe on a separate object
  // follows the run's setting.
  bool unico = run ? run->DbUnico() : db_unico_;
  if (!unico && !bolNoControlloDb && !ExistDataBase(strNomeDb)) return false;
  // The earlier value is saved and restored, so a caller that had already suppressed messages
  // stays suppressed after the probe.
  bool earlier = Suppressed();
  Suppressed() = true;
  // "WHERE 1=0" fetches no rows. Only whether the statement runs at all decides the answer.
  std::optional<Recordset> rs = EseguiQuery("SELECT * FROM " + strNomeTabella + " WHERE 1=0", false, "");
  Suppressed() = earlier;
  return rs.has_value();
}

bool ClsAccessoAdo::ReferenceTableReadable(const std::string& strTable) {
  // Answers are cached per object, keyed by the exact table text, so "A" and "[A]" are probed
  // separately. The log note is written only on the first probe that fails.
  auto known = reference_tables_.find(strTable);
  if (known != reference_tables_.end()) return known->second;
  const bool readable = ExistTable(strTable, "", "", true);
  reference_tables_[strTable] = readable;
  if (!readable)
    platform::LogNote(program_name_ + ": tabella " + strTable +
                      " non leggibile, le descrizioni che ne derivano restano vuote "
                      "(qorvan-admin reference la carica)");
  return readable;
}

bool ClsAccessoAdo::CheckDbVersion(const std::string& sDbName, const std::string& /*sMinVersion*/,
                                   const std::string& sKeyProcedura) {
  if (connection_string_.empty()) BuildConnectionString("");
  if (connection_string_.empty()) return false;
  std::optional<Recordset> rs;
  if (db_unico_) {
    rs = EseguiQuery("SELECT * FROM Versioning WHERE PK_ID = ?", {SqlValue::Text(sKeyProcedura)}, false, "");
  } else if (tipo_sql_ == kTipoSqlite) {
    // One file per database: read the Versioning table of that database's file.
    rs = Run(db::EmbeddedConnectionString(EmbeddedDatabaseFile(sDbName)), "SELECT * FROM Versioning", {}, false);
  } else {
    // SQL Server reaches the other catalog by name; on MySQL and PostgreSQL the
    // connected studio database holds the table.
    std::string table = tipo_sql_ == kTipoSqlServer ? PrepareTable(sDbName, "[Versioning]") : "Versioning";
    rs = EseguiQuery("SELECT * FROM " + table, false, "");
  }
  // False also when the table exists but is empty.
  return rs && !rs->Eof();
}

// ---- Plain helpers ----------------------------------------------------------------

std::string ClsAccessoAdo::GetDbName(const std::string& strQuery) {
  // The search is case-sensitive. "SELECT * FROM Anag WHERE X" gives "ANAG", while "SELECT * FROM
  // Anag" (no blank after the name) gives "".
  size_t from = strQuery.find("FROM ");
  if (from == std::string::npos) return "";
  size_t start = from + 5;
  size_t blank = strQuery.find(' ', start);
  if (blank == std::string::npos) return "";
  return platform::Upper(strQuery.substr(start, blank - start));
}

std::string ClsAccessoAdo::Date2String(const platform::DateTime& d) {
  char buf[16];
  // The modulo keeps each part within its printed width so the text always fits the buffer. A year
  // of 12345, for instance, prints as 2345.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day % 100, d.month % 100, d.year % 10000);
  return buf;
}

bool ClsAccessoAdo::ConnectionAlreadyOpen() const { return connection_.IsOpen(); }

void ClsAccessoAdo::RemoveDuplicates(Recordset& rs) {
  int id = FieldOf(rs, "PK_NumIdAna");
  if (id < 0) return;
  // Only adjacent rows are compared, so the recordset must be sorted on PK_NumIdAna for all
  // repeats to go. Ids 1,1,2,1 become 1,2,1.
  size_t r = 1;
  while (r < rs.RecordCount()) {
    const SqlValue& prev = rs.Row(r - 1)[static_cast<size_t>(id)];
    const SqlValue& cur = rs.Row(r)[static_cast<size_t>(id)];
    // Null matches only Null. After a deletion r stays put, so the next row is compared with the
    // same kept row.
    if (prev.IsNull() == cur.IsNull() && prev.ToText() == cur.ToText()) {
      rs.DeleteRow(r);
    } else {
      ++r;
    }
  }
  rs.MoveFirst();
}

bool ClsAccessoAdo::ClearChecked(Recordset& rs) {
  int box = FieldOf(rs, "Checkbox");
  if (box < 0) return false;
  // Every row gets an explicit False, including rows whose box was Null.
  for (size_t r = 0; r < rs.RecordCount(); ++r) rs.Row(r)[static_cast<size_t>(box)] = SqlValue::Boolean(false);
  return true;
}

bool ClsAccessoAdo::SetChecked(Recordset& rs, const Recordset& checked) {
  int box = FieldOf(rs, "Checkbox"), id = FieldOf(rs, "PK_NumIdAna"), other = FieldOf(checked, "PK_NumIdAna");
  if (box < 0 || id < 0 || other < 0) return false;
  // Ids are matched as text and Nulls never match. Rows not found keep their current box value, so
  // call ClearChecked first for an exact selection.
  std::set<std::string> ids;
  for (size_t r = 0; r < checked.RecordCount(); ++r) {
    const SqlValue& v = checked.Row(r)[static_cast<size_t>(other)];
    if (!v.IsNull()) ids.insert(v.ToText());
  }
  for (size_t r = 0; r < rs.RecordCount(); ++r) {
    const SqlValue& v = rs.Row(r)[static_cast<size_t>(id)];
    if (!v.IsNull() && ids.count(v.ToText())) rs.Row(r)[static_cast<size_t>(box)] = SqlValue::Boolean(true);
  }
  return true;
}

std::optional<Recordset> ClsAccessoAdo::GetChecked(const Recordset& rs) {
  int box = FieldOf(rs, "Checkbox");
  if (box < 0) return std::nullopt;
  Recordset out;
  for (const auto& f : rs.Fields()) out.AddField(f);
  for (size_t r = 0; r < rs.RecordCount(); ++r) {
    // Fields are copied first so the copy keeps the original column layout. A Null box counts as
    // unchecked only as far as AsBoolean makes it false.
    if (rs.Row(r)[static_cast<size_t>(box)].AsBoolean()) out.AddRow(rs.Row(r));
  }
  return out;
}

// ---- Dialect fragments ----------------------------------------------------------

std::string ClsAccessoAdo::PrepareTable(const std::string& strDatabase, const std::string& strTable) const {
  // For example ("KVBD2004TAB", "[Versioning]") gives "[KVBD2004TAB]..[Versioning]". With DbUnico
  // or another dialect the table text is returned unchanged.
  if (tipo_sql_ == kTipoSqlServer && !db_unico_) return "[" + strDatabase + "].." + strTable;
  return strTable;
}

std::string ClsAccessoAdo::PrepareString(const std::string& strValue) const {
  // PostgreSQL wraps the literal in RTRIM; other dialects return the bare quoted text.
  if (tipo_sql_ == kTipoPostgreSql) return "RTRIM('" + strValue + "')";
  return "'" + strValue + "'";
}

std::string ClsAccessoAdo::PrepareDate(const std::string& strDate) const {
  switch (tipo_sql_) {
    case kTipoSqlServer: return "CONVERT(datetime,'" + strDate + "',105)";
    case kTipoMySql: return "STR_TO_DATE('" + strDate + "','%d/%m/%Y %H:%i:%s')";
    case kTipoPostgreSql: return "TO_DATE('" + strDate + "', 'DD/MM/YYYY HH24:MI:SS')";
    default: {
      // SQLite keeps dates as ISO text: "dd/mm/yyyy hh:mm:ss" -> 'yyyy-mm-dd hh:mm:ss'.
      int d = 0, m = 0, y = 0, hh = 0, mi = 0, ss = 0;
      // "dd/mm/yyyy" alone scans 3 fields and gets time 00:00:00. Fewer than 3 fields returns the
      // text quoted as given.
      int n = std::sscanf(strDate.c_str(), "%2d/%2d/%4d %2d:%2d:%2d", &d, &m, &y, &hh, &mi, &ss);
      if (n < 3) return "'" + strDate + "'";
      char buf[40];
      std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d %02d:%02d:%02d'", y % 10000, m % 100, d % 100, hh % 100,
                    mi % 100, ss % 100);
      return buf;
    }
  }
}

std::string ClsAccessoAdo::PrepareBoolean(bool bolValue) const {
  // PostgreSQL gets Boolean literals, while the other dialects use the integers 1 and 0.
  if (tipo_sql_ == kTipoPostgreSql) return bolValue ? "True" : "False";
  return bolValue ? "1" : "0";
}

namespace {
const char* IsNullFunction(int32_t tipo) {
  switch (tipo) {
    case kTipoSqlServer: return "ISNULL";
    case kTipoPostgreSql: return "COALESCE";
    default: return "IFNULL";  // MySQL and SQLite
  }
}
}  // namespace

// For example a Text "x" on field F gives "ISNULL(F, 'x')" on SQL Server and "COALESCE(F, 'x')" on
// PostgreSQL. Any other kind leaves "ISNULL(F, )".
std::string ClsAccessoAdo::PrepareIsNullClause(const std::string& strField, const SqlValue& varDefaultValue) const {
  std::string def;
  switch (varDefaultValue.kind()) {
    case SqlValue::Kind::kText: def = "'" + varDefaultValue.ToText() + "'"; break;
    case SqlValue::Kind::kInteger:
    case SqlValue::Kind::kBoolean: def = varDefaultValue.ToText(); break;
    default: break;
  }
  return std::string(IsNullFunction(tipo_sql_)) + "(" + strField + ", " + def + ")";
}

std::string ClsAccessoAdo::PrepareIsNullFieldClause(const std::string& strFirstField,
                                                    const std::string& strSecondField) const {
  return std::string(IsNullFunction(tipo_sql_)) + "(" + strFirstField + ", " + strSecondField + ")";
}

std::string ClsAccessoAdo::PrepareLenClause(const std::string& strField) const {
  // SQL Server counts with LEN; every other dialect uses LENGTH.
  return (tipo_sql_ == kTipoSqlServer ? "LEN(" : "LENGTH(") + strField + ")";
}

std::string ClsAccessoAdo::PrepareRPad(const std::string& strField, int intLenght, const std::string& strPadChar) const {
  // A negative length counts as 0. The blank is the pad only where the text is built here, on SQL
  // Server and SQLite.
  const int n = intLenght < 0 ? 0 : intLenght;
  const std::string count = std::to_string(n);
  const std::string pads(static_cast<size_t>(n), strPadChar.empty() ? ' ' : strPadChar.front());
  switch (tipo_sql_) {
    // For example ("Cod", 5, "0") gives "LEFT(Cod + '00000', 5)". RPAD, by contrast, receives
    // strPadChar whole, even when it is empty or longer than one character.
    case kTipoSqlServer: return "LEFT(" + strField + " + '" + pads + "', " + count + ")";
    case kTipoSqlite: return "SUBSTR(" + strField + " || '" + pads + "', 1, " + count + ")";
    default: return "RPAD(" + strField + ", " + count + ", '" + strPadChar + "')";
  }
}

std::string ClsAccessoAdo::PrepareConcat(const std::vector<std::string>& Args) const {
  // For example {"A", "B"} gives "A + B" on SQL Server, "(A || B)" on SQLite and "CONCAT(A, B)"
  // otherwise. An empty list gives "", "()" or "CONCAT()".
  std::string sep = tipo_sql_ == kTipoSqlServer ? " + " : tipo_sql_ == kTipoSqlite ? " || " : ", ";
  std::string joined;
  for (size_t i = 0; i < Args.size(); ++i) joined += (i ? sep : "") + Args[i];
  switch (tipo_sql_) {
    case kTipoSqlServer: return joined;
    case kTipoSqlite: return "(" + joined + ")";
    default: return "CONCAT(" + joined + ")";
  }
}

// ---- Process-wide ----------------------------------------------------------------

ClsAccessoAdo& CreateRunAccessoAdo() {
  // Replacing destroys the earlier object, so any pointer or reference taken from it before no
  // longer refers to a live object.
  RunObject() = std::make_unique<ClsAccessoAdo>();
  return *RunObject();
}

ClsAccessoAdo* GetRunAccessoAdo() { return RunObject().get(); }

void DropRunAccessoAdo() { RunObject().reset(); }

bool AdoMessagesSuppressed() { return Suppressed(); }

// Assigning a fresh cache clears the read flag, so the next BuildConnectionString of any object
// reads the file again.
void ResetServerConfigForTesting() { Config() = ConfigCache(); }

}  // namespace qorvan
