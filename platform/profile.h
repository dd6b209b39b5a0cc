// INI profile files with the semantics of the Windows profile calls: section
// and key names ignore case, values come back trimmed (and without one pair of
// surrounding quotes), a read returns at most buffer size - 1 characters, and a
// file named without a folder lies in the Windows folder.  Writes replace the
// file atomically (temporary file + rename), so no reader ever sees half a file.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace qorvan::platform {

// An INI text in memory, kept line by line so that a write keeps comments and
// the order of everything it does not touch.
class IniDocument {
 public:
  void Parse(const std::string& text);
  std::string Serialize() const;  // CR LF line ends
  // Value of section/key, or false when absent.
  bool Get(const std::string& section, const std::string& key, std::string& value) const;
  // The value as written after "=", trimmed but with its quotes kept (the
  // registry tells a quoted string from a typed value by them).
  bool GetRaw(const std::string& section, const std::string& key, std::string& value) const;
  // Adds or replaces the key.  CR and LF in the key or the value become
  // blanks: a line break there would add lines (keys, sections) of its own.
  void Set(const std::string& section, const std::string& key, const std::string& value);
  bool Remove(const std::string& section, const std::string& key);
  bool HasSection(const std::string& section) const;
  std::vector<std::string> Keys(const std::string& section) const;
  std::vector<std::string> Sections() const;

 private:
  struct Line {
    std::string raw;      // the line as read (for untouched lines)
    std::string section;  // upper-cased section this line belongs to / opens
    std::string key;      // upper-cased key, empty for other lines
    bool header = false;
  };
  std::vector<Line> lines_;
};

// Looks a key up in INI text held in memory, the way the configuration text of
// the database access is read: lines split at CR LF and trimmed; a line
// "[name]" opens a section (matched ignoring case); in the wanted section the
// first line whose part before its first "=", trimmed, equals the key ignoring
// case gives the value after that "=", trimmed.  False when not found.
bool IniTextLookup(const std::string& text, const std::string& section, const std::string& key,
                   std::string& value);

// Host path of an INI file name: a name without a folder is taken in the
// Windows folder, anything else goes through HostPath.  A bare name made of
// dots only ("." or "..") names no file: "".
std::string IniHostPath(const std::string& file);

// The parsed contents of the INI (or registry) file at a host path, for
// reading; null when the file cannot be read.  A file read before is parsed
// again only when it changed: it is looked at (inode, size, change and
// modification times) at every call, and a file modified too shortly before
// it was read, when a change might not show in its times, is always read
// anew.  Changes nothing.
std::shared_ptr<const IniDocument> ReadIniFile(const std::string& host_path);

// GetPrivateProfileString: the value, or `default_value` when the file, the
// section or the key is missing; cut to buffer_size - 1 characters.
std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& default_value, int buffer_size,
                             const std::string& file);
// WritePrivateProfileString: adds or replaces the key; false when the file
// cannot be written (its folder missing, no permission).  The Windows folder
// is created when missing.  Writers of one file are serialised by an flock on
// it, so two processes writing different keys keep both.
bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& file);

}  // namespace qorvan::platform
