// qorvan-admin install: lays out a complete installation in the system root
// in one command — drives.ini, the install root per drive in the registry,
// the program folder with the dictionary and message files, DrvUte.ini and
// drvArc.ini, the components and the release SETUP folder, user management
// with an administrator, users and the programs this import meets,
// ServerConfig.ini (embedded SQLite unless a PostgreSQL server is named) and
// qorvan.ini (access code, default printer).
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
#include "framework/sql/cls_accesso_ado.h"
#include "framework/sql/reference_data.h"
#include "framework/users/lib_gestute.h"
#include "framework/users/lock_file_name.h"
#include "framework/util/lib_utiwin2.h"
#include "platform/cp1252.h"
#include "platform/db/odbc_registry.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/server_config.h"
#include "platform/sysroot.h"
#include "platform/usermgmt/um_admin.h"
#include "tools/admin/admin_command.h"

namespace qorvan::admin {
namespace {

constexpr const char* kProgramTitle = "CU 2023";
// A 16 x 16 picture is not needed by anything here; one white pixel serves.
constexpr const char* kIcon =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==";

struct UserArg {
  int16_t number = 0;
  std::string name, password, alias;
};

struct InstallArgs {
  char program_drive = 'C';
  char archive_drive = 'D';
  std::string program_drive_folder, archive_drive_folder;  // host folders, "" = keep / default
  std::string root = "MERA-STD";
  std::string admin = "ADMIN";
  std::string admin_password;
  std::vector<UserArg> users;
  bool postgres = false;
  std::string pg_host, pg_user, pg_password, pg_studio;
  int pg_port = 5432;
  std::string access_code;
  std::string dictionary;  // host folder
};

// Lines of what was done and what was left alone, on standard output.
void Did(const std::string& text) { std::printf("  made: %s\n", platform::Cp1252ToUtf8(text).c_str()); }
void Kept(const std::string& text) { std::printf("  kept: %s\n", platform::Cp1252ToUtf8(text).c_str()); }
int Fail(const std::string& text) {
  std::fprintf(stderr, "qorvan-admin install: %s\n", platform::Cp1252ToUtf8(text).c_str());
  return 1;
}

bool ParseDrive(const std::string& text, char& out) {
  std::string t = text;
  if (t.size() == 2 && t[1] == ':') t.pop_back();
  if (t.size() != 1 || !std::isalpha(static_cast<unsigned char>(t[0]))) return false;
  out = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  return true;
}

// NUMBER:NAME:PASSWORD[:ALIAS]; the password may not hold ":".
bool ParseUser(const std::string& text, UserArg& out, std::string& error) {
  std::vector<std::string> parts;
  size_t pos = 0, colon;
  while ((colon = text.find(':', pos)) != std::string::npos) {
    parts.push_back(text.substr(pos, colon - pos));
    pos = colon + 1;
  }
  parts.push_back(text.substr(pos));
  if (parts.size() < 3 || parts.size() > 4) {
    error = "--user takes NUMBER:NAME:PASSWORD[:ALIAS] (no ':' inside the fields)";
    return false;
  }
  char* end = nullptr;
  long number = std::strtol(parts[0].c_str(), &end, 10);
  if (parts[0].empty() || *end != '\0' || number < 1 || number > 9900) {
    error = "--user: the number must be 1 to 9900";
    return false;
  }
  out.number = static_cast<int16_t>(number);
  out.name = platform::Utf8ToCp1252(parts[1]);
  out.password = parts[2];
  out.alias = parts.size() == 4 ? platform::Utf8ToCp1252(parts[3]) : std::string();
  if (out.name.empty() || out.password.empty()) {
    error = "--user: name and password must not be empty";
    return false;
  }
  return true;
}

bool ParseArgs(const Options& o, InstallArgs& a, std::string& error) {
  if (o.Has("program-drive") && !ParseDrive(o.Get("program-drive"), a.program_drive)) {
    error = "--program-drive takes a drive letter";
    return false;
  }
  if (o.Has("archive-drive") && !ParseDrive(o.Get("archive-drive"), a.archive_drive)) {
    error = "--archive-drive takes a drive letter";
    return false;
  }
  a.program_drive_folder = o.Get("program-drive-folder");
  a.archive_drive_folder = o.Get("archive-drive-folder");
  for (const std::string* f : {&a.program_drive_folder, &a.archive_drive_folder}) {
    if (!f->empty() && (*f)[0] != '/') {
      error = "drive folders must be absolute host paths";
      return false;
    }
  }
  a.root = platform::Utf8ToCp1252(o.Get("root", a.root));
  // The root is one folder name: nothing that could climb or name another folder.
  if (a.root.empty() || EncodeFileNamePart(a.root) != a.root || a.root == "..") {
    error = "--root takes one folder name (letters, digits, blank, _ . -)";
    return false;
  }
  a.admin = platform::Utf8ToCp1252(o.Get("admin", a.admin));
  a.admin_password = o.Get("admin-password");
  if (a.admin.empty()) {
    error = "--admin must not be empty";
    return false;
  }
  for (const std::string& u : o.GetAll("user")) {
    UserArg user;
    if (!ParseUser(u, user, error)) return false;
    a.users.push_back(user);
  }
  if (o.Has("postgres")) {
    a.postgres = true;
    std::string server = o.Get("postgres");
    platform::SplitServerPort(server, 5432, a.pg_host, a.pg_port);
    if (a.pg_host.empty() || a.pg_port <= 0 || a.pg_port > 65535) {
      error = "--postgres takes HOST:PORT";
      return false;
    }
    a.pg_user = o.Get("pg-user", "postgres");
    a.pg_password = o.Get("pg-password");
    const std::string db = o.Get("pg-database");
    // The shared server's database is always "QXSTUDIO-" + the studio code.
    if (platform::Upper(db.substr(0, 9)) != "QXSTUDIO-" || db.size() == 9) {
      error = "--pg-database takes QXSTUDIO-<studio code>";
      return false;
    }
    a.pg_studio = db.substr(9);
  }
  a.access_code = o.Get("access-code");
  if (o.Has("access-code")) {
    bool digits = a.access_code.size() == 6;
    for (char c : a.access_code) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
      error = "--access-code takes six digits";
      return false;
    }
  }
  if (o.Has("dictionary")) {
    // Absolute: a relative path would be read as a Windows path of the current drive.
    std::error_code ec;
    a.dictionary = std::filesystem::absolute(o.Get("dictionary"), ec).string();
  } else {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    a.dictionary = (exe.parent_path().parent_path() / "dictionary" / "out").string();
  }
  return true;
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
  if (!admin.Create(data_folder, code, a.admin, a.admin_password)) {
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
  else Did("administrator " + a.admin);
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

bool LayServerConfig(const InstallArgs& a, const std::string& path, std::string& error) {
  if (!a.postgres && platform::PathExists(path)) {
    Kept(path);
    return true;
  }
  std::string text = "[Instance]\r\nName=0\r\n[0]\r\n";
  if (a.postgres) {
    if (a.pg_password.size() > 15)
      std::printf("  note: a password longer than 15 characters is kept in ServerConfig.ini as it is\n");
    text += "TipoSql=POSTGRESQL\r\nMachineName=" + a.pg_host + ";PORT=" + std::to_string(a.pg_port) +
            "\r\nSqlUser=" + a.pg_user + "\r\nSqlPwd=" + platform::EncodeStoredValue(a.pg_password) +
            "\r\nCodiceStudio=" + platform::EncodeStoredValue(a.pg_studio) + "\r\n";
  } else {
    text += "TipoSql=SQLITE\r\n";
  }
  if (!platform::MakeDirs(path.substr(0, path.rfind('\\'))) || !platform::WriteFileAtomic(path, text)) {
    error = "cannot write " + path;
    return false;
  }
  OwnerOnly(platform::HostPath(path));
  Did(path + (a.postgres ? " (PostgreSQL " + a.pg_host + ":" + std::to_string(a.pg_port) + ")" : " (SQLite)"));
  return true;
}

// True when the reference tables in force are already there: on a server
// they are shared by every workstation and came with the user management;
// the embedded database lies in each workstation's own system root, so a
// workstation added on a shared archive drive has none yet.
bool ReferenceDataInPlace(const std::string& server_config, bool user_management_existed) {
  if (!user_management_existed) return false;
  std::string text;
  platform::ReadWholeFile(server_config, text);
  if (platform::ParseServerConfig(text).dialect != platform::SqlDialect::kSqlite) return true;
  std::error_code ec;
  return std::filesystem::exists(ClsAccessoAdo::EmbeddedDatabaseFile("KVBD2004TAB"), ec);
}

// The sample reference tables, loaded by the first install only (of the
// workstation, for the embedded database): a later one would overwrite what
// the user loaded since.  The database access finds its server through the
// program objects of user management, so the service is started here as the
// program starts it.
void LayReferenceData(const std::string& data_folder, bool existed) {
  if (existed) {
    Kept("reference tables");
    return;
  }
  // A failure is reported here, not by ending the installer.
  SetEndApplicationHook([] {});
  ReferenceLoadResult r;
  if (CreateUserManagement(data_folder)) r = LoadBuiltInReferenceData();
  SetEndApplicationHook({});
  if (r.ok) {
    Did("reference tables: " + std::to_string(r.nations) + " nations, " + std::to_string(r.offices) +
        " INPS offices");
  } else {
    std::printf("  note: reference tables not loaded: %s\n",
                platform::Cp1252ToUtf8(r.error.empty() ? "user management not reachable" : r.error).c_str());
  }
}

int Install(const std::vector<std::string>& args) {
  InstallArgs a;
  std::string error;
  if (!ParseArgs(Options(args), a, error)) return Fail(error);
  for (const char* needed : {"FIL_CER.XML", "MESSAGGI.XML", "CODCAMPIQVD.XML"}) {
    if (!std::filesystem::is_regular_file(std::filesystem::path(a.dictionary) / needed))
      return Fail("the dictionary folder " + a.dictionary + " lacks " + needed +
                  " (build the project, or give --dictionary DIR)");
  }

  const std::string program = std::string(1, a.program_drive) + ":";
  const std::string archive = std::string(1, a.archive_drive) + ":";
  const std::string program_folder = "\\" + a.root + "\\2023\\CU-2023";
  const std::string data_folder = archive + "\\" + a.root;
  const std::string qorvan_ini = platform::SystemRoot() + "/qorvan.ini";
  std::printf("qorvan-admin install: system root %s\n", platform::SystemRoot().c_str());

  if (!platform::MakeHostDirs(platform::SystemRoot())) return Fail("cannot create the system root");
  if (!LayDrive(a.program_drive, a.program_drive_folder)) return Fail("cannot write drives.ini");
  if (a.archive_drive != a.program_drive && !LayDrive(a.archive_drive, a.archive_drive_folder))
    return Fail("cannot write drives.ini");
  // Checked before anything of user management or the program is written.
  if (a.admin_password.empty() && !platform::PathExists(data_folder + "\\Utenti\\utenti.db"))
    return Fail("a new user management needs --admin-password");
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

  // The access code: the one given, else the one in force, else a new one.
  const std::string current_code = platform::GetProfileString("UserManagement", "AccessCode", "", 100, qorvan_ini);
  std::string code = !a.access_code.empty() ? a.access_code : current_code;
  if (code.empty()) code = RandomAccessCode();
  const bool existed = platform::PathExists(data_folder + "\\Utenti\\utenti.db");
  if (!LayUserManagement(a, data_folder, code, existed, error)) return Fail(error);
  if (code != current_code) {
    if (!platform::WriteProfileString("UserManagement", "AccessCode", code, qorvan_ini))
      return Fail("cannot write qorvan.ini");
    Did(std::string("access code in qorvan.ini") + (a.access_code.empty() ? " (generated)" : ""));
  } else {
    Kept("access code in qorvan.ini");
  }
  std::string printer = platform::GetProfileString("Printer", "Default", "", 256, qorvan_ini);
  if (printer.empty()) {
    if (!platform::WriteProfileString("Printer", "Default", "PDF", qorvan_ini)) return Fail("cannot write qorvan.ini");
    Did("default printer PDF in qorvan.ini");
  } else {
    Kept("default printer " + printer);
  }
  OwnerOnly(qorvan_ini);

  if (!LayServerConfig(a, data_folder + "\\ServerConfig.ini", error)) return Fail(error);

  if (platform::db::WriteOdbcDriverRegistry()) {
    Did("ODBC driver registry " + platform::db::OdbcRegistryFolder() + "/odbcinst.ini");
  } else {
    std::printf("  note: no ODBC driver found; only the embedded database can be used\n");
  }
  LayReferenceData(data_folder, ReferenceDataInPlace(data_folder + "\\ServerConfig.ini", existed));
  std::printf("qorvan-admin install: done\n");
  return 0;
}

constexpr const char* kUsage =
    "usage: qorvan-admin install [options]\n"
    "  --program-drive C            drive of the program folder (C)\n"
    "  --archive-drive D            drive of the archives and user management (D)\n"
    "  --program-drive-folder DIR   host folder of the program drive (drives.ini)\n"
    "  --archive-drive-folder DIR   host folder of the archive drive (drives.ini)\n"
    "  --root NAME                  install root folder (MERA-STD)\n"
    "  --admin NAME                 administrator of user management (ADMIN)\n"
    "  --admin-password PW          its password (needed for a new user management)\n"
    "  --user NUMBER:NAME:PASSWORD[:ALIAS]   a user with CER2023 (repeatable)\n"
    "  --postgres HOST:PORT         shared PostgreSQL server instead of embedded SQLite\n"
    "  --pg-user U --pg-password P --pg-database QXSTUDIO-CODE\n"
    "  --access-code CODE           six-digit access code (random when none is in force)\n"
    "  --dictionary DIR             dictionary files (<build>/dictionary/out)\n"
    "Running it again keeps users, archives and settings already made.\n";

int InstallMain(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  return Install(args);
}

const AdminCommand kInstall("install", "lay out a complete installation (install --help)", InstallMain);

}  // namespace
}  // namespace qorvan::admin
