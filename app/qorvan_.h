// QORVAN_: the import driver.  (Foundation part: the program drive of the run
// and the two value rules the transfer modules apply to the fields they copy.)
#pragma once
#include <string>

namespace qorvan {

// The program drive (drive letter and ":"), where the program folder with the
// dictionary files lies; "" until the driver sets it.
const std::string& GetProgramDrive();
// Sets the program drive text as given (the driver passes the first character
// of command-line field 1 followed by ":").
void SetProgramDriveText(const std::string& drive);

// "X" when the text is "X" in either case, otherwise "".
std::string NormalizeFlagX(const std::string& text);

// "" when the text is blank; otherwise the last `length` characters of
// `length` zeros followed by the text without surrounding blanks ("7", 3 ->
// "007"; "12345", 3 -> "345").  A length below 1 gives "".
std::string PadNumericCode(const std::string& text, int length);

}  // namespace qorvan
