// QORVAN_ (import journal): the run's entry in the journal of the archive
// database, the SHA-256 of each input file, and the guard against importing
// the same file into the same archive twice.  The record store journals each
// record write of the run in the record's own transaction; this module tells
// it which run and which declaration the writes belong to.
//
// The guard is on unless <system root>/qorvan.ini says [Import]
// RefuseSameFiles=0 (an office that imports the same file on purpose).
#pragma once
#include <cstdint>
#include <string>

namespace qorvan::platform {
class File;
}

namespace qorvan {

// Opens the run's entry (archive of the run, this workstation, the user).
// False, after a message with the database's words, when the journal cannot
// be written: then nothing is imported, since it could not be undone.
bool RunJournalOpen();
// Whether the file at `path` (named `name`, label `label` in the report) is
// to be imported: its hash is taken and recorded as a file of the run; one
// already read to its end into this archive by an earlier run (not undone)
// is left out - in a start with login when the operator does not answer Yes
// to the question, in an automatic start always - with a report line saying
// so.  Sets the run's "left out" flag.  True when the file is to be read.
bool RunJournalFileAdmitted(platform::File& report, const std::string& path, const std::string& name,
                            const char* label, bool automatic);
// The file admitted last ended: how many records it read and transferred,
// and whether it was read to its end.
void RunJournalFileFinished(int64_t records, int64_t transferred, bool complete);
// The declaration ("" for none) that the next record writes belong to.
void RunJournalUnit(const std::string& declaration_code);
// Ends the run's entry with the run's outcome (exit status) and stops
// journaling.  Safe without an open run.
void RunJournalClose(int outcome);
// True when a file of this run was left out as already imported.
bool RunJournalLeftOutFiles();
// Forgets the run (tests run several imports in one process).
void ResetRunJournal();

}  // namespace qorvan
