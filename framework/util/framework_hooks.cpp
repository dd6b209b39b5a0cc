// The upward calls of the framework (see the header).
#include "framework/util/framework_hooks.h"

namespace qorvan {
namespace {

struct HookState {
  FrameworkHooks hooks;
  std::string sys_num_arc;  // kept while no archive layer is installed
};

HookState& State() {
  static HookState state;
  return state;
}

// Calls the hook only when it holds a target, since calling an empty std::function throws
// std::bad_function_call.
template <typename Hook, typename... Args>
void CallIfSet(const Hook& hook, Args&&... args) {
  if (hook) hook(std::forward<Args>(args)...);
}

}  // namespace

FrameworkHooks& Hooks() { return State().hooks; }

void CallStartupHook() { CallIfSet(Hooks().startup); }
void CallReleaseRunAreas() { CallIfSet(Hooks().release_run_areas); }
void CallInitRecordStore() { CallIfSet(Hooks().init_record_store); }
void CallClearTabTmp(bool flag) { CallIfSet(Hooks().clear_tab_tmp, flag); }
void CallDisposeRecordStore() { CallIfSet(Hooks().dispose_record_store); }
void CallResetPositionBlocks() { CallIfSet(Hooks().reset_position_blocks); }

// With no getter installed, the value kept by CallSetSysNumArc comes back: after
// CallSetSysNumArc("07"), this returns "07".
std::string CallGetSysNumArc() {
  if (Hooks().get_sys_num_arc) return Hooks().get_sys_num_arc();
  return State().sys_num_arc;
}

void CallSetSysNumArc(const std::string& archive_number) {
  // An installed setter takes the value alone, and the kept copy is left unchanged.
  if (Hooks().set_sys_num_arc) {
    Hooks().set_sys_num_arc(archive_number);
    return;
  }
  State().sys_num_arc = archive_number;
}

// Replacing the whole HookState clears the kept archive number as well as every hook.
void ResetHooks() { State() = HookState{}; }

}  // namespace qorvan
