// qorvan-admin install: lays out a complete installation in the system root
// in one command — drives.ini, the install root per drive in the registry,
// the program folder with the dictionary and message files, DrvUte.ini and
// drvArc.ini, the components and the release SETUP folder, user management
// with an administrator, users and the programs this import meets,
// ServerConfig.ini (embedded SQLite unless a PostgreSQL server is named) and
// qorvan.ini (access code, default printer).
//
// Passwords never come on the command line: the administrator's is typed
// when asked, or read from a file or standard input; users come with theirs
// in a users file, or by number and name with the password typed when asked.
//
// A PostgreSQL server is checked before anything is written: the installer
// logs in as the program will (the password from PGPASSWORD, PGPASSFILE or
// ~/.pgpass, or asked on the terminal, never on the command line), creates
// the studio database when the role may, and otherwise stops with the
// server's own words.  A password it had to be told is kept in the
// workstation's own password file, never on the shared drive.
//
// A second workstation joins shared archives with --join: the server
// settings come from the shared drive's ServerConfig.ini and the access code
// of user management from the shared drive's Utenti\join.ini, which every
// install keeps there.
//
// Running it again on the same system root keeps what exists (users,
// archives, settings already made) and says what it left alone.  Every
// argument is checked before anything is written.  Passwords and the access
// code are never printed.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "framework/setup/install_laydown.h"
#include "framework/sql/database_access.h"
#include "framework/sql/reference_data.h"
#include "framework/users/user_management.h"
#include "framework/users/lock_file_name.h"

#include "platform/cp1252.h"
#include "platform/db/odbc_registry.h"
#include "platform/fs.h"
#include "platform/pgpass.h"
#include "platform/profile.h"
#include "platform/recordstore/pg_server_setup.h"
#include "platform/server_config.h"
#include "platform/sysroot.h"
#include "platform/system.h"
#include "platform/usermgmt/um_admin.h"
#include "framework/util/framework_hooks.h"
#include "tools/admin/admin_command.h"
#include "tools/admin/admin_installation.h"
#include "tools/admin/admin_secrets.h"

