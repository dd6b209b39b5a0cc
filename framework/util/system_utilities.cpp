// System utilities of the run (see the header).
#include "framework/util/system_utilities.h"

#include "framework/util/numbered_messages.h"
#include "platform/cp1252.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace qorvan {
namespace {

// The module's process-wide state.
struct SystemState {
  // Stored by SetProcessCommandLine and read by SplitCommandLine when that is given empty text.
  std::string command_line;
  bool elab_cancelled = false;  // the progress window's cancel command
};

// One function-local static, created on first use and shared by every function below.
SystemState& State() {
  static SystemState state;
  return state;
}

std::string& CommandLine() { return State().command_line; }

}  // namespace

void SetProcessCommandLine(int argc, char** argv) {
  std::string s;
  // Starts at 1 to skip argv[0]; with no arguments the line is empty, and arguments "a", "", "b"
  // give "a  b".
  for (int i = 1; i < argc; ++i) {
    if (i > 1) s += ' ';
    s += argv[i];
  }
  CommandLine() = s;
}

const std::string& GetProcessCommandLine() { return CommandLine(); }

std::vector<std::string> SplitCommandLine(int& count, int max_fields, const std::string& text) {
  // A max_fields below 1 is treated as 1, so the vector always has at least one entry to write
  // into.
  if (max_fields < 1) max_fields = 1;
  std::vector<std::string> fields(static_cast<size_t>(max_fields));
  count = 1;
  const std::string& line = text.empty() ? CommandLine() : text;
  // The whole line is compared after upper-casing, so only a line that is exactly -EMBEDDING gives
  // empty fields; one with more arguments is split normally.
  if (platform::Upper(line) == "-EMBEDDING") return fields;
  for (char c : line) {
    if (c != ' ') {
      fields[static_cast<size_t>(count - 1)] += c;
      continue;
    }
    // Trace with max_fields 2 and "a  b c": 'a' goes into field 1, the first blank moves to field
    // 2, and the second blank reaches the limit and stops, giving count 2 and fields {"a", ""}.
    if (count == max_fields) break;
    ++count;
  }
  return fields;
}

std::string ReadIniString(const std::string& section, const std::string& key, const std::string& file,
                          int buffer_size) {
  return platform::GetProfileString(section, key, "", buffer_size, file);
}

void WriteIniString(const std::string& section, const std::string& key, const std::string& file,
                    const std::string& value) {
  if (!platform::WriteProfileString(section, key, value, file)) ShowMessage(90045, file, key, value);
}

bool IniTextValue(const std::string& ini_text, const std::string& section, const std::string& key,
                  std::string& value) {
  return platform::IniTextLookup(ini_text, section, key, value);
}

void CenterFormOnWorkArea(int work_width_px, int work_height_px, int twips_per_px_x, int twips_per_px_y,
                          int window_width, int window_height, int& top, int& left) {
  int work_w = work_width_px * twips_per_px_x;
  int work_h = work_height_px * twips_per_px_y;
  // Integer division truncates; a window larger than the work area gives a negative top or left.
  top = (work_h - window_height) / 2;
  left = (work_w - window_width) / 2;
}

bool IsElabCancelled() { return State().elab_cancelled; }
void SetElabCancelled(bool cancelled) { State().elab_cancelled = cancelled; }

std::string GetTempFolder() { return platform::TempFolder(); }

}  // namespace qorvan
