// Component factory and registration on the registry store.
#include "platform/component/component.h"

#include <map>

#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/registry.h"

namespace qorvan::platform {
namespace {

// A function-local static is built on first use. A factory registered from another file's static
// initializer therefore still finds the map built. Keys are the upper-cased ProgIDs.
std::map<std::string, ComponentCreator>& Creators() {
  static std::map<std::string, ComponentCreator> m;
  return m;
}

// What each component file of the suite provides, by upper-cased file name.
std::map<std::string, std::vector<std::string>>& FileProgIds() {
  static std::map<std::string, std::vector<std::string>> m = {
      {"VAY.FRAMEWORK.BASE.VAVE_ZADEVEDEROVO_D2.DLL", {"Vay.Framework.Base.Vave_ZadevedEROvo_d2.clsBtrv"}},
      {"VAY.FRAMEWORK.BASE.SERV_INTEROPPRINTVANE.DLL", {"Serv_InteropPrintvane.ComPrint"}},
  };
  return m;
}

// The split is at the last backslash or slash. For "C:\A\b.dll", FileNameOf gives "b.dll" and
// FolderOf gives "C:\A". A path without a separator gives the whole text here and "" from
// FolderOf.
std::string FileNameOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FolderOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Only string values count; any other kind, or no value, gives "". A trailing NUL is dropped, so a
// stored "C:\X" plus NUL compares equal to "C:\X".
std::string ReadClassValue(const std::string& prog_id, const std::string& name) {
  auto v = RegistryRead(RegRoot::kLocalMachine, ComponentClassKey(prog_id), name);
  if (!v || v->kind != RegValue::Kind::kString) return "";
  std::string s = v->text;
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

constexpr const char* kCannotCreateText = "Il componente ActiveX non pu\xF2 creare l'oggetto";

}  // namespace

std::string Component::AppPath() const { return ReadClassValue(prog_id_, "AppPath"); }

void RegisterComponentFactory(const std::string& prog_id, ComponentCreator creator) {
  Creators()[Upper(prog_id)] = std::move(creator);
}

bool HasComponentFactory(const std::string& prog_id) { return Creators().count(Upper(prog_id)) != 0; }

std::shared_ptr<Component> CreateComponentByProgId(const std::string& prog_id, ComponentError& error) {
  error.Clear();
  // Three checks run in order, each failing with the same number and text: the registry key, then
  // the recorded file, then the creator.
  if (!RegistryKeyExists(RegRoot::kLocalMachine, ComponentClassKey(prog_id))) {
    error.Set(kErrCannotCreateObject, kCannotCreateText);
    return nullptr;
  }
  // As with a COM server, a class whose file was removed can no longer be made.
  std::string code_base = ReadClassValue(prog_id, "CodeBase");
  // An empty or unrecorded CodeBase skips the file test, so a class registered without a file can
  // still be created.
  if (!code_base.empty() && !PathExists(code_base)) {
    error.Set(kErrCannotCreateObject, kCannotCreateText);
    return nullptr;
  }
  auto it = Creators().find(Upper(prog_id));
  // A map entry holding an empty std::function counts as no creator. A creator that returns null
  // fails the same way.
  std::shared_ptr<Component> object = it == Creators().end() || !it->second ? nullptr : it->second();
  if (!object) {
    error.Set(kErrCannotCreateObject, kCannotCreateText);
    return nullptr;
  }
  // The ProgID is kept as the caller spelled it, not upper-cased. AppPath later reads the registry
  // key built from that spelling.
  object->prog_id_ = prog_id;
  return object;
}

std::string ComponentClassKey(const std::string& prog_id) { return "SOFTWARE\\Classes\\" + prog_id; }

std::vector<std::string> ProgIdsOfComponentFile(const std::string& file_path) {
  auto it = FileProgIds().find(Upper(FileNameOf(file_path)));
  return it == FileProgIds().end() ? std::vector<std::string>() : it->second;
}

void SetComponentFileProgIdsForTesting(const std::string& file_name, const std::vector<std::string>& prog_ids) {
  FileProgIds()[Upper(file_name)] = prog_ids;
}

bool RegisterComponentFile(const std::string& file_path, ComponentError& error) {
  error.Clear();
  // A folder with the file's name counts as a missing file.
  if (!PathExists(file_path) || IsDirectory(file_path)) {
    error.Set(kErrFileNotFound, "File non trovato: " + file_path);
    return false;
  }
  // Each ProgID gets both values. The loop stops at the first failed write, so ProgIDs written
  // before it stay registered.
  for (const auto& prog_id : ProgIdsOfComponentFile(file_path)) {
    std::string key = ComponentClassKey(prog_id);
    if (!RegistryWriteString(RegRoot::kLocalMachine, key, "AppPath", FolderOf(file_path)) ||
        !RegistryWriteString(RegRoot::kLocalMachine, key, "CodeBase", file_path)) {
      error.Set(kErrPathAccess, "Registrazione del componente non scritta nel registro");
      return false;
    }
  }
  return true;
}

}  // namespace qorvan::platform
