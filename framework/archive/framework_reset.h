// The one reset of the framework's process-wide state, for tests: every
// layer's state back to its start, lowest layer last.
#pragma once

namespace qorvan {

// Disposes of the record store and the run's database-access object, forgets
// the server configuration read, every hook, the dictionary and the field
// vectors, the record areas, the position blocks, the messages, the run
// context (current table, quiet flag, user record), the current buffer, the
// form properties, the program objects, the program drive, the archive
// number, the run folders, user management, the activity log and the
// end-of-application guard.  The layers' own defaults stay: nothing is
// installed (a test installs the hooks it needs afterwards).
void ResetFrameworkForTesting();

}  // namespace qorvan
