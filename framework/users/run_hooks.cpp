// The calls of user management into the application and the archive layer
// (see run_hooks.h).
#include "framework/users/run_hooks.h"

namespace qorvan {
namespace {

// The archive number kept here while the archive layer has not taken over,
// so the start-up hook and the lock names agree on one value.
std::string& LocalSysNumArc() {
  static std::string s;
  return s;
}

}  // namespace

RunHooks& GetRunHooks() {
  static RunHooks hooks;
  return hooks;
}

void CallStartupHook() {
  if (GetRunHooks().startup) GetRunHooks().startup();
}
void CallReleaseRunAreas() {
  if (GetRunHooks().release_run_areas) GetRunHooks().release_run_areas();
}
void CallInitRecordStore() {
  if (GetRunHooks().init_record_store) GetRunHooks().init_record_store();
}
void CallClearTabTmp(bool flag) {
  if (GetRunHooks().clear_tab_tmp) GetRunHooks().clear_tab_tmp(flag);
}
void CallDisposeRecordStore() {
  if (GetRunHooks().dispose_record_store) GetRunHooks().dispose_record_store();
}

std::string CallGetSysNumArc() {
  if (GetRunHooks().get_sys_num_arc) return GetRunHooks().get_sys_num_arc();
  return LocalSysNumArc();
}

void CallSetSysNumArc(const std::string& archive_number) {
  if (GetRunHooks().set_sys_num_arc) {
    GetRunHooks().set_sys_num_arc(archive_number);
    return;
  }
  LocalSysNumArc() = archive_number;
}

}  // namespace qorvan
