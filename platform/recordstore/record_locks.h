// Record locks on a lock file: one byte per file and position, locked with
// fcntl so that every process on every workstation sharing the file sees it
// and the kernel drops it when the holder dies.  fcntl locks belong to the
// process and are all dropped when ANY descriptor of the file is closed, so
// the process keeps one descriptor per lock file for as long as one store
// uses it, and a table of its own locks tells its store instances apart.
#pragma once
#include <memory>
#include <string>

#include "platform/recordstore/sql_connection.h"

namespace qorvan::platform {

// A locker for one holder (one store instance) on the lock file at
// `host_path` (created when missing).  Null with `error` on failure.
std::unique_ptr<RecordLocker> OpenFileRecordLocker(const std::string& host_path,
                                                   std::string& error);

}  // namespace qorvan::platform
