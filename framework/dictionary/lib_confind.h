// Lib_CONFIND: loading of the data dictionary.
// (Foundation part: the message file.)
#pragma once
#include <string>

namespace qorvan {

// Builds a new message table from MESSAGGI.XML at `path` (a Windows path),
// replacing any earlier one.  A missing file leaves an empty table and shows
// message 90028 (which, the table being empty, appears as the notice
// "File Messaggi non aperto").  An unreadable file also leaves an empty table.
void LoadMessages(const std::string& path);

}  // namespace qorvan
