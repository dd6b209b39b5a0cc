// QORVAN_: the import driver.  RunImport reads the command line, starts the
// run in user management, loads the dictionary, creates the run's areas,
// checks its arguments and input files, and transfers the four input files
// (CU-ANA, PERC-ANA, CU-MEN1, CU-MEN2) record by record into the CU archives,
// writing one transfer-report line per record it decided about.
//
// Each input record's archive changes are one store transaction: a failed
// write rolls the whole record back and the report says so, instead of
// reporting the record as transferred.
//
// Beside the driver the module holds the small field rules that the transfer
// modules (payee, cover, monthly) share: the flag and code rules and the
// copies of input fields into archive fields.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

namespace qorvan {

// ---- The run ----------------------------------------------------------------

// Outcomes of RunImport, used as the process exit status.
constexpr int kRunCompleted = 0;  // the transfer ran (the report tells record by record)
constexpr int kRunRefused = 1;    // nothing imported: no install root, start refused,
                                  // a failed check or an unusable report / input file
constexpr int kRunStopped = 3;    // the transfer stopped at an archive that could not be
                                  // written (full disk, read-only database): the report
                                  // tells what was transferred up to the failing record
constexpr int kRunWithFailures = 4;  // the transfer ran to its end, but records were refused
                                     // for an archive error ("Errore scrittura archivio")
constexpr int kRunArchivesUnavailable = 5;  // the archive database could not be opened
                                            // (server unreachable, login refused, no
                                            // database): nothing imported
constexpr int kRunFilesLeftOut = 7;  // the transfer ran, but an input file was left out whole:
                                     // the same content was already imported into the archive
                                     // ("File gia' importato" in the report)
constexpr int kRunNothingToImport = 6;  // the import folder cannot be read (missing, a file,
                                        // unreadable, on a drive that is no folder, above
                                        // its drive, too long) or the command line holds
                                        // more than six fields: nothing to import

// The driver, start to end (the process entry calls it once).  Returns
// one of the kRun* outcomes above; ends the process itself through
// EndApplication on a fatal message.  Changes nearly every process-wide value
// of the run: user record, archive number, current table, quiet flag, areas.
int RunImport();

// The program drive (drive letter and ":"), where the program folder with the
// dictionary files lies; "" until the driver sets it.
const std::string& GetProgramDrive();
// Sets the program drive text as given (the driver passes the first character
// of command-line field 1 followed by ":").
void SetProgramDriveText(const std::string& drive);

// Path of the transfer report of the last run ("" before one was opened).
const std::string& GetReportPath();

// ---- Value rules ----------------------------------------------------------------

// "X" when the text is "X" in either case, otherwise "".
std::string NormalizeFlagX(const std::string& text);

// "" when the text is blank; otherwise the last `length` characters of
// `length` zeros followed by the text without surrounding blanks ("7", 3 ->
// "007"; "12345", 3 -> "345").  A length below 1 gives "".
std::string PadNumericCode(const std::string& text, int length);

// The text without its leading blanks, padded with blanks or cut to `length`
// (the tax-code part of a taxpayer key).
std::string LeftAlignedKeyPart(const std::string& text, size_t length);

// The display name of a payee: subject type not 0, the first 40 characters of
// the name; subject type 0, the name without trailing blanks, a blank and the
// given name, cut to 40.
std::string PayeeDisplayName(int subject_type, const std::string& name, const std::string& given_name);

// ---- Field copies of the transfer modules -------------------------------------
// Offsets are 2 x (character - 1), lengths in characters.  A table without
// an area (message 90042 already shown) reads as "" and is not written.

// The field of a layout area (upper case: the run sets the areas' option).
std::string InputText(int16_t layout, int16_t offset, int16_t length);
// The same with the letters' case kept: the area's upper-case option is off
// for this read only.
std::string InputTextKeepCase(int16_t layout, int16_t offset, int16_t length);
// The 17-character taxpayer key of a layout area: the tax code at offset 6
// left-aligned in 16, then the key suffix at offset 38.
std::string AreaTaxpayerKey(int16_t layout);
// Text field of an archive area (blank-padded, marks the area changed only
// when the field changes).
void PutText(int16_t table, int16_t offset, int16_t length, std::string value);
// Digits field: numeric text, so with the run's NoWriteZero option a value
// whose numeric value is 0 is stored as blanks.
void PutDigits(int16_t table, int16_t offset, int16_t length, std::string value);
// ClearValue, ResetBtrRecIdx and ResetAreaUpd of the table's area.
void ClearArea(int16_t table);
// Declares the form's tables for the next load or write: ColTabDb emptied,
// then the three-digit table numbers in order (the first is the main table).
void DeclareFormTables(std::initializer_list<const char*> tables);

}  // namespace qorvan
