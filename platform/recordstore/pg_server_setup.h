// The installer's side of the PostgreSQL server that holds the archives: it
// logs in as the record store will, in the ways libpq users know (a server
// "HOST:PORT", a connection string, a service of pg_service.conf; the password
// from PGPASSWORD, PGPASSFILE or ~/.pgpass, or asked on the terminal), and
// creates the studio database when it is missing and the role may.  Nothing
// here writes a file: the caller keeps what it learnt.
#pragma once
#include <string>

namespace qorvan::platform {

struct PgLoginRequest {
  // "HOST", "HOST:PORT", "HOST;PORT=n", or a libpq connection string
  // ("host=db1 port=5432 user=studio", "service=studio").
  std::string server;
  std::string user;      // "" = as the connection string or libpq's default gives it
  std::string database;  // "" = as the connection string names it
  std::string password;  // "" = PGPASSWORD, the workstation's password file, then libpq's
                         // PGPASSFILE or ~/.pgpass
  bool may_prompt = false;  // ask on the terminal when the server wants a password none gave
};

// Where the password of a login came from.
enum class PgPasswordSource {
  kNone,         // the server asked for none
  kGiven,        // PgLoginRequest::password (or password= in the connection string)
  kEnvironment,  // PGPASSWORD
  kPrompt,       // typed at the terminal
  kPasswordFile,    // PGPASSFILE or ~/.pgpass, which libpq reads at every login
  kWorkstationFile  // the workstation's own password file (pgpass.h), as the program reads it
};

struct PgLogin {
  std::string host;  // as the connection reached it (a service resolved)
  int port = 5432;
  std::string user;
  std::string database;
  std::string password;  // the one used ("" for kNone and kPasswordFile)
  PgPasswordSource source = PgPasswordSource::kNone;
  bool database_created = false;
};

// The connection string of a request as libpq reads it, without dbname: the
// server text turned into "host=... port=..." when it is not a connection
// string already.  False with `error` for a text libpq cannot parse.
bool PgConnectionText(const PgLoginRequest& request, std::string& text, std::string& error);

// Logs in to the request's database.  When the database does not exist, it is
// created if the role may create databases; otherwise `error` gives the
// statement for someone who may.  False with `error` (the server's own text
// for a refused login or an unreachable server) when there is no login.
bool PreparePgLogin(const PgLoginRequest& request, PgLogin& login, std::string& error);

}  // namespace qorvan::platform
