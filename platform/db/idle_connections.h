// Closed server connections kept for reuse, as ADO keeps a closed session in
// its pool: a short-lived access object (a reference lookup for every input
// record) then costs a statement instead of a login.
#pragma once
#include <memory>
#include <string>

namespace qorvan::platform::db {

class Backend;

// Keeps `backend`, opened with `key` (its connection string), for the next
// Take with the same key: one connection per key, a few keys at most, each
// for a minute.  A connection not fit for reuse is closed at once.
void KeepIdleConnection(const std::string& key, std::unique_ptr<Backend> backend);

// The connection kept for `key` when it is still alive, else null.
std::unique_ptr<Backend> TakeIdleConnection(const std::string& key);

}  // namespace qorvan::platform::db
