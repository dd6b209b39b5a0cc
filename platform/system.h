// Process, clock and environment: the small calls the framework needs from the
// operating system.  The clock can be fixed by tests (SetClockForTesting) so
// dates and times in reports and file names are reproducible.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qorvan::platform {

struct DateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Local wall-clock time (or the fixed test time).
DateTime Now();
// Replaces the clock; an empty function restores the real one.
void SetClockForTesting(std::function<DateTime()> clock);

// Milliseconds of a monotonic clock (the tick count).
uint32_t TickCount();
// Seconds since local midnight with hundredths (the Timer function).
double SecondsSinceMidnight();

// Sleeps for `ms` milliseconds (a short pause before trying again).
void SleepMs(int ms);

uint32_t ProcessId();
bool ProcessAlive(uint32_t pid);

// Environment variable, "" when unset.
std::string GetEnv(const std::string& name);
bool HasEnv(const std::string& name);

// Host folder for temporary files, ending with '/': TMPDIR or /tmp/.
std::string TempFolder();

// One instance per workstation: an exclusive flock on
// <system root>/run/<program>.lock, held for the life of the process.  The
// holder writes its process id into the file.  `detail`: the other holder's
// process id (kHeldByAnother), or the lock file's host path and why it could
// not be made, or the folder of the system root that may not be written
// (kUnavailable).
enum class InstanceLock { kAcquired, kHeldByAnother, kUnavailable };
InstanceLock AcquireInstanceLock(const std::string& program, std::string& detail);

// Files and folders the programs create are their owner's alone (tax data,
// password hashes), unless <system root>/qorvan.ini says [Files]
// GroupAccess=1: then the owner's group may read and write them too, for
// workstations of several accounts that share a folder.  Sets the process's
// file-creation mask accordingly; returns whether group access is on.
bool ApplyFileAccessPolicy();

// Runs a program with an argument vector (never a shell).  Returns the exit
// status, or -1 when it could not be started.  With timeout_ms > 0 the child
// is killed when it runs longer and the result is -2.
int RunProcess(const std::vector<std::string>& argv, int timeout_ms = 0);
// Starts a program in the background with an argument vector; pid or -1.
int SpawnDetached(const std::vector<std::string>& argv);
// Waits up to timeout_ms (0 = just look) for a child started by SpawnDetached.
// 1 when it has ended (and is reaped; its exit status in *exit_status when
// given), 0 while it still runs, -1 when the wait fails (not our child).
int WaitProcess(int pid, int timeout_ms, int* exit_status = nullptr);
// Kills a child started by SpawnDetached and reaps it; false when it could
// not be signalled (already reaped, not our child).
bool KillProcess(int pid);

// Interactive terminal: standard input and standard error both terminals.
bool IsInteractive();
// Standard error is a terminal (a progress line is worth drawing).
bool StderrIsTerminal();
// Asks for a secret on the terminal (the prompt on standard error, the
// answer read from standard input without echo).  False when there is no
// interactive terminal or nothing could be read.
bool AskSecret(const std::string& prompt, std::string& secret);
// Tests fix the answer (true/false); nullopt restores the real test.
void SetInteractiveForTesting(std::optional<bool> interactive);

}  // namespace qorvan::platform
