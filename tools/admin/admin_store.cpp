// Opening the archive database of an installation (see admin_store.h).
#include "tools/admin/admin_store.h"

#include "framework/users/user_management.h"
#include "framework/util/run_folders.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/server_config.h"
#include "platform/system.h"

namespace qorvan::admin {
namespace {

constexpr const char* kDictionaryCode = "CER";
constexpr const char* kProcedureCode = "QVD";

// The archive database's name as the archive layer gives it: the studio
// code first on a single studio database (DbUnico), else the hosted
// workspace's name when there is one.
std::string ArchiveDatabaseName(const Installation& installation) {
  std::string config;
  platform::ReadWholeFile(installation.DataFolder() + "\\ServerConfig.ini", config);
  const platform::ServerSettings settings = platform::ParseServerConfig(config);
  if (settings.db_unico) return settings.codice_studio + "-qxstudio";
  const std::string workspace = GetWorkspaceName();
  return workspace.empty() ? "qxstudio" : workspace + "-qxstudio";
}

}  // namespace

std::unique_ptr<platform::RecordStore> OpenArchiveStore(const Installation& installation,
                                                        const std::string& archive, bool never_create,
                                                        std::string& error) {
  std::unique_ptr<platform::RecordStore> store = platform::CreateRecordStore();
  store->SetNeverCreate(never_create);
  store->SetPartialNameDB(ArchiveDatabaseName(installation));
  store->SetSys_NumArc(archive);
  store->SetSys_ProcessId(static_cast<int32_t>(platform::ProcessId()));
  store->SetPathProgramma(installation.program_drive + ProgramFolder());
  if (store->Initialize(installation.DataFolder(), kDictionaryCode, kProcedureCode) != platform::kRsOk) {
    error = "the archives of " + platform::Cp1252ToUtf8(installation.DataFolder()) +
            " cannot be read: " + platform::Cp1252ToUtf8(store->TextERRORSQL());
    return nullptr;
  }
  // A store that writes keeps each record's field columns in step with its
  // image, as the import does: it needs the field codes the import loads.
  const std::string fields = installation.program_drive + ProgramFolder() + "\\CODCAMPIQVD.XML";
  if (!never_create && !store->LoadCodCampiAlternativo(fields, "CODCAMPIQVD")) {
    error = "the field codes " + platform::Cp1252ToUtf8(fields) + " cannot be read: " +
            platform::Cp1252ToUtf8(store->TextERRORSQL());
    return nullptr;
  }
  return store;
}

}  // namespace qorvan::admin
