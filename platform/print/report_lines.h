// Print component: a text report taken apart into its lines.  A line ends at
// LF, a CR before the LF is dropped, and the line end of the last line adds no
// empty line.  The same rule serves a text held in memory and a report file
// read in blocks, so a report of any length is read with memory that does not
// grow with it.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qorvan::platform {

// Receives one line at a time; the view is valid only during the call.
using ReportLineVisitor = std::function<void(std::string_view line)>;

std::vector<std::string> SplitReportLines(const std::string& text);

// Calls `visitor` for every line of the file at `path` (Windows or host path).
// False with a description in `error` when the file cannot be opened or read;
// the lines before a read error have been handed over already.
bool ForEachReportLine(const std::string& path, const ReportLineVisitor& visitor, std::string& error);

}  // namespace qorvan::platform
