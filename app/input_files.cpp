/*
 * Checks the import folder and each sequential input file before the import, then reads records
 * and forms keys from them. CheckInputFile and ImportFolderProblem only inspect files and produce
 * operator messages. CheckInputFile also writes into a caller-owned status that it never resets.
 * SequentialReader must be opened before ReadRecord is called, and it closes itself when it
 * reaches a short read. The key functions work on records that ReadRecord has already trimmed,
 * using 1-based character positions.
 */
#include "app/input_files.h"

#include <cctype>
#include <vector>

#include "framework/util/leading_number.h"
#include "framework/util/numbered_messages.h"
#include "platform/msgbox.h"
#include "platform/sysroot.h"

namespace qorvan {

InputCheck CheckInputFile(const std::string& drive_letter, const std::string& import_dir, const std::string& file_name,
                          int64_t record_length, int& status, const std::string& automatic_mode,
                          std::string* problem) {
  if (problem) problem->clear();
  const std::string folder = drive_letter.substr(0, 1) + ":" + import_dir;
  const auto found = platform::FindFiles(folder + file_name + ".*");
  if (found.empty()) return InputCheck::kAbsent;
  // Only the first name found is examined, so an extension on that name takes precedence over any
  // length check of an extensionless file.
  if (found.front().find('.') != std::string::npos) {
    status = kInputWithExtension;
    return InputCheck::kWithExtension;
  }
  const std::string path = folder + file_name;
  const std::string where = path + " (" + platform::HostPath(path) + ")";
  std::string refusal;
  bool good = false;
  platform::File file;
  // Only a regular file within the drives is read: a pipe or a device would
  // hold the run or feed it records without end.
  if (!platform::IsRegularFileInsideDrives(path)) {
    refusal = platform::IsDirectory(path) ? "\xE8 una cartella, non un file" : "non \xE8 un file regolare di un'unit\xE0";
  } else if (record_length <= 0) {
    refusal = "lunghezza del record non definita";
  } else if (!file.Open(path, platform::File::Mode::kRead)) {
    refusal = "non si pu\xF2 leggere (" + platform::ErrnoText(file.LastErrno()) + ")";
  } else {
    const int64_t length = file.Size();
    // A negative size gives a remainder of -1, which matches neither branch, so the file is
    // refused.
    const int64_t rest = length >= 0 ? length % record_length : -1;
    if (rest == 0) {
      good = true;
    } else if (rest == 1) {
      // Only the final byte matters: skip to it rather than read the file.
      good = file.Seek(length - 1) && file.Read(1) == std::string(1, static_cast<char>(kEndOfFileByte));
    }
    file.Close();
    if (!good)
      refusal = "lunghezza di " + std::to_string(length) + " byte, non un numero intero di record di " +
                std::to_string(record_length);
  }
  if (good) return InputCheck::kUsable;
  status = kInputBadLength;
  if (problem) *problem = where + ": " + refusal;
  // Both length refusals, undefined and mismatched, show message 95147 only outside automatic
  // mode. Every other refusal shows a message box in every mode.
  if (refusal.rfind("lunghezza", 0) == 0) {
    if (LeadingNumber(automatic_mode) == 0) ShowMessage(95147, file_name);
  } else {
    platform::ShowMessageBox("Il file " + where + " " + refusal + ".\r\nL'importazione non viene eseguita.",
                             platform::kMbOk | platform::kMbIconError);
  }
  return InputCheck::kRefused;
}

std::string ImportFolderProblem(const std::string& drive_letter, const std::string& import_dir) {
  const char letter = drive_letter.empty() ? '\0' : drive_letter[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
    return "\"" + drive_letter + "\" non \xE8 una lettera di unit\xE0";
  const std::string drive = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) + ":";
  const std::string drive_folder = platform::DriveFolder(letter);
  if (!platform::IsDirectory(drive_folder))
    return "l'unit\xE0 " + drive + " non corrisponde a una cartella esistente di questa postazione (" + drive_folder +
           "); le unit\xE0 si collegano in " + platform::SystemRoot() + "/drives.ini, sezione [Drives], riga " +
           drive.substr(0, 1) + "=/cartella";
  // A ".." the drive's root cannot answer would leave the drive (the host
  // path stops at its folder, so the run would read another folder than named).
  int depth = 0;
  size_t start = 0;
  // Each part between backslashes moves the depth. For "\A\..\..\" the parts "", "A", "..", ".."
  // give depths 0, 1, 0, -1, so the folder is refused at the second "..".
  while (start < import_dir.size()) {
    size_t end = import_dir.find('\\', start);
    if (end == std::string::npos) end = import_dir.size();
    const std::string part = import_dir.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return "la cartella risale oltre la radice dell'unit\xE0 " + drive;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  const std::string folder = drive + import_dir;
  constexpr size_t kMaxPath = 260;  // the Windows path limit the suite's programs keep to
  // The check reserves room for "PERC-ANA", the longest input name (8 characters). A folder of up
  // to 251 characters passes, and one of 252 is refused.
  if (folder.size() + std::string("PERC-ANA").size() >= kMaxPath)
    return "il percorso \xE8 troppo lungo (" + std::to_string(folder.size()) + " caratteri; al massimo " +
           std::to_string(kMaxPath - 1 - std::string("PERC-ANA").size()) + ")";
  if (!platform::PathExists(folder)) return "la cartella non esiste";
  if (!platform::IsDirectory(folder)) return "\xE8 un file, non una cartella";
  std::vector<std::string> names;
  // The listed names are discarded, because listing only proves that the folder can be read.
  if (!platform::ListFolder(folder, "*", names)) return "la cartella non si pu\xF2 leggere (permessi)";
  return "";
}

bool SequentialReader::Open(const std::string& path, int64_t record_length) {
  // Closing first means that a reopen, even one that fails, never leaves the previous file
  // readable.
  Close();
  if (record_length < 1) return false;
  record_length_ = static_cast<size_t>(record_length);
  return file_.Open(path, platform::File::Mode::kRead);
}

bool SequentialReader::ReadRecord(std::string& record) {
  if (!file_.IsOpen()) return false;
  std::string data = file_.Read(record_length_);
  // The reader closes on a short read, so every later call returns false at the IsOpen test.
  if (data.size() < record_length_) {
    Close();
    return false;
  }
  for (char& c : data)
    if (c == '\0') c = ' ';
  // With a record length of 2 or less, the record becomes empty rather than underflowing.
  data.resize(data.size() >= 2 ? data.size() - 2 : 0);
  record = std::move(data);
  return true;
}

void SequentialReader::Close() { file_.Close(); }

std::string PaddedRecordKey(const std::string& record, size_t start, size_t length, size_t suffix_at) {
  // The start position is 1-based. A start of 0 or a start past the end gives empty text, which
  // the resize then turns into `length` blanks.
  std::string text = start >= 1 && start <= record.size() ? record.substr(start - 1, length) : std::string();
  size_t first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
  text.resize(length, ' ');
  // For TaxpayerKey, characters 4-19 give 16 characters and character 20 is the suffix, so the key
  // is always 17 characters long.
  text += suffix_at >= 1 && suffix_at <= record.size() ? record[suffix_at - 1] : ' ';
  return text;
}

std::string TaxpayerKey(const std::string& record) { return PaddedRecordKey(record, 4, 16, 20); }

std::string PayeeAlternateKey(const std::string& record) { return PaddedRecordKey(record, 21, 22, 43); }

}  // namespace qorvan
