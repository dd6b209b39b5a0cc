// The calls that go upward from a layer of the framework to a layer above it
// (user management, the archive layer, the application), gathered in one
// struct.  Each layer fills the members it owns when the process starts, in
// its Install...Hooks function; a member nobody filled does nothing and
// answers its neutral value, so every layer works, and can be tested, on its
// own.  The layers, lowest first: util, dictionary, users, records, sql,
// setup, archive, then the application.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qorvan {

struct FrameworkHooks {
  // The application: the procedure's own routines.
  std::function<void()> startup;                           // RunStartupHook (program start)
  std::function<void()> release_run_areas;                 // ReleaseRunAreas (end of the run)
  std::function<std::string(int key_number)> initial_key;  // GetInitialKey of the current table
  std::function<void()> derived_fields;                    // SetDerivedFields before a write
  std::function<std::string(const std::string& archive_number)> archive_folder;  // GetArchiveFolder

  // User management.
  std::function<void()> end_application;          // EndApplication (a fatal message)
  std::function<bool()> debug_messages_enabled;   // DebugMessagesEnabled (the combo check)

  // The archive layer.
  std::function<void()> init_record_store;                  // InitRecordStore
  std::function<void(bool)> clear_tab_tmp;                  // ClearTabTmp
  std::function<void()> dispose_record_store;               // DisposeRecordStore
  std::function<void()> reset_position_blocks;              // ResizePosBlk(0)
  std::function<std::string()> get_sys_num_arc;             // GetSysNumArc
  std::function<void(const std::string&)> set_sys_num_arc;  // SetSysNumArc
  // The lock check of reads with lock bias 400 (CheckLockKey): 0 allowed, 84
  // refused; none installed = every lock allowed.
  std::function<int16_t(int lock_bias, int program, int year_flag, const std::string& archive)> lock_check;

  // Database access: the single-logon setting of the installation (DbUnico),
  // nullopt when it cannot be read.
  std::function<std::optional<bool>()> db_unico_setting;
};

// The hooks in force; an installer changes the members it owns.
FrameworkHooks& Hooks();

// Calls of the hooks without a result of their own: an empty hook does nothing.
void CallStartupHook();
void CallReleaseRunAreas();
void CallInitRecordStore();
void CallClearTabTmp(bool flag);
void CallDisposeRecordStore();
void CallResetPositionBlocks();
// The archive number: the hook's, or while none is installed the value last
// set through CallSetSysNumArc, so the start-up hook and the lock names agree.
std::string CallGetSysNumArc();
void CallSetSysNumArc(const std::string& archive_number);

// No hook installed and no archive number kept (tests).
void ResetHooks();

}  // namespace qorvan
