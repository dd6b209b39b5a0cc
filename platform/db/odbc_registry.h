// The project's own ODBC driver registry.  unixODBC finds drivers by name in
// odbcinst.ini; the system's connection strings name "PostgreSQL Unicode",
// "MySQL ODBC 5.3 Unicode Driver" and (after translation) "FreeTDS", so the
// project keeps its own odbcinst.ini in <system root>/odbc/ with those names
// (the MariaDB driver registered twice, under its own name and the MySQL
// alias) and points ODBCSYSINI at that folder.  psqlODBC is registered with
// CommLog=0 and Debug=0 so it writes no log files (its logs would hold the
// connection string, password included), and unixODBC tracing stays off.
#pragma once
#include <string>

namespace qorvan::platform::db {

// Host folder of the registry: <system root>/odbc.
std::string OdbcRegistryFolder();

// The text of odbcinst.ini for the drivers installed on this machine (looked
// for in the usual unixODBC driver folders); only drivers found are listed.
std::string OdbcDriverRegistryText();

// Writes <system root>/odbc/odbcinst.ini (atomically).  Returns false when no
// driver was found or the file could not be written.  Called by the installer.
bool WriteOdbcDriverRegistry();

// Done once per process before the first ODBC call: when ODBCSYSINI is unset,
// sets it to the registry folder of the current system root, writing the
// registry there first when it is missing.  A ODBCSYSINI already set (by the
// administrator) is left alone.
void PrepareOdbcEnvironment();

}  // namespace qorvan::platform::db