namespace qorvan::admin {
namespace {

constexpr const char* kProgramTitle = "CU 2023";
// A 16 x 16 picture is not needed by anything here; one white pixel serves.
constexpr const char* kIcon =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==";

struct UserArg {
  int16_t number = 0;
  std::string name, password, alias;  // Windows-1252; the password "" until asked
};

struct InstallArgs {
  char program_drive = 'C';
  char archive_drive = 'D';
  std::string program_drive_folder, archive_drive_folder;  // host folders, "" = keep / default
  std::string root = "MERA-STD";
  std::string admin = "ADMIN";
  std::string admin_password;  // "" until read, and when an existing user management is only opened
  std::vector<UserArg> users;
  bool join = false;
  bool postgres = false;
  platform::PgLoginRequest pg;  // server text, user, database as given
  std::string access_code;
  std::string dictionary;  // host folder
};

// Lines of what was done and what was left alone, on standard output.
void Did(const std::string& text) { std::printf("  made: %s\n", platform::Cp1252ToUtf8(text).c_str()); }
void Kept(const std::string& text) { std::printf("  kept: %s\n", platform::Cp1252ToUtf8(text).c_str()); }
int Fail(const std::string& text) {
  std::fprintf(stderr, "qorvan-admin install: %s\n", platform::Cp1252ToUtf8(text).c_str());
  return kExitFailed;
}

int UsageFail(const std::string& text) {
  Fail(text);
  return kExitUsage;
}

std::vector<std::string> SplitColons(const std::string& text) {
  std::vector<std::string> parts;
  size_t pos = 0, colon;
  while ((colon = text.find(':', pos)) != std::string::npos) {
    parts.push_back(text.substr(pos, colon - pos));
    pos = colon + 1;
  }
  parts.push_back(text.substr(pos));
  return parts;
}

// NUMBER and NAME of a user; false with `error` (which never repeats a password).
bool ParseUserNumberAndName(const std::string& number_text, const std::string& name, UserArg& out,
                            std::string& error) {
  char* end = nullptr;
  long number = std::strtol(number_text.c_str(), &end, 10);
  if (number_text.empty() || *end != '\0' || number < 1 || number > 9900) {
    error = "the user number must be 1 to 9900";
    return false;
  }
  out.number = static_cast<int16_t>(number);
  out.name = platform::Utf8ToCp1252(name);
  if (out.name.empty()) {
    error = "the user name must not be empty";
    return false;
  }
  return true;
}

constexpr const char* kUsersFileFormat = "NUMBER:NAME:PASSWORD[:ALIAS] a line";

// --user NUMBER:NAME, whose password is asked later.  A third field would be
// a password on the command line: refused as a usage error (kExitUsage).
int ParseUserOption(const std::string& text, UserArg& out, std::string& error) {
  const std::vector<std::string> parts = SplitColons(text);
  if (parts.size() > 2) {
    error = "--user takes NUMBER:NAME: a password on the command line is visible to every user of the "
            "computer; it is typed when asked on a terminal or read from standard input (--password-stdin), "
            "or the users come with their passwords and aliases in --users-file FILE (" +
            std::string(kUsersFileFormat) + ")";
    return kExitUsage;
  }
  if (parts.size() < 2) {
    error = "--user takes NUMBER:NAME";
    return kExitFailed;
  }
  if (!ParseUserNumberAndName(parts[0], parts[1], out, error)) {
    error = "--user: " + error;
    return kExitFailed;
  }
  return kExitOk;
}

// The users of a users file (a host path, readable by its owner alone):
// NUMBER:NAME:PASSWORD[:ALIAS] a line (the password without ':'), empty lines
// and lines beginning with '#' skipped.
bool ReadUsersFile(const std::string& path, std::vector<UserArg>& users, std::string& error) {
  std::string text;
  if (!ReadPrivateFile(path, text, error)) return false;
  size_t pos = 0;
  for (int line_no = 1; pos < text.size(); ++line_no) {
    const size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path + " line " + std::to_string(line_no) + ": ";
    const std::vector<std::string> parts = SplitColons(line);
    UserArg user;
    if (parts.size() < 3 || parts.size() > 4) {
      error = where + "a user is " + kUsersFileFormat + " (no ':' inside the fields)";
      return false;
    }
    if (!ParseUserNumberAndName(parts[0], parts[1], user, error)) {
      error = where + error;
      return false;
    }
    user.password = parts[2];
    user.alias = parts.size() == 4 ? platform::Utf8ToCp1252(parts[3]) : std::string();
    if (user.password.empty()) {
      error = where + "the password must not be empty";
      return false;
    }
    users.push_back(user);
  }
  return true;
}

// The studio code of a database name "QXSTUDIO-<code>", "" when the name is
// not of that form.  The code goes into connection strings: letters, digits,
// "-" and "_" only.
std::string StudioCodeOf(const std::string& database) {
  if (database.size() <= 9 || database.size() > 60 || platform::Upper(database.substr(0, 9)) != "QXSTUDIO-")
    return "";
  const std::string code = database.substr(9);
  for (char c : code)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return "";
  return code;
}

// The files an install cannot do without; the rest of the folder comes along.
constexpr const char* kNeededDictionaryFiles[] = {"FIL_CER.XML", "MESSAGGI.XML", "CODCAMPIQVD.XML"};

// The first needed file that `folder` lacks, "" when it has them all.
std::string MissingDictionaryFile(const std::filesystem::path& folder) {
  for (const char* needed : kNeededDictionaryFiles) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder / needed, ec)) return needed;
  }
  return "";
}

// Where the dictionary is looked for without --dictionary, beside this
// program: an installed one keeps it in <prefix>/share/qorvan, one run from
// the build tree (<build>/tools) finds the builder's output.
std::filesystem::path ProgramPrefix() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}
std::filesystem::path InstalledDictionaryFolder() { return ProgramPrefix() / "share" / "qorvan"; }
std::filesystem::path BuildDictionaryFolder() { return ProgramPrefix() / "dictionary" / "out"; }

// The installed folder when it holds the dictionary, else the build tree's
// (which Install then checks, and names in its refusal).
std::string DefaultDictionaryFolder() {
  const std::filesystem::path installed = InstalledDictionaryFolder();
  return (MissingDictionaryFile(installed).empty() ? installed : BuildDictionaryFolder()).string();
}

