// QORVAN_ (transfer report): the transfer report: a fixed header, then one line per input record that the
// driver decided about (transferred, or why not).  Windows-1252 text, CR LF
// line ends; every line is 97 characters except the first header line (96).
// The file itself is a platform::File opened for output by the driver.
#pragma once
#include <string>

#include "platform/fs.h"

namespace qorvan {

// Status codes of a report line.
constexpr int kReportHeader = 0;
constexpr int kReportTransferred = 1;
constexpr int kReportPayeeArchiveFull = 2;
constexpr int kReportLockedByOther = 3;
constexpr int kReportPeriodMissing = 4;
constexpr int kReportNoDeclaration = 5;
constexpr int kReportFileWithExtension = 6;
// Reasons beyond the original six, written as codes 2 to 5 are:
constexpr int kReportDeclarationArchiveFull = 7;  // every declaration code up to 9999 taken
constexpr int kReportTaxCodeTooLong = 8;          // a subject's tax code longer than its field

// The reason a line of code 2 to 8 gives ("Altro utente attivo" ...); ""
// for any other code.
const char* ReportReasonText(int code);

// Writes the header (code 0: six lines, dated by platform::Now) or the line of
// codes 1 to 8; any other code writes nothing.  `number` is the archive number
// shown for code 1 (five digits when `label` is "P ", else four); `label` is
// the two-character file label ("A ", "P ", "M1", "M2", or two blanks).
// Side effect: for codes 1 to 5, 7 and 8 `key` becomes the 23-character key column
// (leading blanks removed, padded or cut).  Returns false when the write
// failed, true otherwise.
bool WriteReportLine(platform::File& report, double number, int code, const std::string& label, std::string& key);

// The line of a record whose archive writes failed, so that it is not reported
// as transferred: "| ---- |" + key column + "|" + label + two blanks + "|" +
// "Errore scrittura archivio (stato N)" padded to 59 + "|".  Returns false
// when the write failed.
bool WriteReportFailureLine(platform::File& report, const std::string& label, const std::string& key, int status);

// The line of an input file left out as a whole (already imported into the
// archive): "| ---- |" + the file's name in the key column + "|" + label +
// two blanks + "|" + `reason` padded or cut to 59 + "|".  False when the
// write failed.
bool WriteReportFileLeftOutLine(platform::File& report, const std::string& label, const std::string& file_name,
                                const std::string& reason);

}  // namespace qorvan
