// LIB_COPYTAB: release check and table copy.
#include "framework/setup/table_copy.h"

#include <pugixml.hpp>

#include <cstdio>

#include "framework/users/user_management.h"
#include "framework/util/run_context.h"
#include "framework/util/leading_number.h"
#include "framework/util/work_files.h"
#include "framework/util/system_utilities.h"
#include "framework/util/run_folders.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace qorvan {
namespace {

// Largest length read for one INI value.
constexpr int kIniBuffer = 255;
constexpr const char* kNoVersion = "0.0.0.0";
constexpr int kSharedDbProgram = 16;
constexpr const char* kDashes = " -----------------------------";

struct ReleaseInfo {
  std::string version = kNoVersion;
  int16_t build = 0;
};

ReleaseInfo ReadRelease(const std::string& ini, const std::string& section) {
  ReleaseInfo r;
  if (!platform::PathExists(ini)) return r;
  r.version = platform::GetProfileString(section, "VERSION", kNoVersion, kIniBuffer, ini);
  r.build = LeadingInt16(platform::GetProfileString(section, "BUILD", "0", kIniBuffer, ini));
  return r;
}

// Attribute of an element by name ignoring case, converted to Windows-1252.
std::string Attribute(const pugi::xml_node& node, const char* name) {
  // Names are compared upper-cased, so "Value" and "VALUE" both match; the first match wins, and a
  // missing attribute gives an empty string.
  const std::string want = platform::Upper(name);
  for (const pugi::xml_attribute& a : node.attributes())
    if (platform::Upper(a.name()) == want) return platform::Utf8ToCp1252(a.value());
  return "";
}

// Only "Y" or "y" count as yes; a missing attribute is no.
bool IsYes(const pugi::xml_node& node, const char* name) { return platform::Upper(Attribute(node, name)) == "Y"; }

// A release VALUE names a file below its folder; anything that could reach
// outside it (a root, a drive, a "..") is refused.
bool StaysInsideFolder(const std::string& value) {
  // An empty value, a leading separator or any colon (drive or stream) is refused before segments
  // are checked.
  if (value.empty() || value[0] == '\\' || value[0] == '/' || value.find(':') != std::string::npos) return false;
  size_t start = 0;
  // Each segment between separators is checked: "TABELLE\..\X" fails at "..", while
  // "TABELLE\NAZIONI.TAB" or "A..B" pass.
  for (;;) {
    size_t sep = value.find_first_of("\\/", start);
    if (value.substr(start, sep == std::string::npos ? std::string::npos : sep - start) == "..") return false;
    if (sep == std::string::npos) return true;
    start = sep + 1;
  }
}

std::string Timestamp() {
  platform::DateTime d = platform::Now();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute,
                d.second);
  return buf;
}

// The copy log, appended line by line; a log that cannot be opened leaves the
// copy going on without its trace.
class CopyLog {
 public:
  CopyLog() {
    const std::string path = MakeWorkFileName(kFolderLog, "COPYTAB", ".LOG", true);
    // When opening fails, the log's folder is made and opening is tried once more; the second
    // result is not checked.
    if (file_.Open(path, platform::File::Mode::kAppend)) return;
    MakePath(path.substr(0, path.find_last_of('\\')));
    file_.Open(path, platform::File::Mode::kAppend);
  }
  void Line(const std::string& text) { file_.Write(text + "\r\n"); }
  void Close() { file_.Close(); }

 private:
  platform::File file_;
};

