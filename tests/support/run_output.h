// What a run of qorvan writes on standard error besides its summary: the
// summary ("Riepilogo dell'importazione ..." and its indented lines per input
// file) is written by every run that reached the transfer, so tests that want
// a quiet run look at the rest.
#pragma once
#include <sstream>
#include <string>

namespace qorvan::testing {

inline std::string StderrBesideSummary(const std::string& err) {
  std::istringstream in(err);
  std::string line, rest;
  bool in_summary = false;
  while (std::getline(in, line)) {
    if (line.rfind("Riepilogo dell'importazione", 0) == 0) {
      in_summary = true;
      continue;
    }
    if (in_summary && line.rfind("  ", 0) == 0) continue;
    in_summary = false;
    rest += line + "\n";
  }
  return rest;
}

// The summary's line of one input file ("letti 4, trasferiti 4, ..."), ""
// when there is none.
inline std::string SummaryLineOf(const std::string& err, const std::string& file) {
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("  " + file + " ", 0) == 0) {
      const size_t text = line.find_first_not_of(' ', 2 + file.size());
      return text == std::string::npos ? "" : line.substr(text);
    }
  }
  return "";
}

}  // namespace qorvan::testing
