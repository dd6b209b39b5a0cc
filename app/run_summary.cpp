// The run summary and the progress line (see the header).
#include "app/run_summary.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/cp1252.h"
#include "platform/system.h"

namespace qorvan {
namespace {

using Clock = std::chrono::steady_clock;

// Counters for one input file. done counts records decided, transferred counts transferred report
// lines, and reasons counts lines not transferred, grouped by reason text.
struct FileSummary {
  std::string name;
  bool present = false;
  bool read = false;
  std::string refusal;
  int64_t total = 0, done = 0, transferred = 0;
  std::map<std::string, int64_t> reasons;
};

struct Summary {
  std::string archive;
  std::vector<FileSummary> files;
  Clock::time_point start, file_start, last_draw;
  bool drawn = false;
};

Summary& S() {
  static Summary s;
  return s;
}

// Finds the file by name or appends a new entry. The returned reference stays valid only until the
// next append, since the vector may reallocate.
FileSummary& FileNamed(const std::string& name) {
  for (FileSummary& f : S().files)
    if (f.name == name) return f;
  FileSummary f;
  f.name = name;
  S().files.push_back(std::move(f));
  return S().files.back();
}

// The current file is the last one marked read, searched from the back; before any
// SummaryFileStarted, the record counters go nowhere.
FileSummary* Current() {
  for (auto it = S().files.rbegin(); it != S().files.rend(); ++it)
    if (it->read) return &*it;
  return nullptr;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// "12,3 s" or "4 min 05 s", as an Italian reader writes it.
std::string Duration(double seconds) {
  char buf[32];
  if (seconds < 60) {
    std::snprintf(buf, sizeof buf, "%.1f s", seconds);
    // The branch is chosen before rounding, so 59.96 seconds prints "60,0 s".
    for (char& c : buf)
      if (c == '.') c = ',';
  } else {
    // Rounds to whole seconds: 125.6 becomes 126, printed "2 min 06 s".
    const long s = static_cast<long>(seconds + 0.5);
    std::snprintf(buf, sizeof buf, "%ld min %02ld s", s / 60, s % 60);
  }
  return buf;
}

void ClearProgress() {
  if (!S().drawn) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  S().drawn = false;
}

// Redrawn at most five times a second: a terminal is slower than the import.
void DrawProgress(bool force) {
  if (!platform::StderrIsTerminal()) return;
  const FileSummary* f = Current();
  if (!f) return;
  const Clock::time_point now = Clock::now();
  // The first draw and every forced draw skip the 200 ms spacing.
  if (!force && S().drawn && now - S().last_draw < std::chrono::milliseconds(200)) return;
  S().last_draw = now;
  const double elapsed = Seconds(now - S().file_start);
  const double rate = elapsed > 0 ? f->done / elapsed : 0;
  std::string left = "--";
  // Example: total 4000, 1000 done after 4 s gives a rate of 250/s, (4000-1000)/250 = 12 s shown
  // as "12,0 s", and 25%. Before the first record, or once done passes total, "--" is shown.
  if (rate > 0 && f->total >= f->done) left = Duration((f->total - f->done) / rate);
  // An expected total of zero shows 100%.
  const int percent = f->total > 0 ? static_cast<int>(100 * f->done / f->total) : 100;
  std::fprintf(stderr, "\r\x1b[K%s: %lld di %lld record (%d%%), %.0f record/s, %s alla fine", f->name.c_str(),
               static_cast<long long>(f->done), static_cast<long long>(f->total), percent, rate, left.c_str());
  std::fflush(stderr);
  S().drawn = true;
}

}  // namespace

void SummaryBegin(const std::string& archive) {
  // Forgets every file and counter; start times the whole run for the summary heading.
  S() = Summary{};
  S().archive = archive;
  S().start = Clock::now();
}

void SummaryFilePresent(const std::string& file) { FileNamed(file).present = true; }

void SummaryFileRefused(const std::string& file, const std::string& reason) {
  FileSummary& f = FileNamed(file);
  f.present = true;
  f.refusal = reason;
}

void SummaryFileStarted(const std::string& file, int64_t total) {
  FileSummary& f = FileNamed(file);
  f.read = true;
  f.total = total;
  // The rate and time left are measured from this moment, not from the start of the run.
  S().file_start = Clock::now();
  DrawProgress(true);
}

void SummaryRecordDone() {
  if (FileSummary* f = Current()) {
    ++f->done;
    DrawProgress(false);
  }
}

void SummaryTransferred() {
  if (FileSummary* f = Current()) ++f->transferred;
}

void SummaryNotTransferred(const std::string& reason) {
  if (FileSummary* f = Current()) ++f->reasons[reason];
}

void SummaryFileFinished() {
  DrawProgress(true);
  // A last forced draw shows the final counts, then the line is erased so later output begins on
  // an empty line.
  ClearProgress();
}

void SummaryPrint(bool stopped) {
  ClearProgress();
  std::string out = "Riepilogo dell'importazione nell'archivio " + S().archive + " (" +
                    Duration(Seconds(Clock::now() - S().start)) + (stopped ? ", interrotta" : "") + "):\n";
  // The four layouts are always listed in this order, whatever order the files came in; other
  // names are never printed.
  for (const char* name : {"CU-ANA", "PERC-ANA", "CU-MEN1", "CU-MEN2"}) {
    const FileSummary* f = nullptr;
    for (const FileSummary& each : S().files)
      if (each.name == name) f = &each;
    char head[16];
    std::snprintf(head, sizeof head, "  %-9s", name);
    out += head;
    // A refusal is shown instead of every other state, even for a file that was read.
    if (f && !f->refusal.empty()) {
      out += "non importato: " + platform::Cp1252ToUtf8(f->refusal) + "\n";
      continue;
    }
    if (!f || !f->present) {
      out += "assente\n";
      continue;
    }
    if (!f->read) {
      out += "non letto\n";
      continue;
    }
    int64_t refused = 0;
    for (const auto& [reason, n] : f->reasons) refused += n;
    out += "letti " + std::to_string(f->done) + ", trasferiti " + std::to_string(f->transferred) +
           ", non trasferiti " + std::to_string(refused);
    std::string reasons;
    for (const auto& [reason, n] : f->reasons)
      reasons += (reasons.empty() ? "" : "; ") + platform::Cp1252ToUtf8(reason) + " " + std::to_string(n);
    if (!reasons.empty()) out += " (" + reasons + ")";
    // Records decided without any report line: for example, 100 done, 90 transferred and 6 not
    // transferred give 4.
    const int64_t without_line = f->done - f->transferred - refused;
    if (without_line > 0) out += ", senza riga nel report " + std::to_string(without_line);
    out += "\n";
  }
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace qorvan