// The options checked and taken; kExitFailed or kExitUsage with `error`.
// Reads the users file, nothing else: passwords that must be asked are asked
// once the shared drive has told whether they are needed.
int ParseArgs(const ParsedOptions& o, InstallArgs& a, std::string& error) {
  if (o.Has("program-drive") && !ParseDriveLetter(o.Get("program-drive"), a.program_drive)) {
    error = "--program-drive takes a drive letter";
    return kExitFailed;
  }
  if (o.Has("archive-drive") && !ParseDriveLetter(o.Get("archive-drive"), a.archive_drive)) {
    error = "--archive-drive takes a drive letter";
    return kExitFailed;
  }
  a.program_drive_folder = o.Get("program-drive-folder");
  a.archive_drive_folder = o.Get("archive-drive-folder");
  for (const std::string* f : {&a.program_drive_folder, &a.archive_drive_folder}) {
    if (!f->empty() && (*f)[0] != '/') {
      error = "drive folders must be absolute host paths";
      return kExitFailed;
    }
  }
  a.root = platform::Utf8ToCp1252(o.Get("root", a.root));
  // The root is one folder name: nothing that could climb or name another folder.
  if (a.root.empty() || EncodeFileNamePart(a.root) != a.root || a.root == "..") {
    error = "--root takes one folder name (letters, digits, blank, _ . -)";
    return kExitFailed;
  }
  a.admin = platform::Utf8ToCp1252(o.Get("admin", a.admin));
  if (a.admin.empty()) {
    error = "--admin must not be empty";
    return kExitFailed;
  }
  for (const std::string& u : o.GetAll("user")) {
    UserArg user;
    const int status = ParseUserOption(u, user, error);
    if (status != kExitOk) return status;
    a.users.push_back(user);
  }
  if (o.Has("users-file") && !ReadUsersFile(o.Get("users-file"), a.users, error)) {
    error = platform::Utf8ToCp1252(error);
    return kExitFailed;
  }
  a.join = o.Has("join");
  if (o.Has("postgres")) {
    if (a.join) {
      error = "--join takes the server from the shared drive: --postgres is not needed";
      return kExitFailed;
    }
    a.postgres = true;
    a.pg.server = o.Get("postgres");
    std::string text;
    if (a.pg.server.empty() || !platform::PgConnectionText(a.pg, text, error)) {
      error = "--postgres takes HOST[:PORT], a libpq connection string or service=NAME" +
              (error.empty() ? std::string() : ": " + error);
      return kExitFailed;
    }
    // A bare server name keeps the installer's old default role.
    const bool connection_string = a.pg.server.find('=') != std::string::npos;
    a.pg.user = o.Get("pg-user", connection_string ? "" : "postgres");
    a.pg.database = o.Get("pg-database");
    if (a.pg.database.empty() && !connection_string) {
      error = "--pg-database takes QXSTUDIO-<studio code>";
      return kExitFailed;
    }
    if (!a.pg.database.empty() && StudioCodeOf(a.pg.database).empty()) {
      error = "--pg-database takes QXSTUDIO-<studio code> (letters, digits, - and _)";
      return kExitFailed;
    }
  }
  a.access_code = o.Get("access-code");
  if (o.Has("access-code")) {
    bool digits = a.access_code.size() == 6;
    for (char c : a.access_code) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
      error = "--access-code takes six digits";
      return kExitFailed;
    }
  }
  if (o.Has("dictionary")) {
    // Absolute: a relative path would be read as a Windows path of the current drive.
    std::error_code ec;
    a.dictionary = std::filesystem::absolute(o.Get("dictionary"), ec).string();
  } else {
    a.dictionary = DefaultDictionaryFolder();
  }
  return kExitOk;
}

std::string RandomAccessCode() {
  std::random_device rd;
  std::uniform_int_distribution<int> d(0, 999999);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06d", d(rd));
  return buf;
}

// Files readable by their owner alone: they hold a code or a password.
void OwnerOnly(const std::string& host) {
  std::error_code ec;
  std::filesystem::permissions(host, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
}

// drives.ini entry of a letter: set when a folder is given, written with the
// default folder when the letter has none, else kept.
bool LayDrive(char letter, const std::string& folder) {
  const std::string ini = platform::SystemRoot() + "/drives.ini";
  const std::string key(1, letter);
  std::string current = platform::GetProfileString("Drives", key, "", 4096, ini);
  std::string want = folder.empty() ? (current.empty() ? platform::DriveFolder(letter) : current) : folder;
  if (current != want) {
    if (!platform::WriteProfileString("Drives", key, want, ini)) return false;
    Did("drive " + key + ": = " + want);
  } else {
    Kept("drive " + key + ": = " + current);
  }
  return platform::MakeHostDirs(want);
}

bool LayRegistry(char letter, const std::string& root) {
  const std::string drive = std::string(1, letter) + ":";
  std::string current = ReadInstallRoot(drive);
  if (current == root) {
    Kept("install root of " + drive + " = " + root);
    return true;
  }
  if (!WriteInstallRoot(drive, root)) return false;
  Did("install root of " + drive + " = " + root + (current.empty() ? "" : " (was " + current + ")"));
  return true;
}

// Copies the dictionary files (every plain file of the folder).
bool LayDictionary(const std::string& from, const std::string& program_folder, std::string& error) {
  if (!platform::MakeDirs(program_folder)) {
    error = "cannot create " + program_folder;
    return false;
  }
  int copied = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(from, ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.empty() || name[0] == '.') continue;
    int err = platform::CopyFileReplace(entry.path().string(), program_folder + "\\" + name);
    if (err != 0) {
      error = "cannot copy " + name + ": " + platform::ErrnoText(err);
      return false;
    }
    ++copied;
  }
  Did(std::to_string(copied) + " dictionary and message files copied to " + program_folder);
  return true;
}

