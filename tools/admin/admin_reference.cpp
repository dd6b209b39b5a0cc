// qorvan-admin reference load: fills the nation and INPS-office tables of the
// reference database from CSV files, on whatever dialect ServerConfig.ini of
// the installation names.  Each file is read in the encoding it is said to be
// in (UTF-8 unless --encoding says Windows-1252), checked whole and turned
// into the archives' code page before anything is written: a file that is
// not valid in its encoding is refused with the line, not stored garbled.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "framework/sql/reference_data.h"
#include "framework/users/user_management.h"
#include "framework/util/framework_hooks.h"
#include "framework/util/run_context.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "tools/admin/admin_command.h"
#include "tools/admin/admin_installation.h"
#include "tools/admin/admin_text_encoding.h"

namespace qorvan::admin {
namespace {

// `text` is UTF-8.
int Fail(const std::string& text) {
  std::fprintf(stderr, "qorvan-admin reference load: %s\n", text.c_str());
  return kExitFailed;
}

// The rows of one CSV file (a host path), or false with `error` (UTF-8)
// naming the file and the line.
bool ReadRows(const std::string& path, TextEncoding encoding, int code_width, std::vector<ReferenceRow>& rows,
              std::string& error) {
  std::error_code ec;
  const std::string host = std::filesystem::absolute(path, ec).string();
  std::string bytes, text;
  if (!platform::ReadWholeFile(host, bytes)) {
    error = path + ": cannot be read";
    return false;
  }
  if (!DecodeToCp1252(bytes, encoding, text, error)) {
    error = path + ", " + error;
    return false;
  }
  if (!ParseReferenceCsv(text, code_width, rows, error)) {
    error = path + ", " + platform::Cp1252ToUtf8(error);
    return false;
  }
  return true;
}

int ReferenceLoad(const ParsedOptions& o) {
  if (!o.Has("nations") && !o.Has("offices")) return Fail("give --nations FILE, --offices FILE or both");
  TextEncoding encoding = TextEncoding::kUtf8;
  if (o.Has("encoding") && !ParseTextEncoding(o.Get("encoding"), encoding))
    return Fail("--encoding takes utf-8 or windows-1252");
  std::vector<ReferenceRow> nations, offices;
  std::string error;
  if (o.Has("nations") && !ReadRows(o.Get("nations"), encoding, kNationCodeWidth, nations, error)) return Fail(error);
  if (o.Has("offices") && !ReadRows(o.Get("offices"), encoding, kInpsOfficeCodeWidth, offices, error))
    return Fail(error);

  Installation installation;
  if (!FindInstallation(o, installation, error)) return Fail(platform::Cp1252ToUtf8(error));
  SetArchiveDrive(installation.archive_drive);
  // A failure is reported here rather than ending the command.
  Hooks().end_application = [] {};
  if (!CreateUserManagement(installation.DataFolder())) {
    Hooks().end_application = nullptr;
    return Fail("user management of " + platform::Cp1252ToUtf8(installation.DataFolder()) + " not reachable");
  }
  const ReferenceLoadResult r = LoadReferenceTables(nations, offices);
  Hooks().end_application = nullptr;
  if (!r.ok) return Fail("nothing loaded: " + platform::Cp1252ToUtf8(r.error));
  std::printf("reference tables: %d nations, %d INPS offices written\n", r.nations, r.offices);
  return kExitOk;
}

const AdminCommand kReferenceLoad(
    {"reference load",
     "load the nation and INPS-office tables from CSV files",
     "",
     0,
     0,
     {ValueOption("nations", "FILE", "the nations (table T149Nazioni): 3-digit codes"),
      ValueOption("offices", "FILE", "the INPS offices (table T248CodiciSediInps): 4-digit codes"),
      ValueOption("encoding", "ENCODING", "utf-8 (the default) or windows-1252"),
      ArchiveDriveOption()},
     "The files: one row a line, CODE;DESCRIPTION\n"
     "  - CODE: 1 to 3 digits for nations, 1 to 4 for INPS offices, stored with\n"
     "    leading zeros (7 -> 007);\n"
     "  - DESCRIPTION: what follows the first ';', blanks around it dropped, at most\n"
     "    100 characters, optionally in double quotes (\"\" inside stands for one \");\n"
     "  - empty lines and lines beginning with # are skipped, and so is a first row\n"
     "    whose code is not a number (a header); lines end with LF or CR LF;\n"
     "  - a row whose code is in the table already replaces it.\n"
     "\n"
     "Encoding: UTF-8, with or without a byte-order mark, unless --encoding\n"
     "windows-1252 says the file is in that code page.  Every character must have a\n"
     "place in Windows-1252, the code page of the archives.  A file with bytes that\n"
     "are not valid in its encoding, a character Windows-1252 cannot hold, or a\n"
     "control character is refused with its line number, and so is a UTF-16 file.\n"
     "\n"
     "Both files are checked whole before anything is written, and the rows of both\n"
     "go in in one transaction: a refused file or row writes nothing.\n",
     ReferenceLoad});

}  // namespace
}  // namespace qorvan::admin
