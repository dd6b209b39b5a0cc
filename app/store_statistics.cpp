// Store statistics (see the header).
#include "app/store_statistics.h"

#include "framework/archive/archive_files.h"
#include "platform/fs.h"
#include "platform/recordstore/record_store.h"
#include "platform/system.h"

namespace qorvan {
namespace {

int64_t RoundTripsSoFar() {
  const platform::RecordStore* store = GetRecordStore();
  return store ? store->ServerRoundTrips() : 0;
}

// The store's round-trip count when the current file started. A finish with no matching start
// measures from 0 or from the previous file's start.
int64_t& FileStart() {
  static int64_t start = 0;
  return start;
}

}  // namespace

void StoreStatisticsFileStarted() { FileStart() = RoundTripsSoFar(); }

void StoreStatisticsFileFinished(const std::string& file, int64_t records) {
  const std::string path = platform::GetEnv("QORVAN_STORE_STATS");
  // Without QORVAN_STORE_STATS nothing is written, although the start count is still taken for
  // every file.
  if (path.empty()) return;
  platform::AppendToFile(path, file + " " + std::to_string(records) + " " +
                                     std::to_string(RoundTripsSoFar() - FileStart()) + "\n");
}

}  // namespace qorvan
