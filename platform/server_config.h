// ServerConfig.ini: which SQL server holds the shared databases and the
// archives, and how to log in to it.  One parser serves the database access of
// the framework and the record store.
//
// [Instance] Name=S names the section holding the rest ("RIRUREVURE" when
// absent); in [S]: DbUnico, CodiceStudio (stored form), TipoSql (SQLSERVER,
// MYSQL, POSTGRESQL, or SQLITE for the embedded database), MachineName,
// IntegratedAuth, SqlUser ("sa" when absent), SqlPwd (stored form).
#pragma once
#include <string>

namespace qorvan::platform {

enum class SqlDialect { kSqlServer = 0, kMySql = 1, kPostgreSql = 2, kSqlite = 3 };

struct ServerSettings {
  bool file_found = false;      // the configuration text was not empty
  std::string section = "RIRUREVURE";
  bool db_unico = false;
  std::string codice_studio;    // decoded
  SqlDialect dialect = SqlDialect::kSqlite;  // embedded when there is no file
  std::string machine_name;     // as written
  std::string server;           // machine name, + "\" + section unless the section is "0"
  bool integrated_auth = false;
  std::string user = "sa";
  std::string password;         // decoded; never log it
};

// Decodes a stored value: a text that does not both begin and end with "#" is
// returned unchanged; otherwise the obfuscated form is decoded ("" when it
// cannot be).
std::string DecodeStoredValue(const std::string& stored);
// The inverse, used by the installer to write SqlPwd / CodiceStudio.
std::string EncodeStoredValue(const std::string& plain);

// Parses the text of ServerConfig.ini.  An empty text gives the defaults with
// file_found false and the embedded dialect.
ServerSettings ParseServerConfig(const std::string& ini_text);

// The password to log in to a server with: SqlPwd as the file gives it, else
// the entry of the workstation's password file for this login (pgpass.h),
// else "" (libpq then looks in PGPASSWORD, PGPASSFILE and ~/.pgpass itself).
std::string LoginPassword(const ServerSettings& settings, const std::string& host, int port,
                          const std::string& database);

// Host and port of a server text such as "db1;PORT=5433" or "db1:5433"
// (default_port when none is given).
void SplitServerPort(const std::string& server, int default_port, std::string& host, int& port);

}  // namespace qorvan::platform
