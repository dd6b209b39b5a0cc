// Lib_UTIWIN2 (component part): the version check and registration of the
// suite's outside components before they are created, and the stepwise run of
// an outside process.
//
// Each component is a file in its own folder with a LASTVER.INI stating its
// version and build.  The registration record under HKEY_LOCAL_MACHINE
// ("SOFTWARE\AutoSetupInfo_Unif\InstalledProcInfo\<registry key>\<drive>",
// values LastReg_Version / LastReg_Build) says which version was registered
// last; a different installed version is registered again before creation,
// and the created object must come from a folder of the same version.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/component/component.h"

namespace qorvan {

// What the system passes to CreateInteropComponent for one of its components.
struct InteropComponentInfo {
  const char* dll_file;
  const char* prog_id;
  const char* folder;        // under the drive, e.g. "\MERA-STD\Printvane"
  const char* registry_key;  // of the registration record
  const char* display_name;  // what the operator reads in its stead ("servizio archivi")
};
extern const InteropComponentInfo kRecordStoreComponent;
extern const InteropComponentInfo kPrintComponent;

// The name the operator reads for a component's ProgID: the suite's internal
// class names mean nothing to the staff of a practice.  An unknown ProgID is
// given back as it is.
std::string ComponentDisplayName(const std::string& prog_id);
// "Errore in creazione <component>" with the error's number and text, the
// component named as the operator knows it.
std::string CreationErrorText(const std::string& prog_id, const platform::ComponentError& e);

// Creates a component after its version check (the single-database logon
// skips the check).  Null when it cannot be made or verified; the reason has
// then been shown ("... non trovato", 90044, "Errore in creazione ...", or
// the version prompt).  May rewrite the registration record and register the
// component file again.
std::shared_ptr<platform::Component> CreateInteropComponent(const std::string& dll_file, const std::string& prog_id,
                                                            const std::string& program_name,
                                                            const std::string& drive,
                                                            const std::string& component_folder,
                                                            const std::string& registry_key, bool force);

// Registers a component file: -1 registered (or nothing to do), 0 failed
// after a message ("File ... non trovato" or 90044).  Writes the ProgIDs of
// the file into the registry store.
int RegisterComponent(const std::string& path, bool force);

// Version (blank: "0.0.0.0") and build (blank: "0") of a component LASTVER.INI.
void ReadLastVer(const std::string& ini_path, std::string& version, std::string& build);

// 0 equal, -1 a greater, 1 b greater, -2 not comparable (texts with a different
// number of parts, a part that is not a number, one text empty).
int CompareVersions(const std::string& a, const std::string& b);

// InstallRoot of HKLM "SOFTWARE\Microsoft\.NETFramework" followed by
// "v2.0.50727\Regasm.exe" (framework 2.0) or "v4.0.30319\Regasm.exe"; without
// an InstallRoot, the bare relative name (which then is not found).
std::string GetRegasmPath(bool framework20);

// State of a process run by RunProcessStep, kept by the caller between steps.
struct ProcessStepState {
  int state = 1;                     // 1 start, 2 wait; anything else: nothing to do
  std::vector<std::string> command;  // the program and its arguments (never a shell)
  uint32_t start_tick = 0;           // tick count when started
  int time_limit = 0;                // seconds; not above 0 = no limit
  int process = 0;                   // process id once started
  int window_style = 1;              // kept for the caller; no window exists here
};

// State 1: starts the command and moves to state 2; true, or false with the
// error (53, the command could not be started).  State 2: waits for the
// process, in steps of 100 ms; true when it ended, false when the time limit
// passed, and the process is then killed.  Any other state: false.
bool RunProcessStep(ProcessStepState& state, platform::ComponentError& error);

// Whether the components log on to one database: the database access
// object's setting while one is installed (Hooks().db_unico_setting) and
// answers; otherwise the menu logon file decides.

}  // namespace qorvan
