// The calls that program start and end make into the layers that sit above
// user management or beside it: the program's start-up hook and its record
// areas (the application), and the record store's start and end and the
// current archive number (the archive layer).  Each layer fills its own calls when the process
// starts (the process entry calls the installers); a call nobody filled does
// nothing and answers its neutral value, so user management works, and can be
// tested, on its own.
#pragma once
#include <functional>
#include <string>

namespace qorvan {

struct RunHooks {
  // Application.
  std::function<void()> startup;            // RunStartupHook
  std::function<void()> release_run_areas;  // ReleaseRunAreas
  // Archive layer.
  std::function<void()> init_record_store;     // InitRecordStore
  std::function<void(bool)> clear_tab_tmp;     // ClearTabTmp
  std::function<void()> dispose_record_store;  // DisposeRecordStore
  std::function<std::string()> get_sys_num_arc;              // GetSysNumArc
  std::function<void(const std::string&)> set_sys_num_arc;   // SetSysNumArc
};

// The hooks in force; a caller changes the members it owns and leaves the rest.
RunHooks& GetRunHooks();

// Calls of the hooks; an empty hook does nothing.  The archive number answers
// the value last set through CallSetSysNumArc while no hook is installed.
void CallStartupHook();
void CallReleaseRunAreas();
void CallInitRecordStore();
void CallClearTabTmp(bool flag);
void CallDisposeRecordStore();
std::string CallGetSysNumArc();
void CallSetSysNumArc(const std::string& archive_number);

}  // namespace qorvan