// A [Drive] key of an INI file of the install folder: written when missing or empty.
bool LayDriveIni(const std::string& path, const std::string& key, const std::string& value) {
  std::string current = platform::GetProfileString("Drive", key, "", 100, path);
  if (!current.empty()) {
    Kept(path + " " + key + "=" + current);
    return true;
  }
  if (!platform::WriteProfileString("Drive", key, value, path)) return false;
  Did(path + " " + key + "=" + value);
  return true;
}

std::vector<platform::UmProgramRow> Programs(const InstallArgs& a) {
  const std::string program = std::string(1, a.program_drive) + ":";
  const std::string archive = std::string(1, a.archive_drive) + ":";
  const std::string root = "\\" + a.root;
  struct Row {
    int number;
    const char* year;
    const char* name;
    std::string path;
  } rows[] = {
      {46, "2023", kProgramTitle, root + "\\2023\\CU-2023"},
      {16, "", "Archivi comuni", root + "\\DEVADU"},
      {26, "", "Anagrafica comune", root + "\\ANAGRA"},
      {30, "", "Immobili", root + "\\IMMOBI"},
      {37, "", "Tabelle comuni", root + "\\BD2004"},
  };
  std::vector<platform::UmProgramRow> out;
  for (const Row& r : rows) {
    platform::UmProgramRow p;
    p.key = GetProcedureCode(r.number);
    p.year = r.year;
    p.name = r.name;
    p.id = r.number;
    p.icon16x16 = kIcon;
    p.drive = program;
    p.archive_drive = archive;
    p.complete_path = r.path;
    out.push_back(p);
  }
  return out;
}

bool LayUserManagement(const InstallArgs& a, const std::string& data_folder, const std::string& code,
                       bool existed, std::string& error) {
  platform::UserManagementAdmin admin;
  // A workstation joining an existing user management has no administrator
  // to add: it only opens it (which checks the access code).
  const bool opens_only = existed && a.admin_password.empty();
  if (!(opens_only ? admin.Open(data_folder, code) : admin.Create(data_folder, code, a.admin, a.admin_password))) {
    error = "user management: " + admin.LastError();
    return false;
  }
  auto before = admin.ListUsers();
  if (!before) {
    error = "user management: " + admin.LastError();
    return false;
  }
  auto has = [&](const std::string& name) {
    for (const auto& u : *before)
      if (platform::Upper(u.user.name) == platform::Upper(name)) return true;
    return false;
  };
  (existed ? Kept : Did)("user management " + data_folder + "\\Utenti");
  if (existed && has(a.admin)) Kept("administrator " + a.admin + " (password unchanged)");
  else if (!opens_only) Did("administrator " + a.admin);
  for (const platform::UmProgramRow& p : Programs(a)) {
    if (!admin.AddProgram(p)) {
      error = "program " + p.ProgramKey() + ": " + admin.LastError();
      return false;
    }
  }
  Did("programs CER2023, DEVADU, ANAGRA, IMMOBI, BD2004 registered");
  for (const UserArg& u : a.users) {
    if (has(u.name)) {
      Kept("user " + u.name + " (password unchanged)");
      continue;
    }
    platform::UmUserSpec spec;
    spec.number = u.number;
    spec.name = u.name;
    spec.alias = u.alias;
    spec.password = u.password;
    if (!admin.AddUser(spec) || !admin.GrantProgram(u.number, "CER2023")) {
      error = "user " + u.name + ": " + admin.LastError();
      return false;
    }
    Did("user " + std::to_string(u.number) + " " + u.name + " with CER2023");
  }
  return true;
}

