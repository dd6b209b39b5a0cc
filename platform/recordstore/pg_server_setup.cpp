// Logging in to the archives' PostgreSQL server for the installer (see the
// header).
#include "platform/recordstore/pg_server_setup.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/pgpass.h"
#include "platform/recordstore/sql_connection.h"
#include "platform/server_config.h"
#include "platform/system.h"

namespace qorvan::platform {
namespace {

// Passed to libpq as connect_timeout, in seconds, so an unreachable server fails in about five
// seconds instead of hanging the installer.
constexpr const char* kConnectTimeoutSeconds = "5";

// Deleter of Conn: every connection, including a failed one libpq still allocated, is finished by
// PQfinish when it is replaced or goes out of scope.
struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;

// Drops the trailing newline and blanks that libpq's messages end with.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A value quoted for a connection string ('...', with \ and ' escaped).
std::string Quoted(const std::string& value) {
  // For example, the host O'x becomes 'O\'x', so quotes and backslashes cannot end the value
  // early.
  std::string out = "'";
  for (char c : value) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// Any '=' makes the text a connection string; anything else is read as a host with an optional
// port.
bool IsConnectionString(const std::string& server) { return server.find('=') != std::string::npos; }

// The value of `keyword` in a connection string, "" when it is not set.
std::string ConnectionValue(const std::string& text, const char* keyword) {
  char* error = nullptr;
  // A text libpq cannot parse gives null options, so the loop does not run and the value is "".
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  PQfreemem(error);
  std::string value;
  for (PQconninfoOption* o = options; o && o->keyword; ++o)
    if (std::string(o->keyword) == keyword && o->val) value = o->val;
  PQconninfoFree(options);
  return value;
}

// Connects to `database` (as the connection text or libpq's defaults name it
// when "") with the request's connection text; the password only when one is
// given.
Conn Connect(const std::string& text, const std::string& database, const std::string& user,
             const std::string& password) {
  // With expand_dbname set to 1, the first dbname (the whole connection text) is expanded as a
  // connection string, and the keywords after it override what it set, so a given database, user
  // or password wins over the text's.
  std::vector<const char*> keys = {"dbname", "connect_timeout", "application_name"};
  std::vector<const char*> values = {text.c_str(), kConnectTimeoutSeconds, "qorvan-admin"};
  if (!database.empty()) {
    keys.push_back("dbname");
    values.push_back(database.c_str());
  }
  if (!user.empty()) {
    keys.push_back("user");
    values.push_back(user.c_str());
  }
  if (!password.empty()) {
    keys.push_back("password");
    values.push_back(password.c_str());
  }
  // PQconnectdbParams reads both arrays up to these null ends.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  Conn c(PQconnectdbParams(keys.data(), values.data(), 1));
  // Notices would otherwise be printed on standard error.
  if (c) PQsetNoticeProcessor(c.get(), [](void*, const char*) {}, nullptr);
  return c;
}

bool Connected(const Conn& c) { return c && PQstatus(c.get()) == CONNECTION_OK; }
std::string ErrorOf(const Conn& c) { return c ? Trimmed(PQerrorMessage(c.get())) : "libpq: out of memory"; }

// The first column of the first row of a statement with one text parameter;
// nullopt-like false when it failed (`error` set).
bool Ask(PGconn* c, const char* sql, const std::string& parameter, std::string& answer, std::string& error) {
  const char* values[] = {parameter.c_str()};
  // An empty parameter sends none, so only statements without $1 may be passed "". A query that
  // finds no row succeeds with answer "", which is how a missing database shows.
  PGresult* r = PQexecParams(c, sql, parameter.empty() ? 0 : 1, nullptr, parameter.empty() ? nullptr : values,
                             nullptr, nullptr, 0);
  const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
  answer.clear();
  if (ok && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) answer = PQgetvalue(r, 0, 0);
  if (!ok) error = Trimmed(PQresultErrorMessage(r));
  PQclear(r);
  return ok;
}

// A session on a database that surely exists, to look the studio database up.
Conn ConnectMaintenance(const std::string& text, const std::string& user, const std::string& password) {
  // template1 is tried when postgres refuses or is not there.
  Conn c = Connect(text, "postgres", user, password);
  if (!Connected(c)) c = Connect(text, "template1", user, password);
  return c;
}

}  // namespace

// A connection string is only checked by parsing and comes back unchanged. Otherwise, for a server
// split into host db1 and port 6543, the text is host='db1' port=6543.
bool PgConnectionText(const PgLoginRequest& request, std::string& text, std::string& error) {
  if (IsConnectionString(request.server)) {
    char* parse_error = nullptr;
    PQconninfoOption* options = PQconninfoParse(request.server.c_str(), &parse_error);
    if (!options) {
      error = Trimmed(parse_error ? parse_error : "not a connection string");
      PQfreemem(parse_error);
      return false;
    }
    PQconninfoFree(options);
    text = request.server;
    return true;
  }
  std::string host;
  int port = 5432;
  SplitServerPort(request.server, 5432, host, port);
  if (host.empty() || port <= 0 || port > 65535) {
    error = "no server in \"" + request.server + "\"";
    return false;
  }
  text = "host=" + Quoted(host) + " port=" + std::to_string(port);
  return true;
}

bool PreparePgLogin(const PgLoginRequest& request, PgLogin& login, std::string& error) {
  // Reset first, so that a failure leaves no field from an earlier login.
  login = PgLogin();
  std::string text;
  if (!PgConnectionText(request, text, error)) return false;
  // "" when only a service (or libpq's defaults) names it.
  const std::string database = !request.database.empty() ? request.database : ConnectionValue(text, "dbname");

  // The password comes from the request, then the text's password=, then PGPASSWORD, then the
  // workstation's file. libpq's own PGPASSFILE or ~/.pgpass is read only by the connection itself.
  std::string password = request.password.empty() ? ConnectionValue(text, "password") : request.password;
  PgPasswordSource source = password.empty() ? PgPasswordSource::kNone : PgPasswordSource::kGiven;
  const char* env_password = std::getenv("PGPASSWORD");
  if (password.empty() && env_password && *env_password) {
    password = env_password;
    source = PgPasswordSource::kEnvironment;
  }
  const std::string user = !request.user.empty() ? request.user : ConnectionValue(text, "user");
  const std::string host = ConnectionValue(text, "host");
  const std::string port = ConnectionValue(text, "port");
  // The workstation file is keyed by host, port, database and user, so it is asked only when all
  // of these are known; a missing port counts as 5432.
  if (password.empty() && !user.empty() && !host.empty() && !database.empty() &&
      LookupPgPassword(WorkstationPgPassFile(), host, port.empty() ? 5432 : std::atoi(port.c_str()), database, user,
                       password))
    source = PgPasswordSource::kWorkstationFile;

  Conn c = Connect(text, database, request.user, password);
  // The terminal is asked only when the server wants a password, none was found and prompting is
  // allowed. An empty answer is not retried.
  if (!Connected(c) && c && PQconnectionNeedsPassword(c.get()) && password.empty() && request.may_prompt) {
    if (AskSecret("Password of the PostgreSQL server for the archives: ", password) && !password.empty()) {
      source = PgPasswordSource::kPrompt;
      c = Connect(text, database, request.user, password);
    }
  }
  if (!Connected(c) && c && PQconnectionNeedsPassword(c.get()) && password.empty()) {
    error = ErrorOf(c) + " (give the password in PGPASSWORD or ~/.pgpass, or run on a terminal to be asked)";
    return false;
  }
  if (!Connected(c)) {
    const std::string refused = ErrorOf(c);
    // The login may be sound and the database missing: ask a database that
    // is always there.  Any other failure is the server's own word.
    Conn maintenance = ConnectMaintenance(text, request.user, password);
    std::string exists, role_may;
    // The refusal is reported as the server gave it unless the login works on a maintenance
    // database and pg_database has no row for the wanted one.
    if (database.empty() || !Connected(maintenance) ||
        !Ask(maintenance.get(), "SELECT 1 FROM pg_database WHERE datname = $1", database, exists, error) ||
        !exists.empty()) {
      error = refused;
      return false;
    }
    if (!Ask(maintenance.get(), "SELECT rolsuper OR rolcreatedb FROM pg_roles WHERE rolname = current_user", "",
             role_may, error))
      return false;
    const std::string role = PQuser(maintenance.get());
    const std::string create = "CREATE DATABASE " + QuoteIdentifier(database);
    // The boolean comes back as text, "t" for true.
    if (role_may != "t") {
      error = "the database \"" + database + "\" does not exist on the server, and the role \"" + role +
              "\" may not create databases; have it made by a role that may:\n    " + create + " OWNER " +
              QuoteIdentifier(role) + ";";
      return false;
    }
    std::string ignored;
    // An "already exists" error means the database appeared since the check, so it is taken as
    // made.
    if (!Ask(maintenance.get(), create.c_str(), "", ignored, error) &&
        error.find("already exists") == std::string::npos)
      return false;
    login.database_created = true;
    c = Connect(text, database, request.user, password);
    if (!Connected(c)) {
      error = ErrorOf(c);
      return false;
    }
  }

  // Read back from the live connection, so a service or libpq's defaults come out resolved.
  login.host = PQhost(c.get());
  login.port = std::atoi(PQport(c.get()));
  if (login.port <= 0) login.port = 5432;
  login.user = PQuser(c.get());
  login.database = PQdb(c.get());
  // The server asked for no password: kNone. A password was used though none was known here: libpq
  // took it from its own file.
  if (!PQconnectionUsedPassword(c.get())) source = PgPasswordSource::kNone;
  else if (password.empty()) source = PgPasswordSource::kPasswordFile;
  login.source = source;
  // Only a password libpq cannot find again on its own is handed back.
  if (source != PgPasswordSource::kNone && source != PgPasswordSource::kPasswordFile) login.password = password;
  return true;
}

}  // namespace qorvan::platform
