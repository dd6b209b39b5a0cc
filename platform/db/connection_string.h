// Connection strings at the platform border.  The framework builds ADO
// connection strings as text; this module reads them: which back end a string
// names (an ODBC driver, the SQL Server OLE DB provider, or the embedded
// SQLite database), the translation of the OLE DB form into the FreeTDS ODBC
// form, and the masked form shown in messages and logs.
#pragma once
#include <string>
#include <vector>

namespace qorvan::platform::db {

// Driver name that stands for the embedded database:
// "DRIVER={SQLite3};DATABASE=<host file>;".
inline constexpr char kEmbeddedDriverName[] = "SQLite3";

struct ConnectionStringItem {
  std::string key;    // trimmed, as written
  std::string value;  // braces of an ODBC "{...}" value removed ("}}" -> "}")
};

// Items in order; an item without "=" is skipped.
std::vector<ConnectionStringItem> ParseConnectionString(const std::string& text);
// Value of the first item whose key equals `key` ignoring case; "" when absent.
std::string ConnectionStringProperty(const std::string& text, const std::string& key);

enum class ConnectionKind { kOdbc, kOleDbSqlServer, kEmbedded };
// kOleDbSqlServer for a "Provider=SQLOLEDB..." string, kEmbedded for
// DRIVER={SQLite3}, kOdbc for everything else.
ConnectionKind KindOfConnectionString(const std::string& text);

// "Provider=SQLOLEDB.1;...;User ID=u;Password=p;Initial Catalog=c;Data Source=s"
// -> "DRIVER={FreeTDS};SERVER=s;DATABASE=c;UID=u;PWD=p;TDS_Version=7.4;ClientCharset=UTF-8".
// Empty items are left out; "Integrated Security=SSPI" becomes
// "Trusted_Connection=Yes" in place of UID/PWD.  Values holding ";", braces or
// edge blanks are written in ODBC braces.
std::string TranslateOleDbToFreeTds(const std::string& oledb);

// The embedded form for a database file (host path).
std::string EmbeddedConnectionString(const std::string& host_file);

// The same text with the value of every PWD / Password item replaced by "***",
// everything else unchanged.  Used for every connection string that is shown.
std::string MaskConnectionStringPassword(const std::string& text);

}  // namespace qorvan::platform::db