// What the shared archive drive tells a workstation before anything of its own
// is written: whether an installation is there, its access code, its server.
struct SharedDrive {
  std::string folder;  // host folder of the archive drive
  bool installed = false;          // user management exists
  std::string access_code;         // from Utenti\join.ini, "" when none
  std::string server_config_text;  // ServerConfig.ini, "" when none
};

constexpr const char* kJoinFile = "Utenti\\join.ini";

SharedDrive ReadSharedDrive(const InstallArgs& a) {
  SharedDrive d;
  d.folder = a.archive_drive_folder.empty() ? platform::DriveFolder(a.archive_drive) : a.archive_drive_folder;
  const std::string under = a.root + "\\";
  d.installed = std::filesystem::is_regular_file(platform::HostPathUnder(d.folder, under + "Utenti\\utenti.db"));
  d.access_code = platform::GetProfileString("UserManagement", "AccessCode", "", 100,
                                             platform::HostPathUnder(d.folder, under + kJoinFile));
  platform::ReadWholeFile(platform::HostPathUnder(d.folder, under + "ServerConfig.ini"), d.server_config_text);
  return d;
}

// The login a joining workstation takes from the shared ServerConfig.ini.
platform::PgLoginRequest JoinLogin(const platform::ServerSettings& s) {
  platform::PgLoginRequest request;
  std::string host;
  int port = 5432;
  platform::SplitServerPort(s.machine_name, 5432, host, port);
  request.server = host + ":" + std::to_string(port);
  request.user = s.user;
  request.database = "QXSTUDIO-" + s.codice_studio;
  request.password = s.password;
  return request;
}

// ServerConfig.ini of a PostgreSQL server as the login reached it (a service
// or a connection string resolved to its host, port and role).  No password:
// that stays with each workstation.
std::string PostgresServerConfig(const platform::PgLogin& login) {
  return "[Instance]\r\nName=0\r\n[0]\r\nTipoSql=POSTGRESQL\r\nMachineName=" + login.host +
         ";PORT=" + std::to_string(login.port) + "\r\nSqlUser=" + login.user +
         "\r\nCodiceStudio=" + platform::EncodeStoredValue(StudioCodeOf(login.database)) + "\r\n";
}

bool LayServerConfig(const platform::PgLogin* login, const std::string& path, std::string& error) {
  const bool exists = platform::PathExists(path);
  if (!login && exists) {
    Kept(path);
    return true;
  }
  const std::string text = login ? PostgresServerConfig(*login) : "[Instance]\r\nName=0\r\n[0]\r\nTipoSql=SQLITE\r\n";
  std::string current;
  if (exists && platform::ReadWholeFile(path, current) && current == text) {
    Kept(path);
    return true;
  }
  if (!platform::MakeDirs(path.substr(0, path.rfind('\\'))) || !platform::WriteFileAtomic(path, text)) {
    error = "cannot write " + path;
    return false;
  }
  OwnerOnly(platform::HostPath(path));
  Did(path + (login ? " (PostgreSQL " + login->host + ":" + std::to_string(login->port) + "/" + login->database + ")"
                    : " (SQLite)"));
  return true;
}

// A password the program would not find by itself at its next login (typed,
// or given in PGPASSWORD for this command only) goes to the workstation's own
// password file; one that libpq reads from a password file, or that
// ServerConfig.ini holds, needs nothing.
bool KeepPassword(const platform::PgLogin& login, bool from_server_config, std::string& error) {
  if (login.password.empty() || from_server_config) return true;
  if (login.source == platform::PgPasswordSource::kWorkstationFile) {
    Kept("password of " + login.user + "@" + login.host + " in " + platform::WorkstationPgPassFile());
    return true;
  }
  const std::string file = platform::WorkstationPgPassFile();
  std::string kept;
  if (platform::LookupPgPassword(file, login.host, login.port, login.database, login.user, kept) &&
      kept == login.password) {
    Kept("password of " + login.user + "@" + login.host + " in " + file);
    return true;
  }
  if (!platform::StorePgPassword(file, login.host, login.port, login.database, login.user, login.password)) {
    error = "cannot write " + file;
    return false;
  }
  Did("password of " + login.user + "@" + login.host + " in " + file + " (readable by its owner alone)");
  return true;
}

// The shared drive keeps the access code for the workstations that join.
bool LayJoinFile(const std::string& data_folder, const std::string& code) {
  const std::string path = data_folder + "\\" + kJoinFile;
  if (platform::GetProfileString("UserManagement", "AccessCode", "", 100, path) == code) {
    Kept(path);
    return true;
  }
  if (!platform::WriteProfileString("UserManagement", "AccessCode", code, path)) return false;
  OwnerOnly(platform::HostPath(path));
  Did(path + " (access code for the workstations that join)");
  return true;
}

