// Installation of the component folders and the release SETUP folder.
#include "framework/setup/install_laydown.h"

#include <pugixml.hpp>

#include <sstream>

#include "framework/setup/component_check.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace qorvan {
namespace {

// The registration tool's folders are laid down under drive + this root, and the root is written
// as InstallRoot, so GetRegasmPath on this drive gives drive + root + runtime folder +
// "\Regasm.exe".
constexpr const char* kNetRootFolder = "\\MERA-STD\\NetFramework\\";

// Everything before the last backslash, e.g. "C:\A\B.INI" gives "C:\A"; a path with no backslash
// gives an empty string.
std::string Folder(const std::string& path) {
  size_t cut = path.find_last_of('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Read-only is cleared on an existing file first so that it can be replaced; then the parent
// folders are made and the file written, and false comes back if either of these two steps fails.
bool WriteFile(const std::string& path, const std::string& content) {
  if (platform::PathExists(path)) platform::SetReadOnly(path, false);
  return platform::MakeDirs(Folder(path)) && platform::WriteFileAtomic(path, content);
}

// The component file goes into drive + info.folder, then VERSION and Build into the APPLICATION
// section of its LASTVER.INI; the && chain leaves the INI untouched when the file cannot be
// written.
bool LayDownComponent(const std::string& drive, const InteropComponentInfo& info, const std::string& version,
                      const std::string& build) {
  const std::string folder = drive + info.folder;
  const std::string ini = folder + "\\LASTVER.INI";
  return WriteFile(folder + "\\" + info.dll_file,
                   std::string("qorvan stand-in of the component ") + info.prog_id + "\r\n") &&
         platform::WriteProfileString("APPLICATION", "VERSION", version, ini) &&
         platform::WriteProfileString("APPLICATION", "Build", build, ini);
}

}  // namespace

// Both tables are marked overwrite and read-only; the contents are Windows-1252 bytes, so
// non-ASCII letters stay single bytes in the copied tables.
std::vector<ReleaseFile> DefaultReleaseFiles() {
  return {
      {"TABELLE\\NAZIONI.TAB",
       "000;ITALIA\r\n201;ALBANIA\r\n203;AUSTRIA\r\n206;BELGIO\r\n215;FRANCIA\r\n216;GERMANIA\r\n"
       "219;REGNO UNITO\r\n239;SPAGNA\r\n241;SVIZZERA\r\n",
       true, true},
      {"TABELLE\\SEDIINPS.TAB",
       "1300;ROMA\r\n1500;NAPOLI\r\n2100;TORINO\r\n4900;MILANO\r\n5400;FORL\xCC\r\n", true, true},
  };
}

// Each step runs only while all earlier ones succeeded, so after the first failure the remaining
// folders, tools and the registry value are not written.
bool LayDownComponents(const std::string& drive, const std::string& version, const std::string& build) {
  bool ok = LayDownComponent(drive, kRecordStoreComponent, version, build) &&
            LayDownComponent(drive, kPrintComponent, version, build) &&
            platform::MakeDirs(drive + kPrintComponent.folder + "\\Layout");
  const std::string net_root = drive + kNetRootFolder;
  // Both runtime folders get a tool, so GetRegasmPath finds a file whichever framework is asked
  // for.
  for (const char* runtime : {"v4.0.30319", "v2.0.50727"})
    ok = ok && WriteFile(net_root + runtime + "\\Regasm.exe", "qorvan stand-in of the assembly registration tool\r\n");
  return ok && platform::RegistryWriteString(platform::RegRoot::kLocalMachine, "SOFTWARE\\Microsoft\\.NETFramework",
                                             "InstallRoot", net_root);
}

bool LayDownSetupFolder(const std::string& program_drive, const std::string& program_folder,
                        const std::vector<ReleaseFile>& files, const std::string& version, int build) {
  const std::string setup = program_drive + program_folder + "\\SETUP";
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  // The tree Files/Releases/Release with one File child per entry is the shape CopyReleaseFiles
  // walks; it reads VALUE, OVERWRITE and READONLY ignoring case.
  pugi::xml_node release = doc.append_child("Files").append_child("Releases").append_child("Release");
  // pugixml stores UTF-8 text and the declaration says UTF-8, so Windows-1252 values are converted
  // here; the reader converts them back.
  release.append_attribute("VALUE") = platform::Cp1252ToUtf8(version).c_str();
  bool ok = platform::MakeDirs(setup);
  for (const ReleaseFile& f : files) {
    pugi::xml_node node = release.append_child("File");
    node.append_attribute("VALUE") = platform::Cp1252ToUtf8(f.value).c_str();
    node.append_attribute("OVERWRITE") = f.overwrite ? "Y" : "N";
    node.append_attribute("READONLY") = f.read_only ? "Y" : "N";
    // The XML still lists every file, but once one write fails no further files are written and
    // the function ends false.
    ok = ok && WriteFile(setup + "\\" + f.value, f.content);
  }
  std::ostringstream xml;
  doc.save(xml, "  ");
  const std::string lastver = program_drive + program_folder + "\\LASTVER.INI";
  // Setup.Xml and LASTVER.INI are written only after all files; BUILD here is what
  // UpdateTablesIfNeeded compares with the archive's ArcVer.Ini, e.g. build 1 against a missing
  // ArcVer.Ini (build 0) makes the first run copy the tables.
  return ok && WriteFile(setup + "\\Setup.Xml", xml.str()) &&
         platform::WriteProfileString("APPLICATION", "VERSION", version, lastver) &&
         platform::WriteProfileString("APPLICATION", "BUILD", std::to_string(build), lastver);
}

}  // namespace qorvan
