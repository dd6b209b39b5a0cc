// QORVAN_ (input files): the four sequential input files of the import (CU-ANA, PERC-ANA, CU-MEN1,
// CU-MEN2): the check made before the import, the record reader and the keys
// formed from a record.  A record is fixed-length text of Windows-1252 bytes;
// its length is the layout's dictionary length plus 2 for the line end.
#pragma once
#include <cstdint>
#include <string>

#include "platform/fs.h"

namespace qorvan {

// Values of the input check status shared by the four checks.
constexpr int kInputOk = 0;            // every file usable (or absent)
constexpr int kInputBadLength = 1;     // a length that is not whole records
constexpr int kInputWithExtension = 2;  // a file present only with an extension

// The end-of-file mark that may follow the last whole record.
constexpr unsigned char kEndOfFileByte = 26;

// Checks one input file before the import.  The file is looked for as
// drive_letter + ":" + import_dir + file_name + ".*".  Nothing found: no
// change.  First name found with a "." in it: status := 2.  Otherwise the
// file's length must be whole records, or whole records plus one byte 26;
// else status := 1 and, when the numeric value of `automatic_mode` is 0,
// message 95147 with %1 = file_name.  Anything that is not a regular file
// inside a drive (a folder, a pipe, a device, a link leading out of every
// drive) or cannot be opened also sets status 1, with a message naming the
// file's Windows and host paths in every mode.  The status is never reset:
// the last failure wins.  `problem`, when given, gets why the file was
// refused ("" when it was not).
enum class InputCheck { kAbsent, kWithExtension, kUsable, kRefused };
InputCheck CheckInputFile(const std::string& drive_letter, const std::string& import_dir, const std::string& file_name,
                          int64_t record_length, int& status, const std::string& automatic_mode,
                          std::string* problem = nullptr);

// Why the import folder drive_letter + ":" + import_dir (import_dir begins
// and ends with "\") cannot be read, in words for the operator; "" when it
// can.  Refused: a drive letter that is no letter or whose drive is no
// existing folder of this workstation (drives.ini is named), a folder that
// climbs above its drive with "..", a path longer than the suite's programs
// take (260 characters with the longest file name), a folder that does not
// exist, is a file, or cannot be listed.
std::string ImportFolderProblem(const std::string& drive_letter, const std::string& import_dir);

// Reads a sequential input file one record at a time, never holding more than
// one record in memory.
class SequentialReader {
 public:
  // Opens the file (a Windows path) for reading; false when it cannot be
  // opened or the record length is below 1.
  bool Open(const std::string& path, int64_t record_length);
  // The next record: one record length is read; a short read (end of file, a
  // trailing partial record such as a lone byte 26) ends the file and gives
  // false.  Every NUL becomes a blank and the last two characters (the line
  // end) are dropped.
  bool ReadRecord(std::string& record);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

 private:
  platform::File file_;
  size_t record_length_ = 0;
};

// The key made of the text at 1-based character `start`, `length` long, with
// its leading blanks removed and padded with blanks to `length`, followed by
// the character at `suffix_at` (a blank where the record is shorter).
std::string PaddedRecordKey(const std::string& record, size_t start, size_t length, size_t suffix_at);

// The taxpayer key (17 characters): tax code at characters 4-19, suffix at 20.
std::string TaxpayerKey(const std::string& record);

// The alternate key of a PERC-ANA record (23 characters): the alternate
// identifier at characters 21-42, suffix at 43.
std::string PayeeAlternateKey(const std::string& record);

}  // namespace qorvan
