// Components created by ProgID, the stand-in for the suite's COM servers.
//
// A component is an in-process object made by a creator registered under its
// ProgID (RegisterComponentFactory).  It can be created only while the ProgID
// is registered in the registry store, under
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes\<ProgID> (values `AppPath`, the folder of
// the component file, and `CodeBase`, the file itself), as a COM class can be
// created only while it is registered.  "Registering" a component file
// (RegisterComponentFile) writes those values for the ProgIDs the file
// provides.  Errors are returned as a number and a description, the way a COM
// call raises them; nothing here throws.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qorvan::platform {

// The error a component call raises (number 0 = none).
struct ComponentError {
  int number = 0;
  std::string description;
  void Set(int n, const std::string& text) {
    number = n;
    description = text;
  }
  void Clear() { Set(0, ""); }
};

// Error numbers raised by the component layer (the numbers the Windows
// runtime gives to the same situations).
constexpr int kErrFileNotFound = 53;
constexpr int kErrPathAccess = 75;
constexpr int kErrObjectNotSet = 91;
constexpr int kErrCannotCreateObject = 429;
constexpr int kErrMemberNotSupported = 438;

class Component {
 public:
  virtual ~Component() = default;
  const std::string& ProgId() const { return prog_id_; }
  // The folder recorded at registration for this component's ProgID (a
  // Windows path without trailing "\"); "" when none is recorded, which
  // callers take as an object that cannot report its folder.
  virtual std::string AppPath() const;

 private:
  friend std::shared_ptr<Component> CreateComponentByProgId(const std::string&, ComponentError&);
  std::string prog_id_;
};

using ComponentCreator = std::function<std::shared_ptr<Component>()>;

// Installs (or replaces) the creator of a ProgID (ProgIDs ignore case).
void RegisterComponentFactory(const std::string& prog_id, ComponentCreator creator);
bool HasComponentFactory(const std::string& prog_id);

// Creates the component of a ProgID.  Null with error 429 when the ProgID is
// not registered in the registry store, when its recorded file is gone, or
// when no creator is installed for it.
std::shared_ptr<Component> CreateComponentByProgId(const std::string& prog_id, ComponentError& error);

// Registry key of a ProgID: "SOFTWARE\Classes\" + ProgID (under HKLM).
std::string ComponentClassKey(const std::string& prog_id);

// ProgIDs provided by a component file, found by its file name ignoring case
// (empty for a file that provides none).
std::vector<std::string> ProgIdsOfComponentFile(const std::string& file_path);
// Test seam: declares the ProgIDs a file name provides.
void SetComponentFileProgIdsForTesting(const std::string& file_name, const std::vector<std::string>& prog_ids);

// Registers a component file (Windows path): records `AppPath` = its folder and
// `CodeBase` = the file for every ProgID it provides.  False with error 53 when
// the file is missing, or with the registry's failure; a file that provides no
// ProgID registers nothing and succeeds.
bool RegisterComponentFile(const std::string& file_path, ComponentError& error);

}  // namespace qorvan::platform
