// Lib_PROFILE: the activity log (see lib_profile.h).
#include "framework/users/activity_log.h"

#include <cstdio>
#include <vector>

#include "framework/users/user_management.h"
#include "framework/util/run_context.h"
#include "platform/fs.h"
#include "platform/system.h"

namespace qorvan {
namespace {

constexpr int kMaxDepth = 5;  // columns 2 to 6 hold the section names

// The single process-wide log state. starts and flags grow and shrink together as a stack of open
// sections; depth counts enters; lines wait for the outermost exit.
struct LogState {
  bool on = false;
  std::string path;
  std::string program_key;  // Key + Year, column 1
  int depth = 0;
  bool file_open = false;
  std::vector<uint32_t> starts;  // tick counts of the open sections
  std::vector<bool> flags;       // suppress flags of the open sections
  bool current_suppress = false;
  std::vector<std::string> lines;
};

LogState& Log() {
  static LogState s;
  return s;
}

// Always passes six ints; a format with fewer conversions ignores the extras. The result is cut to
// 63 characters.
std::string Format(const char* fmt, int a, int b, int c, int d, int e, int f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d, e, f);
  return buf;
}

// A user name inside a file name: characters that would name another folder
// or that Windows refuses in names become "_".
std::string FileNamePart(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|')
      c = '_';
  }
  return out;
}

std::string RightTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Column 9: the end time and the hundredths of the seconds-since-midnight clock.
std::string EndTime() {
  // Date and time to the second come from Now, and the two decimals from a separate clock read.
  // For example, 45296.37 seconds gives ".37".
  platform::DateTime t = platform::Now();
  std::string text = Format("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                            t.minute, t.second);
  char timer[32];
  std::snprintf(timer, sizeof timer, "%.2f", platform::SecondsSinceMidnight());
  std::string s = timer;
  return text + "." + s.substr(s.size() - 2);
}

std::string BuildLine(const std::string& name, int depth, uint32_t elapsed) {
  // Splits milliseconds into fields. For 3723004: hours 1, minutes 62-60=2, seconds
  // 3723-120-3600=3, millis 4, written 1:2:3:4 with no padding.
  const uint32_t hours = elapsed / 3600000;
  const uint32_t minutes = elapsed / 60000 - 60 * hours;
  const uint32_t seconds = elapsed / 1000 - 60 * minutes - 3600 * hours;
  const uint32_t millis = elapsed - 1000 * seconds - 60000 * minutes - 3600000 * hours;
  std::string line = Log().program_key;
  // The name goes in the column for its depth and the other four stay empty: column 1 is the key,
  // columns 2 to 6 hold names.
  for (int column = 1; column <= kMaxDepth; ++column)
    line += ";" + (column == depth ? RightTrim(name) : std::string());
  line += ";" + std::to_string(hours) + ":" + std::to_string(minutes) + ":" +
          std::to_string(seconds) + ":" + std::to_string(millis);
  line += ";" + UserName();
  line += ";" + EndTime();
  return line;
}

}  // namespace

void StartActivityLog() {
  LogState& log = Log();
  // Clears all state first, so a repeat call starts fresh. Without the marker file the log stays
  // off and the path stays "".
  log = LogState();
  const std::string base = ArchiveDrive() + "\\MERA-STD";
  if (!platform::PathExists(base + "\\AttivaLog.txt")) return;
  log.on = true;
  const ProgramObject& program = GetCurrentProgram();
  log.program_key = program.Key + program.Year;
  const std::string folder = base + "\\LOG\\" + log.program_key;
  platform::MakeDirs(folder);  // a folder that cannot be made leaves the appends failing, silently
  platform::DateTime t = platform::Now();
  char number[16];
  // The user number has at least three digits, so 7 becomes "007".
  std::snprintf(number, sizeof number, "%03d", static_cast<int>(UserNumber()));
  log.path = folder + "\\Log" + number + " " + FileNamePart(UserName()) + " " +
             Format("%02d_%02d_%04d %02d_%02d_%02d", t.day, t.month, t.year, t.hour, t.minute,
                    t.second) +
             ".csv";
}

void LogEnter(bool suppress, bool skip) {
  LogState& log = Log();
  if (!log.on || skip) return;
  // depth counts every enter. The first enter after a flush empties whatever the previous
  // outermost section left behind.
  ++log.depth;
  if (!log.file_open) {
    log.starts.clear();
    log.flags.clear();
    log.lines.clear();
    log.file_open = true;
  }
  log.starts.push_back(platform::TickCount());
  log.flags.push_back(suppress);
  log.current_suppress = suppress;
}

void LogExit(const std::string& section_name, bool suppress, bool skip) {
  LogState& log = Log();
  if (!log.on || skip) return;
  if (!log.flags.empty()) log.flags.pop_back();
  // After this section's flag is popped, the enclosing section's flag decides whether a line is
  // kept. For the outermost section, the suppress passed here decides.
  log.current_suppress = log.flags.empty() ? suppress : log.flags.back();
  if (!log.starts.empty()) {
    // Unsigned subtraction keeps the elapsed time right across a wrap of the 32-bit tick count.
    const uint32_t elapsed = platform::TickCount() - log.starts.back();
    const int depth = static_cast<int>(log.starts.size());
    // Sections nested deeper than five are still timed and popped, but keep no line.
    if (!log.current_suppress && depth <= kMaxDepth)
      log.lines.push_back(BuildLine(section_name, depth, elapsed));
    log.starts.pop_back();
  }
  const int before = log.depth;
  if (log.depth > 0) --log.depth;
  // Only the exit that takes depth from 1 to 0 writes. All kept lines go out in one append with CR
  // LF endings, then the buffers are emptied.
  if (before == 1) {
    std::string text;
    for (const std::string& line : log.lines) text += line + "\r\n";
    if (!text.empty()) platform::AppendToFile(log.path, text);
    log.lines.clear();
    log.starts.clear();
    log.file_open = false;
  }
}

bool ActivityLogEnabled() { return Log().on; }
const std::string& ActivityLogPath() { return Log().path; }
void ResetActivityLogForTesting() { Log() = LogState(); }

}  // namespace qorvan
