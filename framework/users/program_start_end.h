// Lib_UTIWIN2 (start and end of the process): the conditions a run needs
// before anything else (one instance per workstation, a default printer) and
// the immediate end after a fatal message, which releases what the run holds.
#pragma once
#include <functional>

namespace qorvan {

// First action of the process.  Ends the process at once, without a
// message, when another instance of the program runs on this workstation
// (system root); ends it after the message "Non esiste nessuna Stampante
// Predefinita nel Sistema" when there is no default printer.  Takes the
// one-instance lock for the life of the process.
void CheckStartConditions();

// Ends the process after releasing the run: deregisters it from user
// management, releases the record areas, the record store's temporary tables,
// position blocks and the store itself, and the operation locks held; each
// step ignores its own errors.  Runs once: a second call (from a message
// shown while ending) returns at once.  Exit status kExitEndApplication.
void EndApplication();

// Installs EndApplication as the end-of-application routine of the
// foundation (what a fatal message runs).  Called by the process entry.
void InstallUserManagementHooks();

// Tests replace the process end (the exit status is passed); an empty
// function restores the real one.  ResetEndApplicationForTesting clears the
// once-only flag.
void SetProcessExitForTesting(std::function<void(int)> exit_process);
void ResetEndApplicationForTesting();

}  // namespace qorvan