// The reference tables of the configured database: kept when both hold
// rows, otherwise the built-in sample set is loaded.  A load that fails ends
// the install with the reason.  The database access finds its server
// through the program objects of user management, so the service is started
// here as the program starts it.
bool LayReferenceData(const std::string& data_folder, std::string& error) {
  // A failure is reported here, not by ending the installer.
  Hooks().end_application = [] {};
  bool ok = CreateUserManagement(data_folder);
  std::string missing;
  ReferenceLoadResult r;
  if (!ok) {
    error = "reference tables: user management not reachable";
  } else if (ReferenceTablesInPlace(missing)) {
    Kept("reference tables");
  } else {
    r = LoadBuiltInReferenceData();
    ok = r.ok;
    if (ok) {
      Did("reference tables: " + std::to_string(r.nations) + " nations, " + std::to_string(r.offices) +
          " INPS offices");
    } else {
      error = "reference tables not loaded (" + missing + "): " + r.error;
    }
  }
  Hooks().end_application = nullptr;
  return ok;
}

// The passwords still missing: the administrator's when a new user
// management needs one (or when a way to give it was named), and those of
// the users given as --user NUMBER:NAME.  False with `error` (Windows-1252,
// as Fail takes it).
bool AskPasswords(const ParsedOptions& o, bool new_user_management, InstallArgs& a, std::string& error) {
  SecretReader secrets(o);
  if (new_user_management || o.Has("admin-password-file") || o.Has("password-stdin")) {
    SecretRequest request;
    request.what = "the password of the administrator " + platform::Cp1252ToUtf8(a.admin);
    request.file_option = "admin-password-file";
    request.is_new = true;
    if (!secrets.Read(request, a.admin_password, error)) {
      error = platform::Utf8ToCp1252(error);
      return false;
    }
  }
  for (UserArg& u : a.users) {
    if (!u.password.empty()) continue;
    SecretRequest request;
    request.what = "the password of user " + std::to_string(u.number) + " " + platform::Cp1252ToUtf8(u.name);
    request.is_new = true;
    request.alternative = "list the user in --users-file FILE (" + std::string(kUsersFileFormat) + ")";
    if (!secrets.Read(request, u.password, error)) {
      error = platform::Utf8ToCp1252(error);
      return false;
    }
  }
  return true;
}

