// Lib_PROFILE: the activity log, an optional CSV file of timed sections of the
// framework.  It is switched on for a run by the marker file
// ArchiveDrive + "\MERA-STD\AttivaLog.txt" at program start; lines go to
// ArchiveDrive + "\MERA-STD\LOG\" + program key + "\Log" + user number (three
// digits) + " " + user name + " " + start time + ".csv".  Nothing here ever
// stops the run: every failure leaves the log silent.
#pragma once
#include <string>

namespace qorvan {

// Called by the program start once the user record and the program object
// are known.  Turns the log on when the marker file exists, creates the log
// folder and fixes the file name from the user number, user name and the
// current time.  Changes only the log state.
void StartActivityLog();

// Bracket a timed section.  Both do nothing while the log is off or `skip`
// is true.  A section's line is kept until the outermost section ends, then
// every kept line is appended to the file.  A section whose `suppress` flag
// is true (or that lies inside one) writes no line.
void LogEnter(bool suppress, bool skip);
void LogExit(const std::string& section_name, bool suppress, bool skip);

// True while the log is on (after StartActivityLog found the marker).
bool ActivityLogEnabled();
// Windows path of the log file ("" while the log is off).
const std::string& ActivityLogPath();
// Turns the log off and forgets its state.  For tests.
void ResetActivityLogForTesting();

}  // namespace qorvan
