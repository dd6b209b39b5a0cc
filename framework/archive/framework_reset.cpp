// The framework's one reset for tests (see the header).
#include "framework/archive/framework_reset.h"

#include "framework/archive/keyed_operations.h"
#include "framework/dictionary/descriptors.h"
#include "framework/dictionary/field_vectors.h"
#include "framework/records/area_registry.h"
#include "framework/records/form_state.h"
#include "framework/records/area_operations.h"
#include "framework/sql/database_access.h"
#include "framework/users/user_management.h"
#include "framework/users/activity_log.h"
#include "framework/users/program_start_end.h"
#include "framework/util/framework_hooks.h"
#include "framework/util/numbered_messages.h"
#include "framework/util/run_context.h"
#include "framework/util/run_folders.h"

namespace qorvan {

// Each layer is reset by its own call, and none of them installs anything. A test that needs a
// store, hooks or a message table sets them up after this returns.
void ResetFrameworkForTesting() {
  // Archive layer.
  DisposeRecordStore();
  // The position blocks, the program drive and the archive number are the rest of the archive
  // layer's state. They go together with the record store.
  ResizePosBlk(0);
  SetPathProgramma("");
  SetSysNumArc("");
  // Database access.
  DropRunAccessoAdo();
  ResetServerConfigForTesting();
  // Record areas and form state.
  ClearAreas();
  // The current buffer goes back to 1, not to zero.
  SetCurrentBuffer(1);
  ResetFormProperties();
  // User management.
  ResetUserManagementForTesting();
  ClearProgramObjectsForTesting();
  ResetActivityLogForTesting();
  ResetEndApplicationForTesting();
  // Dictionary.
  ResetDictionary();
  ResetVectorTables();
  // Util.
  SetMessageTable(nullptr);
  ClearRunFolders();
  ResetRunContext();
  ResetHooks();
}

}  // namespace qorvan
