// What an installation lays down for the installation upkeep: the component
// folders (the component file, a stand-in of the suite's DLL, with its
// LASTVER.INI), the registration tool's root in the registry, and the SETUP
// folder of a release (table files, Setup.Xml, LASTVER.INI) so that the first
// run copies the tables into the archives once.  Called by the installer.
#pragma once
#include <string>
#include <vector>

namespace qorvan {

constexpr const char* kInstalledComponentVersion = "1.0.0.0";
constexpr const char* kInstalledComponentBuild = "1";
constexpr const char* kInstalledReleaseVersion = "1.0.0.0";
constexpr int kInstalledReleaseBuild = 1;

// One file a release brings, as Setup.Xml lists it.
struct ReleaseFile {
  std::string value;    // path under the SETUP folder and the archive folder
  std::string content;  // bytes of the file (Windows-1252 text)
  bool overwrite = true;
  bool read_only = false;
};

// The reference tables of this program's release (nations, INPS offices).
std::vector<ReleaseFile> DefaultReleaseFiles();

// Creates on `drive` the folders of the record-store and print components,
// each with its component file and LASTVER.INI (`version`, `build`), the
// print component's layout folder, and a registration tool under
// drive + "\MERA-STD\NetFramework\", which becomes InstallRoot of
// HKLM "SOFTWARE\Microsoft\.NETFramework".  Registers nothing: the first
// creation of each component does.  False when something could not be written.
bool LayDownComponents(const std::string& drive, const std::string& version = kInstalledComponentVersion,
                       const std::string& build = kInstalledComponentBuild);

// Creates program_drive + program_folder + "\SETUP" with `files`, a Setup.Xml
// listing them as one release `version`, and program_drive + program_folder +
// "\LASTVER.INI" with VERSION and BUILD.  Existing files are replaced.  False
// when something could not be written.
bool LayDownSetupFolder(const std::string& program_drive, const std::string& program_folder,
                        const std::vector<ReleaseFile>& files, const std::string& version = kInstalledReleaseVersion,
                        int build = kInstalledReleaseBuild);

}  // namespace qorvan
