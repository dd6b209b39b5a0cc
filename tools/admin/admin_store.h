// The archive database of an installation, opened through the same record
// store as the import (embedded SQLite or PostgreSQL, as ServerConfig.ini of
// the installation says), for the commands that read or repair archives.
#pragma once
#include <memory>
#include <string>

#include "platform/recordstore/record_store.h"
#include "tools/admin/admin_installation.h"

namespace qorvan::admin {

// The store of `installation` bound to archive `archive` ("001"); with
// `never_create` nothing is made (a missing database is an error).  Loads the
// dictionary of the program folder for the store.  Null with `error` (UTF-8)
// when it cannot be opened.
std::unique_ptr<platform::RecordStore> OpenArchiveStore(const Installation& installation,
                                                        const std::string& archive, bool never_create,
                                                        std::string& error);

}  // namespace qorvan::admin