int Install(const ParsedOptions& options) {
  InstallArgs a;
  std::string error;
  const int parsed = ParseArgs(options, a, error);
  if (parsed == kExitUsage) return UsageFail(error);
  if (parsed != kExitOk) return Fail(error);
  const std::string missing = MissingDictionaryFile(a.dictionary);
  if (!missing.empty()) {
    if (options.Has("dictionary")) return Fail("the dictionary folder " + a.dictionary + " lacks " + missing);
    return Fail("no dictionary files in " + InstalledDictionaryFolder().string() + " (installed) nor in " +
                a.dictionary + " (build tree, lacks " + missing +
                "): install the package, build the project, or give --dictionary DIR");
  }

  const std::string program = std::string(1, a.program_drive) + ":";
  const std::string archive = std::string(1, a.archive_drive) + ":";
  const std::string program_folder = "\\" + a.root + "\\2023\\CU-2023";
  const std::string data_folder = archive + "\\" + a.root;
  const std::string qorvan_ini = platform::SystemRoot() + "/qorvan.ini";

  // Everything that can refuse the install is asked before anything is written.
  const SharedDrive shared = ReadSharedDrive(a);
  if (a.join) {
    if (!shared.installed)
      return Fail("nothing to join: " + shared.folder + " holds no installation " + a.root +
                  " (install the first workstation without --join, or give --archive-drive-folder)");
    if (shared.access_code.empty() && a.access_code.empty())
      return Fail("the shared installation keeps no access code in " + a.root + "\\" + kJoinFile +
                  " (run qorvan-admin install once more on the first workstation, or give --access-code)");
  }
  const platform::ServerSettings shared_server = platform::ParseServerConfig(shared.server_config_text);
  const bool joins_postgres = a.join && shared_server.dialect == platform::SqlDialect::kPostgreSql;
  const bool on_postgres = a.postgres || joins_postgres;
  if (!on_postgres && (shared_server.dialect == platform::SqlDialect::kSqlite || !shared_server.file_found)) {
    const std::string network = platform::NetworkFileSystemOf(shared.folder);
    if (!network.empty())
      return Fail("the archive drive " + shared.folder + " lies on a network file system (" + network +
                  "), where the embedded database cannot be shared safely; several computers share archives "
                  "on a PostgreSQL server: qorvan-admin install --postgres HOST:PORT --pg-database QXSTUDIO-CODE");
  }
  // Asked once nothing else can refuse before the server's login.
  if (!AskPasswords(options, !shared.installed, a, error)) return Fail(error);
  platform::PgLogin login;
  if (on_postgres) {
    platform::PgLoginRequest request = a.postgres ? a.pg : JoinLogin(shared_server);
    request.may_prompt = platform::IsInteractive();
    if (!platform::PreparePgLogin(request, login, error)) return Fail("PostgreSQL server: " + error);
    if (StudioCodeOf(login.database).empty())
      return Fail("PostgreSQL server: the database is \"" + login.database +
                  "\"; the archives live in the studio database QXSTUDIO-<studio code> (--pg-database)");
  }

  std::printf("qorvan-admin install: system root %s\n", platform::SystemRoot().c_str());
  if (!platform::MakeHostDirs(platform::SystemRoot())) return Fail("cannot create the system root");
  if (!LayDrive(a.program_drive, a.program_drive_folder)) return Fail("cannot write drives.ini");
  if (a.archive_drive != a.program_drive && !LayDrive(a.archive_drive, a.archive_drive_folder))
    return Fail("cannot write drives.ini");
  // Checked before anything of user management or the program is written.
  if (a.admin_password.empty() && !platform::PathExists(data_folder + "\\Utenti\\utenti.db"))
    return Fail("a new user management needs the administrator's password (--admin-password-file FILE)");
  if (!LayRegistry(a.program_drive, a.root) || !LayRegistry(a.archive_drive, a.root))
    return Fail("cannot write the registry");

  if (!LayDictionary(a.dictionary, program + program_folder, error)) return Fail(error);
  if (!LayDownComponents(program)) return Fail("cannot lay down the components on " + program);
  if (!LayDownSetupFolder(program, program_folder, DefaultReleaseFiles()))
    return Fail("cannot lay down the SETUP folder");
  Did(program + program_folder + "\\SETUP and the components");

  const std::string install_folder = program + "\\" + a.root + "\\";
  if (!LayDriveIni(install_folder + "DrvUte.ini", "DbUtenti", archive) ||
      !LayDriveIni(install_folder + "drvArc.ini", "ArchiviUNC", archive))
    return Fail("cannot write the drive INI files in " + install_folder);

  const std::string archives = archive + program_folder + "\\ARCHIVI";
  if (platform::IsDirectory(archives)) {
    Kept(archives + " and its archives");
  } else if (platform::MakeDirs(archives)) {
    Did(archives);
  } else {
    return Fail("cannot create " + archives);
  }

  // The access code: the one given, else the one in force, else the shared
  // installation's (joining), else a new one.
  const std::string current_code = platform::GetProfileString("UserManagement", "AccessCode", "", 100, qorvan_ini);
  std::string code = !a.access_code.empty() ? a.access_code : a.join ? shared.access_code : current_code;
  if (code.empty()) code = shared.access_code;
  if (code.empty()) code = RandomAccessCode();
  const bool existed = platform::PathExists(data_folder + "\\Utenti\\utenti.db");
  if (!LayUserManagement(a, data_folder, code, existed, error)) return Fail(error);
  if (code != current_code) {
    if (!platform::WriteProfileString("UserManagement", "AccessCode", code, qorvan_ini))
      return Fail("cannot write qorvan.ini");
    Did(std::string("access code in qorvan.ini") + (a.access_code.empty() && !a.join ? " (generated)" : ""));
  } else {
    Kept("access code in qorvan.ini");
  }
  if (!LayJoinFile(data_folder, code)) return Fail("cannot write " + data_folder + "\\" + kJoinFile);
  std::string printer = platform::GetProfileString("Printer", "Default", "", 256, qorvan_ini);
  if (printer.empty()) {
    if (!platform::WriteProfileString("Printer", "Default", "PDF", qorvan_ini)) return Fail("cannot write qorvan.ini");
    Did("default printer PDF in qorvan.ini");
  } else {
    Kept("default printer " + printer);
  }
  OwnerOnly(qorvan_ini);

  if (!LayServerConfig(a.postgres ? &login : nullptr, data_folder + "\\ServerConfig.ini", error))
    return Fail(error);
  if (login.database_created) Did("database " + login.database + " on " + login.host + ":" + std::to_string(login.port));
  if ((a.postgres || joins_postgres) && !KeepPassword(login, joins_postgres && !shared_server.password.empty(), error))
    return Fail(error);

  if (platform::db::WriteOdbcDriverRegistry()) {
    Did("ODBC driver registry " + platform::db::OdbcRegistryFolder() + "/odbcinst.ini");
  } else {
    std::printf("  note: no ODBC driver found; only the embedded database can be used\n");
  }
  if (!LayReferenceData(data_folder, error)) return Fail(error);
  std::printf("qorvan-admin install: done\n");
  return 0;
}

