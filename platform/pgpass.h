// The workstation's password file for PostgreSQL servers: <system root>/pgpass,
// readable by its owner alone, in libpq's own format (one
// "host:port:database:user:password" line per login, "*" matching anything,
// "\:" and "\\" standing for ":" and "\" inside a field).
//
// Why a file of the workstation: the password of the shared server must not
// travel on a command line (every local user sees those) nor lie on the
// shared archive drive; the installer keeps a password it had to ask for (or
// found in PGPASSWORD) here, and the record store and the database access
// look a login up here when ServerConfig.ini gives no SqlPwd.  A password that
// libpq finds by itself (PGPASSWORD, PGPASSFILE, ~/.pgpass) needs no entry.
#pragma once
#include <string>

namespace qorvan::platform {

// Host path of the workstation's password file.
std::string WorkstationPgPassFile();

// The password of the first line of the file at `host_path` matching the
// login (libpq's matching: each field equal, or "*"); false when the file is
// missing or holds no such line.
bool LookupPgPassword(const std::string& host_path, const std::string& host, int port,
                      const std::string& database, const std::string& user, std::string& password);

// Writes the login's line (replacing a line for the very same host, port,
// database and user, keeping every other), atomically and readable by its
// owner alone.  False when the file cannot be written.
bool StorePgPassword(const std::string& host_path, const std::string& host, int port,
                     const std::string& database, const std::string& user, const std::string& password);

}  // namespace qorvan::platform
