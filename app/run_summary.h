// QORVAN_ (run summary): what the operator reads at the end of a run on
// standard error, beside the transfer report: per input file the records
// read, transferred and not transferred by reason (or why the file was not
// read at all), and the time the transfer took.  While a file is read on a
// terminal, one progress line shows the file, the records done of the total,
// the records per second and the time left; nothing is drawn when standard
// error is not a terminal.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// Starts a run's summary: every file absent, the clock at zero.
void SummaryBegin(const std::string& archive);
// The file is there to be read (before the transfer begins).
void SummaryFilePresent(const std::string& file);
// The file could not be used (the reason, with its paths); nothing is read.
void SummaryFileRefused(const std::string& file, const std::string& reason);
// The transfer of a file begins: `total` records expected (from its length).
void SummaryFileStarted(const std::string& file, int64_t total);
// One record of the current file has been read and decided about.
void SummaryRecordDone();
// A report line of the current file: transferred, or not with this reason.
void SummaryTransferred();
void SummaryNotTransferred(const std::string& reason);
// The current file has been read to its end.
void SummaryFileFinished();
// The summary on standard error (the progress line cleared first).  `stopped`:
// the transfer was stopped part way.
void SummaryPrint(bool stopped);

}  // namespace qorvan