std::string ParentFolder(const std::string& path) {
  size_t cut = path.find_last_of('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

// With no SETUP folder or no Setup.Xml there is nothing to copy and the run goes on (true).
bool UpdateTablesIfNeeded(const std::string& drive) {
  const std::string setup_folder = drive + ProgramFolder() + "\\SETUP";
  std::string probe = setup_folder;
  if (!FolderExists(probe) || !platform::PathExists(setup_folder + "\\Setup.Xml")) return true;
  const std::string archive_folder = ArchiveDrive() + ArchivesFolder();
  const ReleaseInfo app = ReadRelease(drive + ProgramFolder() + "\\LASTVER.INI", "APPLICATION");
  const ReleaseInfo archive = ReadRelease(archive_folder + "\\ArcVer.Ini", "ARCHIVE");
  // Only builds are compared, not version texts: app build 3 against archive build 3 does nothing,
  // against 2 it copies.
  if (archive.build >= app.build) return true;

  // The exclusive lock is held across the whole copy and released whatever the result; without it
  // nothing is copied and false comes back.
  if (!LockProgramExclusive(-1, 1)) return false;
  const bool ok = CopyReleaseFiles(setup_folder, archive_folder, app.version, archive.version, app.build, true);
  UnlockProgramExclusive(-1, 1);
  return ok;
}

bool CopyReleaseFiles(const std::string& setup_folder, const std::string& archive_folder,
                      const std::string& app_version, const std::string& /*archive_version*/, int16_t app_build,
                      bool /*build_only*/) {
  std::string xml;
  pugi::xml_document doc;
  // A file that cannot be read and one that is not valid XML give the same message.
  if (!platform::ReadWholeFile(setup_folder + "\\Setup.Xml", xml) || !doc.load_buffer(xml.data(), xml.size())) {
    platform::ShowMessageBox("Errore nella lettura del file Setup.Xml", platform::kMbOk | platform::kMbIconError);
    return false;
  }

  CopyLog log;
  // The shared program's folders are found once, before the loop, whether or not any file is
  // marked DEVADU.
  const ProgramObject& shared_db = GetProgramObject(kSharedDbProgram, 0, "");
  const std::string shared_archive_folder = shared_db.ArchiveDrive + shared_db.CompletePath;
  const std::string shared_setup_folder = shared_db.Drive + shared_db.CompletePath + "_SETUP";

  bool errors = false;
  const pugi::xml_node releases = doc.select_node("/Files/Releases").node();
  // Every element under Releases counts as a release whatever its name; one without VALUE is
  // skipped without a log line.
  for (const pugi::xml_node& release : releases.children()) {
    if (release.type() != pugi::node_element) continue;
    const std::string release_value = Attribute(release, "VALUE");
    if (release_value.empty()) continue;
    log.Line("--- " + Timestamp() + " - Inizio Aggiornamento versione: " + release_value + kDashes);
    for (const pugi::xml_node& file : release.children()) {
      if (file.type() != pugi::node_element) continue;
      const std::string value = Attribute(file, "VALUE");
      if (value.empty()) continue;
      // A value that could leave its folder is logged as a failed copy and counts as an error.
      if (!StaysInsideFolder(value)) {
        log.Line("* Errore: impossibile copiare il file " + value);
        errors = true;
        continue;
      }
      const bool shared = IsYes(file, "DEVADU");
      // DEVADU=Y switches both source and target to the shared program's folders, the source being
      // its path + "_SETUP".
      const std::string target = (shared ? shared_archive_folder : archive_folder) + "\\" + value;
      const std::string source = (shared ? shared_setup_folder : setup_folder) + "\\" + value;
      if (!platform::PathExists(source)) {
        log.Line("* Errore: il file " + value + " non \xE8 presente nella cartella setup");
        errors = true;
        continue;
      }
      const bool target_exists = platform::PathExists(target);
      // An existing target without OVERWRITE=Y is kept as is, with no log line and no error.
      if (target_exists && !IsYes(file, "OVERWRITE")) continue;
      // Parent folders are made only for values holding a backslash.
      if (value.find('\\') != std::string::npos) MakePath(ParentFolder(target));
      // Read-only is cleared so that a table marked read-only by an earlier release can be
      // replaced.
      if (target_exists) platform::SetReadOnly(target, false);
      int error = 0;
      CopyFileChecked(source, target, "", error);
      if (error == 0) {
        // Read-only is set only after a successful copy.
        if (IsYes(file, "READONLY")) platform::SetReadOnly(target, true);
        log.Line("OK: copia del file " + value + " avvenuta correttamente");
      } else {
        log.Line("* Errore: impossibile copiare il file " + value);
        errors = true;
      }
    }
    log.Line("--- " + Timestamp() + " - Fine   Aggiornamento versione: " + release_value + kDashes);
  }
  log.Close();

  // On any error ArcVer.Ini keeps its lower build, so the next UpdateTablesIfNeeded finds the
  // release newer again and repeats the copy.
  if (errors) {
    platform::ShowMessageBox(
        "Copia dei files delle tabelle non avvenuta. Riavviare tutte le postazioni client/server e riaccedere al "
        "programma.",
        platform::kMbOk | platform::kMbIconError);
    return false;
  }
  // Writing the app's version and build last makes later calls see equal builds and return early.
  const std::string arcver = archive_folder + "\\ArcVer.Ini";
  WriteIniString("ARCHIVE", "VERSION", arcver, app_version);
  WriteIniString("ARCHIVE", "BUILD", arcver, std::to_string(app_build));
  return true;
}

}  // namespace qorvan
