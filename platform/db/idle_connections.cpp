// Idle server connections (see the header).
#include "platform/db/idle_connections.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/db/backend.h"

namespace qorvan::platform::db {
namespace {

// ADO's pool lets a closed session go after 60 seconds.
constexpr auto kKeptFor = std::chrono::seconds(60);
// Memory stays bounded whatever the number of lookups.
constexpr size_t kMostKept = 4;

struct Idle {
  std::string key;
  std::unique_ptr<Backend> backend;
  std::chrono::steady_clock::time_point since;
};

struct Pool {
  std::mutex mu;
  std::vector<Idle> idle;
  pid_t owner = getpid();

  // A child made by fork shares the parent's sockets: closing them from the
  // child would end the parent's sessions, so the child just forgets them.
  void ForgetInherited() {
    if (owner == getpid()) return;
    for (Idle& i : idle) i.backend.release();  // NOLINT: the parent's to close
    idle.clear();
    owner = getpid();
  }
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void KeepIdleConnection(const std::string& key, std::unique_ptr<Backend> backend) {
  if (!backend || !backend->ReusableWhenClosed()) return;
  std::unique_ptr<Backend> dropped;  // closed outside the lock
  Pool& p = ThePool();
  std::lock_guard<std::mutex> lock(p.mu);
  p.ForgetInherited();
  for (Idle& i : p.idle) {
    if (i.key == key) {
      dropped = std::move(i.backend);
      i.backend = std::move(backend);
      i.since = std::chrono::steady_clock::now();
      return;
    }
  }
  if (p.idle.size() >= kMostKept) {
    dropped = std::move(p.idle.front().backend);
    p.idle.erase(p.idle.begin());
  }
  p.idle.push_back({key, std::move(backend), std::chrono::steady_clock::now()});
}

std::unique_ptr<Backend> TakeIdleConnection(const std::string& key) {
  std::unique_ptr<Backend> found;
  {
    Pool& p = ThePool();
    std::lock_guard<std::mutex> lock(p.mu);
    p.ForgetInherited();
    for (auto it = p.idle.begin(); it != p.idle.end(); ++it) {
      if (it->key != key) continue;
      const bool fresh = std::chrono::steady_clock::now() - it->since < kKeptFor;
      found = std::move(it->backend);
      p.idle.erase(it);
      if (!fresh) found.reset();
      break;
    }
  }
  if (found && !found->StillConnected()) found.reset();
  return found;
}

}  // namespace qorvan::platform::db
