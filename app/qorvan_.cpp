/*
 * Holds the program drive in a function-local static string and applies the two field value rules
 * the transfer modules use.
 */
#include "app/qorvan_.h"

#include "framework/util/lib_qpp.h"

namespace qorvan {
namespace {
std::string& ProgramDrive() {
  static std::string drive;
  return drive;
}
}  // namespace

const std::string& GetProgramDrive() { return ProgramDrive(); }
void SetProgramDriveText(const std::string& drive) { ProgramDrive() = drive; }

std::string NormalizeFlagX(const std::string& text) { return text == "X" || text == "x" ? "X" : ""; }

std::string PadNumericCode(const std::string& text, int length) {
  if (IsBlankText(text) || length < 1) return "";
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  // With "42" and length 5: "00000" + "42" is "0000042", and the last five characters give
  // "00042".
  const std::string padded = std::string(static_cast<size_t>(length), '0') + text.substr(first, last - first + 1);
  return padded.substr(padded.size() - static_cast<size_t>(length));
}

}  // namespace qorvan
