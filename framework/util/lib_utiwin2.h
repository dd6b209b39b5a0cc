// Lib_UTIWIN2 (foundation part): numbered messages, the command-line split, INI
// access, collection and window helpers, the progress window's cancelled flag,
// the temporary folder, and the hook through which a fatal message ends the run.
// Further members of the same module live beside it in lib_utiwin2_*.h files.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/util/cls_msg.h"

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

// ---- Command line ------------------------------------------------------------

// The process command line: the arguments joined by single blanks (an empty
// argument leaves an empty field).  Set by the process entry.
void SetProcessCommandLine(int argc, char** argv);
const std::string& GetProcessCommandLine();

// Splits `text` (the process command line when empty) into at most
// `max_fields` blank-separated fields.  Blanks are not collapsed; after the
// last field the first blank ends the split.  "-EMBEDDING" (any case) splits
// nothing.  `count` is the number of the field reached (1 at least).  The
// result always has `max_fields` entries, field 1 at index 0.
std::vector<std::string> SplitCommandLine(int& count, int max_fields, const std::string& text);

// ---- INI ---------------------------------------------------------------------

// The value (at most buffer_size - 1 characters) or "" (missing file, section
// or key).  A file named without a folder is read in the Windows folder.
std::string ReadIniString(const std::string& section, const std::string& key, const std::string& file,
                          int buffer_size);
// Writes the value; a failed write shows message 90045 (%1 file, %2 key, %3 value).
void WriteIniString(const std::string& section, const std::string& key, const std::string& file,
                    const std::string& value);
// Reads one key from INI text held in memory; false (value unchanged) when absent.
bool IniTextValue(const std::string& ini_text, const std::string& section, const std::string& key,
                  std::string& value);

// ---- Collections, windows, flags ---------------------------------------------

template <typename Map>
bool CollectionHasKey(const Map& collection, const std::string& key) {
  return collection.find(key) != collection.end();
}

// The arithmetic of centring a window on the desktop work area: sizes of the
// work area in pixels with the twips per pixel, window size in twips; the
// window's new top and left in twips.  A work area that cannot be read counts
// as 0 x 0.
void CenterFormOnWorkArea(int work_width_px, int work_height_px, int twips_per_px_x, int twips_per_px_y,
                          int window_width, int window_height, int& top, int& left);

bool IsElabCancelled();
void SetElabCancelled(bool cancelled);

// The folder for temporary files, ending with a separator ("" when unknown).
std::string GetTempFolder();

}  // namespace qorvan