std::vector<OptionSpec> InstallOptions() {
  return {
      ValueOption("program-drive", "C", "drive of the program folder (C)"),
      ValueOption("archive-drive", "D", "drive of the archives and user management (D)"),
      ValueOption("program-drive-folder", "DIR", "host folder of the program drive (drives.ini)"),
      ValueOption("archive-drive-folder", "DIR", "host folder of the archive drive (drives.ini); the folder that several "
                                      "workstations share"),
      ValueOption("root", "NAME", "install root folder (MERA-STD)"),
      ValueOption("admin", "NAME", "administrator of user management (ADMIN)"),
      AdminPasswordFileOption(),
      PasswordStdinOption(),
      ValueOption("user", "NUMBER:NAME", "a user with CER2023, his password typed when asked", true),
      ValueOption("users-file", "FILE", "users with CER2023, NUMBER:NAME:PASSWORD[:ALIAS] a line"),
      ValueOption("access-code", "CODE", "six-digit access code (random when none is in force)"),
      ValueOption("dictionary", "DIR", "dictionary files (installed: <prefix>/share/qorvan, else "
                               "<build>/dictionary/out)"),
      ValueOption("postgres", "SERVER", "archives on a PostgreSQL server: HOST[:PORT], a libpq connection string or "
                             "service=NAME"),
      ValueOption("pg-user", "ROLE", "the role to log in as (postgres for HOST[:PORT])"),
      ValueOption("pg-database", "QXSTUDIO-CODE", "the studio database (see below)"),
      FlagOption("join", "join the installation on the shared archive drive"),
      RefusedAdminPasswordOption(),
      RefusedPgPasswordOption(),
  };
}

constexpr const char* kDetails =
    "Passwords are never given on the command line, which every user of the computer\n"
    "can read.  The administrator's password (needed for a new user management) is\n"
    "typed twice when asked on a terminal, read from the first line of\n"
    "--admin-password-file FILE, or read from standard input with --password-stdin.\n"
    "A user given as --user NUMBER:NAME has his password typed when asked (or read\n"
    "from standard input after the administrator's, one line each); users listed in\n"
    "--users-file FILE bring theirs, one user a line, NUMBER:NAME:PASSWORD[:ALIAS]\n"
    "(no ':' inside the fields; empty lines and lines beginning with # skipped).  A\n"
    "file holding passwords must be readable by its owner alone (chmod 600).\n"
    "\n"
    "Archives on a PostgreSQL server (shared by workstations on several computers):\n"
    "--pg-database names the studio database: the suite keeps every studio's shared\n"
    "data in a database named QXSTUDIO- followed by the studio code (letters, digits,\n"
    "- and _); the archives go into a schema of it.  It is created when missing and\n"
    "the role may create databases; otherwise the installer prints the statement to\n"
    "have run.  The server's password is never given on the command line: PGPASSWORD,\n"
    "PGPASSFILE or ~/.pgpass, or typed when asked on a terminal.  One it had to be\n"
    "told is kept in <system root>/pgpass (readable by its owner alone).\n"
    "\n"
    "Several workstations: --join reads the server and the access code of the\n"
    "installation on the shared archive drive (ServerConfig.ini, Utenti\\join.ini);\n"
    "give --archive-drive-folder with the shared folder.\n"
    "\n"
    "Running it again keeps users, archives and settings already made.  Exit status 0\n"
    "when the installation is complete, 1 when something was refused or failed, 2 for\n"
    "a command line that cannot be taken.\n";

const AdminCommand kInstall({"install", "lay out a complete installation, or join a shared one", "", 0, 0,
                             InstallOptions(), kDetails, Install});

}  // namespace
}  // namespace qorvan::admin
