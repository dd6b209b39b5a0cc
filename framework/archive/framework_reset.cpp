// The framework's one reset for tests (see the header).
#include "framework/archive/framework_reset.h"

#include "framework/archive/lib_newind.h"
#include "framework/dictionary/lib_confind.h"
#include "framework/dictionary/lib_getvet.h"
#include "framework/records/area_registry.h"
#include "framework/records/cls_frm.h"
#include "framework/records/lib_area.h"
#include "framework/sql/cls_accesso_ado.h"
#include "framework/users/lib_gestute.h"
#include "framework/users/lib_profile.h"
#include "framework/users/lib_utiwin2_start.h"
#include "framework/util/framework_hooks.h"
#include "framework/util/lib_utiwin2.h"
#include "framework/util/run_context.h"
#include "framework/util/run_folders.h"

namespace qorvan {

void ResetFrameworkForTesting() {
  // Archive layer.
  DisposeRecordStore();
  ResizePosBlk(0);
  SetPathProgramma("");
  SetSysNumArc("");
  // Database access.
  DropRunAccessoAdo();
  ResetServerConfigForTesting();
  // Record areas and form state.
  ClearAreas();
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
