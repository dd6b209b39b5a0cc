// ClsMsg and Lib_UTIWIN2 (numbered messages): the message table read from
// MESSAGGI.XML, the display of a numbered message with its placeholders, the
// index-error message of the internal tables, and the end of the run that a
// fatal message asks for.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "framework/util/numbered_message.h"

namespace qorvan {

// ---- Numbered messages -------------------------------------------------------

// The message table: message objects keyed by number in plain digits.  A null
// entry stands for a number present without a readable message object.
using MessageTable = std::map<std::string, std::shared_ptr<ClsMsg>>;

// Replaces the process-wide message table (nullptr = no table).
void SetMessageTable(std::unique_ptr<MessageTable> table);
const MessageTable* GetMessageTable();

// Shows message `number` with its placeholders %1..%5 replaced in order (each
// replacement sees the text left by the previous one).  `buttons` > 0 asks for
// a style, honoured only for messages whose own style is -2; otherwise 90067
// is shown in its place.  Returns the answer, or 0 when no box with the
// message's own text was shown.  A style of exactly 16 (error icon, OK alone)
// ends the run through the end-of-application hook after the box.
int ShowMessage(int number, const std::string& t1 = "", const std::string& t2 = "",
                const std::string& t3 = "", const std::string& t4 = "", const std::string& t5 = "",
                int buttons = 0);

// Builds a new message table from MESSAGGI.XML at `path` (a Windows path),
// replacing any earlier one.  A missing file leaves an empty table and shows
// message 90028 (which, the table being empty, appears as the notice
// "File Messaggi non aperto").  An unreadable or malformed file does the same.
// Of two elements with the same number the first is kept.
void LoadMessages(const std::string& path);


// Message 90042 for an index outside one of the internal tables (%1 the
// table's name, %2 the index); the caller goes on with a 0 or empty result.
void ShowIndexError(const std::string& array_name, int index);

// ---- End of application ------------------------------------------------------

// The end-of-application routine (Hooks().end_application): user management
// installs the real one (release the run, then end the process).  Without one
// the process ends with exit status kExitEndApplication.
constexpr int kExitEndApplication = 2;
// Runs the hook (whatever it is, it is expected not to return in production).
void RunEndApplicationHook();

}  // namespace qorvan
