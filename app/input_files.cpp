#include "app/input_files.h"

#include "framework/util/leading_number.h"
#include "framework/util/numbered_messages.h"

namespace qorvan {

void CheckInputFile(const std::string& drive_letter, const std::string& import_dir, const std::string& file_name,
                    int64_t record_length, int& status, const std::string& automatic_mode) {
  const std::string folder = drive_letter.substr(0, 1) + ":" + import_dir;
  const auto found = platform::FindFiles(folder + file_name + ".*");
  if (found.empty()) return;
  if (found.front().find('.') != std::string::npos) {
    status = kInputWithExtension;
    return;
  }
  bool good = false;
  platform::File file;
  // Only a regular file within the drives is read: a pipe or a device would
  // hold the run or feed it records without end.
  if (record_length > 0 && platform::IsRegularFileInsideDrives(folder + file_name) && file.Open(folder + file_name, platform::File::Mode::kRead)) {
    const int64_t length = file.Size();
    const int64_t rest = length >= 0 ? length % record_length : -1;
    if (rest == 0) {
      good = true;
    } else if (rest == 1) {
      // Only the final byte matters: skip to it rather than read the file.
      good = file.Seek(length - 1) && file.Read(1) == std::string(1, static_cast<char>(kEndOfFileByte));
    }
    file.Close();
  }
  if (good) return;
  status = kInputBadLength;
  if (LeadingNumber(automatic_mode) == 0) ShowMessage(95147, file_name);
}

bool SequentialReader::Open(const std::string& path, int64_t record_length) {
  Close();
  if (record_length < 1) return false;
  record_length_ = static_cast<size_t>(record_length);
  return file_.Open(path, platform::File::Mode::kRead);
}

bool SequentialReader::ReadRecord(std::string& record) {
  if (!file_.IsOpen()) return false;
  std::string data = file_.Read(record_length_);
  if (data.size() < record_length_) {
    Close();
    return false;
  }
  for (char& c : data)
    if (c == '\0') c = ' ';
  data.resize(data.size() >= 2 ? data.size() - 2 : 0);
  record = std::move(data);
  return true;
}

void SequentialReader::Close() { file_.Close(); }

std::string PaddedRecordKey(const std::string& record, size_t start, size_t length, size_t suffix_at) {
  std::string text = start >= 1 && start <= record.size() ? record.substr(start - 1, length) : std::string();
  size_t first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
  text.resize(length, ' ');
  text += suffix_at >= 1 && suffix_at <= record.size() ? record[suffix_at - 1] : ' ';
  return text;
}

std::string TaxpayerKey(const std::string& record) { return PaddedRecordKey(record, 4, 16, 20); }

std::string PayeeAlternateKey(const std::string& record) { return PaddedRecordKey(record, 21, 22, 43); }

}  // namespace qorvan
