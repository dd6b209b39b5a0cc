// Test support shared by the end-to-end tests that run the real programs: the
// install command of a test workstation, the PostgreSQL server of the tests and
// a database of its own for each test, the transfer report's header, and the
// decoding of `qorvan-admin dump` images.  Header only, so this folder builds no
// test executable of its own.
#pragma once
#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qorvan::testing {

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The transfer report's header after its first line (the title with the date).
inline std::vector<std::string> HeaderTail() {
  const std::string rule =
      "+------+-----------------------+----+-----------------------------------------------------------+";
  return {" * = DATI TRASFERITI (A = CU-ANA; P = PERC-ANA; M1 = CU-MEN1; M2 = CU-MEN2)" + std::string(22, ' '),
          " X = TRASFERIMENTO ESEGUITO" + std::string(70, ' '), rule,
          "| C.U. |CODICE FISCALE         |*  X|MANCATO TRASFERIMENTO: QUADRI NON TRASFERITI/NON AGGIORNATI|", rule};
}

// ---- PostgreSQL ---------------------------------------------------------------------------

// Connection string of the PostgreSQL server of the tests (QV_PG_*), with
// another database name when given.
inline std::string PgConnection(const std::string& database = "") {
  return "host=" + Env("QV_PG_HOST") + " port=" + Env("QV_PG_PORT") + " user=" + Env("QV_PG_USER") +
         " password=" + Env("QV_PG_PASSWORD") + " dbname=" + (database.empty() ? Env("QV_PG_DB") : database) +
         " connect_timeout=5";
}

// True when a PostgreSQL server of the tests is set up (QV_PG_HOST).
inline bool PgConfigured() { return !Env("QV_PG_HOST").empty(); }

// False, with the reason, when no server is set or it does not answer; the
// caller skips (or fails under CI=true).
inline bool PgReachable(std::string& why) {
  if (Env("QV_PG_HOST").empty()) {
    why = "QV_PG_HOST is not set (no PostgreSQL server for the tests)";
    return false;
  }
  PGconn* c = PQconnectdb(PgConnection().c_str());
  const bool ok = PQstatus(c) == CONNECTION_OK;
  if (!ok) why = std::string("PostgreSQL not reachable: ") + PQerrorMessage(c);
  PQfinish(c);
  return ok;
}

// Runs one statement on its own connection: empty when it ran, else the error.
inline std::string PgExec(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string e = PQerrorMessage(c);
    PQfinish(c);
    return e;
  }
  PGresult* r = PQexec(c, sql.c_str());
  std::string error;
  if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) error = PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  return error;
}

// A database of one test's own on the server, named `prefix` + the process id
// + a counter into `name`: empty when it was made, else the error.
inline std::string CreatePgTestDatabase(const std::string& prefix, std::string& name) {
  static int counter = 0;
  name = prefix + std::to_string(getpid()) + "X" + std::to_string(++counter);
  return PgExec(PgConnection(), "CREATE DATABASE \"" + name + "\"");
}

inline void DropPgTestDatabase(const std::string& name) {
  if (!name.empty()) PgExec(PgConnection(), "DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
}

// The command that runs `argv` with the password of the tests' PostgreSQL
// server in PGPASSWORD, as an operator gives it to the installer (which then
// keeps it for the workstation): the programs run later get none from the
// environment.
inline std::vector<std::string> WithPgPassword(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/usr/bin/env", "PGPASSWORD=" + Env("QV_PG_PASSWORD")});
  return argv;
}

// Writes a file of passwords as the installer wants it: readable by its
// owner alone.  Its path.
// Switches off the journal's refusal of a file already imported, for tests
// that import the same files again on purpose.
inline void AllowSameFilesAgain(const std::string& sysroot) {
  std::ofstream(sysroot + "/qorvan.ini", std::ios::app) << "[Import]\nRefuseSameFiles=0\n";
}

inline std::string WritePrivateFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    (void)!write(fd, text.data(), text.size());
    close(fd);
  }
  return path;
}

// The password options of an install: the administrator's password and the
// users (NUMBER:NAME:PASSWORD:ALIAS lines) in owner-only files of `folder`,
// never on the command line.
inline std::vector<std::string> InstallPasswordFiles(const std::string& folder, const std::string& admin_password,
                                                     const std::string& user_lines) {
  return {"--admin-password-file", WritePrivateFile(folder + "/admin-password", admin_password + "\n"),
          "--users-file", WritePrivateFile(folder + "/install-users", user_lines)};
}

// qorvan-admin install of a test workstation: program drive C, archive drive D,
// root MERA-STD, user 5, the generated dictionary; on PostgreSQL the server of
// QV_PG_* with database `pg_database` (the password in PGPASSWORD).  The
// password files are written in `secrets_folder`.
inline std::vector<std::string> InstallCommand(bool postgres, const std::string& pg_database,
                                               const std::string& secrets_folder) {
  std::vector<std::string> install = {std::string(QV_BINARY_DIR) + "/tools/qorvan-admin",
                                      "install",
                                      "--program-drive", "C",
                                      "--archive-drive", "D",
                                      "--root", "MERA-STD",
                                      "--admin", "AMMINISTRATORE",
                                      "--access-code", "318274",
                                      "--dictionary", std::string(QV_DICTIONARY_OUT)};
  for (const std::string& s :
       InstallPasswordFiles(secrets_folder, "Adm-Test-7731", "5:OPERATORE:Op-Test-5521:STUDIO5\n"))
    install.push_back(s);
  if (postgres) {
    for (const std::string& s : {std::string("--postgres"), Env("QV_PG_HOST") + ":" + Env("QV_PG_PORT"),
                                 std::string("--pg-user"), Env("QV_PG_USER"), std::string("--pg-database"),
                                 pg_database})
      install.push_back(s);
    install = WithPgPassword(install);
  }
  return install;
}

// Decodes the JSON string of a dump line starting at `at` (just after its
// opening quote): every code point is one record byte.  `beyond_byte` is set
// when a code point above U+00FF was met (it cannot be a record byte).
inline std::string DumpStringBytes(const std::string& line, size_t at, bool* beyond_byte = nullptr) {
  std::string out;
  while (at < line.size() && line[at] != '"') {
    unsigned char c = static_cast<unsigned char>(line[at]);
    unsigned code = 0;
    if (c == '\\') {
      char e = line[at + 1];
      at += 2;
      switch (e) {
        case 'u': code = static_cast<unsigned>(std::stoul(line.substr(at, 4), nullptr, 16)); at += 4; break;
        case 'n': code = '\n'; break;
        case 'r': code = '\r'; break;
        case 't': code = '\t'; break;
        case 'b': code = '\b'; break;
        case 'f': code = '\f'; break;
        default: code = static_cast<unsigned char>(e); break;
      }
    } else if (c < 0x80) {
      code = c;
      ++at;
    } else {
      if ((c & 0xE0) != 0xC0 && beyond_byte) *beyond_byte = true;
      code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(line[at + 1]) & 0x3Fu);
      at += 2;
    }
    if (code > 0xFF && beyond_byte) *beyond_byte = true;
    out += static_cast<char>(code);
  }
  return out;
}

}  // namespace qorvan::testing
