/*
 * Turns the text of ServerConfig.ini into ServerSettings, converts stored values between plain
 * text and a form enclosed in "#", and derives the login host, port and password.
 * ParseServerConfig first finds the section named under [Instance] and then reads every other
 * setting from that section, passing CodiceStudio and SqlPwd through DecodeStoredValue.
 * SplitServerPort and LoginPassword use the parsed settings later, when a connection is opened.
 */
#include "platform/server_config.h"

#include <cstdlib>

#include "platform/cp1252.h"
#include "platform/pgpass.h"
#include "platform/profile.h"

namespace qorvan::platform {

// c counts positions from 1 and returns -1 past either end, so a text too short gives "" instead
// of reading outside it. The count is c3 minus c2 modulo 16, brought back into 0..15 when
// negative. Each character takes its low nibble from position 2k+2 and its high nibble from 2k+3,
// each modulo 16.
std::string DecodeStoredValue(const std::string& v) {
  if (v.size() < 2 || v.front() != '#' || v.back() != '#') return v;
  auto c = [&](size_t i) -> int {  // 1-based character code
    return i >= 1 && i <= v.size() ? static_cast<unsigned char>(v[i - 1]) : -1;
  };
  if (c(3) < 0 || c(2) < 0) return "";
  int n = ((c(3) - (c(2) % 16)) % 16 + 16) % 16;
  std::string out;
  for (int k = 1; k <= n; ++k) {
    int hi = c(2 * k + 3), lo = c(2 * k + 2);
    if (hi < 0 || lo < 0) return "";
    out += static_cast<char>((hi % 16) * 16 + (lo % 16));
  }
  return out;
}

std::string EncodeStoredValue(const std::string& plain) {
  // Layout read back by DecodeStoredValue: "#", c2, c3 with (c3 - c2%16)%16 = n,
  // then per character a low-nibble carrier and a high-nibble carrier, "#".
  // Carriers are letters 'A'+nibble so the text stays printable.
  if (plain.size() > 15) return plain;  // the length field holds 0..15
  // Encoding "ab": n is 2, so c3 is '@'+3, 'C'. Decoding gives (67 - 65 % 16) % 16 = 2. 'a' (97)
  // becomes 'A','F' and 'b' (98) becomes 'B','F', so the result is "#ACAFBF#".
  std::string s = "#";
  int n = static_cast<int>(plain.size());
  char c2 = 'A';                          // 'A' % 16 == 1
  char c3 = static_cast<char>('@' + ((n + 1) % 16));  // '@' % 16 == 0
  s += c2;
  s += c3;
  for (unsigned char ch : plain) {
    s += static_cast<char>('@' + (ch % 16));  // position 2k+2: low nibble
    s += static_cast<char>('@' + (ch / 16));  // position 2k+3: high nibble
  }
  s += '#';
  return s;
}

// Once there is text, the dialect is SQL Server unless TipoSql names another; an unknown TipoSql
// also keeps SQL Server. DbUnico and IntegratedAuth are true only for "Y" in any case.
ServerSettings ParseServerConfig(const std::string& text) {
  ServerSettings s;
  if (text.empty()) return s;
  s.file_found = true;
  s.dialect = SqlDialect::kSqlServer;
  std::string v;
  if (IniTextLookup(text, "Instance", "Name", v) && !v.empty()) s.section = v;
  if (IniTextLookup(text, s.section, "DbUnico", v)) s.db_unico = Upper(v) == "Y";
  if (IniTextLookup(text, s.section, "CodiceStudio", v)) s.codice_studio = DecodeStoredValue(v);
  if (IniTextLookup(text, s.section, "TipoSql", v)) {
    std::string t = Upper(v);
    if (t.empty() || t == "SQLSERVER") s.dialect = SqlDialect::kSqlServer;
    else if (t == "MYSQL") s.dialect = SqlDialect::kMySql;
    else if (t == "POSTGRESQL") s.dialect = SqlDialect::kPostgreSql;
    else if (t == "SQLITE") s.dialect = SqlDialect::kSqlite;
  }
  if (IniTextLookup(text, s.section, "MachineName", v)) s.machine_name = v;
  s.server = s.machine_name;
  // Machine "HOST" with section "X" gives "HOST\X". Section "0" or an empty machine name leaves
  // the name bare.
  if (!s.server.empty() && s.section != "0") s.server += "\\" + s.section;
  if (IniTextLookup(text, s.section, "IntegratedAuth", v)) s.integrated_auth = Upper(v) == "Y";
  if (IniTextLookup(text, s.section, "SqlUser", v) && !v.empty()) s.user = v;
  if (IniTextLookup(text, s.section, "SqlPwd", v)) s.password = DecodeStoredValue(v);
  return s;
}

// ";PORT=" is found ignoring case. Otherwise a single colon separates the port; text with two or
// more colons stays whole. For "db1\INST;PORT=0" the host becomes "db1", and port 0 falls back to
// default_port.
void SplitServerPort(const std::string& server, int default_port, std::string& host, int& port) {
  host = server;
  port = default_port;
  std::string up = Upper(server);
  size_t p = up.find(";PORT=");
  if (p != std::string::npos) {
    host = server.substr(0, p);
    port = std::atoi(server.c_str() + p + 6);
  } else {
    size_t colon = server.rfind(':');
    if (colon != std::string::npos && server.find(':') == colon) {
      host = server.substr(0, colon);
      port = std::atoi(server.c_str() + colon + 1);
    }
  }
  size_t bs = host.find('\\');
  if (bs != std::string::npos) host = host.substr(0, bs);  // SQL Server instance part
  if (port <= 0) port = default_port;
}

std::string LoginPassword(const ServerSettings& settings, const std::string& host, int port,
                          const std::string& database) {
  // The password file is consulted only when SqlPwd decodes to an empty text.
  if (!settings.password.empty()) return settings.password;
  std::string password;
  LookupPgPassword(WorkstationPgPassFile(), host, port, database, settings.user, password);
  return password;
}

}  // namespace qorvan::platform
