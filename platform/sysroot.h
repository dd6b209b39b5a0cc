// The emulated workstation.  Every path the system builds is a Windows path
// ("D:\MERA-STD\2023\CU-2023\ARCHIVI\012"); this module alone turns it into a
// host path, when a file is touched.
//
// System root: QORVAN_SYSROOT, else $HOME/.local/share/qorvan.  Drives come from
// <root>/drives.ini, section [Drives], one key per letter (C=/srv/c); a letter
// without an entry is <root>/drives/<letter>.  Components of an existing path
// are matched ignoring case; a ".." never climbs above the drive folder.
// Folders once resolved are remembered (checked to exist at each use), so
// a file in a known folder costs a look at the folder and the file alone.
#pragma once
#include <string>

namespace qorvan::platform {

// Host folder of the system root (no trailing '/').
std::string SystemRoot();
// The workstation as others are told of it (the journal of imports): the
// computer's name and its system root ("studio-pc:/home/rossi/qorvan").
std::string WorkstationName();
// Host folder of a drive letter (either case).
std::string DriveFolder(char letter);
// Host folder standing for the Windows folder: <root>/windows.
std::string WindowsFolder();

// Host path of a Windows path.  Forms accepted: "X:\rest", "X:rest" (relative
// to the drive root), "\rest" (current drive), "rest" (current directory),
// "\\server\share\rest" (<root>/unc/server/share/rest), and host paths that
// already begin with '/', which pass unchanged.  Texts are Windows-1252 and
// become UTF-8 names on the host.
std::string HostPath(const std::string& windows_path);

// Host path of the Windows path `rest` ("MERA-STD\Utenti") under the host
// folder `folder`, resolved as HostPath resolves a path under a drive folder:
// for a folder that no drive maps to yet.
std::string HostPathUnder(const std::string& folder, const std::string& rest);

// Current directory as a Windows path ("C:\MERA-STD\2023"); outside every
// drive folder it is "C:\".  Tests may fix it with SetCurrentDirectoryForTesting.
std::string CurrentDirectory();
void SetCurrentDirectoryForTesting(const std::string& windows_path);
// Letter of the current drive, upper case.
char CurrentDriveLetter();

// Whether the host path, its symbolic links followed, exists inside the
// folder of some drive: a link that leads out of every drive is outside.
bool InsideSomeDrive(const std::string& host_path);

// Creates a host folder with its missing parents; true when it exists after.
bool MakeHostDirs(const std::string& host_path);

}  // namespace qorvan::platform
