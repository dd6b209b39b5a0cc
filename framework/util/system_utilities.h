// Lib_UTIWIN2 (system utilities): the process command line and its split
// into fields, INI access, collection and window helpers, the progress
// window's cancelled flag and the temporary folder.
#pragma once
#include <string>
#include <vector>

namespace qorvan {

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
