// The other process of the lock and crash tests: when this test program is
// started with QV_RS_CHILD="action|PartialNameDB|argument|system root", it
// plays that part before any test runs and never returns to them.
//   lock|P|CODE|R     reads record CODE of file 1 with a lock (405), writes
//                     R/lock.ready with the status, then waits; when
//                     R/release appears it unlocks everything (27, key -2)
//                     and writes R/released.
//   txcrash|P|CODE|R  begins a transaction, inserts record CODE into file 1,
//                     writes R/txcrash.ready, then waits to be killed.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/recordstore/record_store.h"
#include "platform/system.h"
#include "store_fixture.h"

namespace qorvan::platform::testing {
namespace {

void Note(const std::string& path, const std::string& text) {
  std::ofstream(path + ".tmp") << text;
  rename((path + ".tmp").c_str(), path.c_str());
}

int RunChild(const std::string& spec) {
  std::string part[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t bar = i < 3 ? spec.find('|', at) : std::string::npos;
    part[i] = spec.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    at = bar == std::string::npos ? spec.size() : bar + 1;
  }
  const std::string& action = part[0];
  const std::string& root = part[3];
  auto s = CreateRecordStore();
  s->SetPartialNameDB(part[1]);
  s->SetSys_NumArc("001");
  s->SetSys_UserNumber(2);
  s->SetSys_ProcessId(static_cast<int32_t>(ProcessId()));
  s->SetPathProgramma(TestProgramFolder());
  if (s->Initialize(TestRoot(), "CER", "QVD") != 0) {
    Note(root + "/" + action + ".ready", "init " + s->TextERRORSQL());
    return 1;
  }
  std::string blk(128, ' ');
  s->MyBtrCall_OpenExt(kFileArc, 0, blk);
  std::string data(256, '\0'), key = part[2];
  int32_t len = 256;
  int16_t st = 0;
  if (action == "lock") {
    st = s->Dispatch(405, blk, data, len, key, 4, 0);
  } else if (action == "txcrash") {
    s->Dispatch(19, blk, data, len, key, 4, 0);
    data = Record(part[2], "CRASH");
    len = static_cast<int32_t>(data.size());
    st = s->Dispatch(2, blk, data, len, key, 4, 0);
  }
  Note(root + "/" + action + ".ready", std::to_string(st));
  bool released = false;
  for (int i = 0; i < 1200; ++i) {  // at most a minute, then give up
    if (!released && access((root + "/release").c_str(), F_OK) == 0) {
      std::string d, k;
      int32_t l = 0;
      s->Dispatch(27, blk, d, l, k, 0, -2);
      Note(root + "/released", "0");
      released = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Runs before the tests are even registered in full; a child never reaches them.
const int kChild = [] {
  const char* spec = std::getenv("QV_RS_CHILD");
  if (spec && *spec) _exit(RunChild(spec));
  return 0;
}();

}  // namespace
}  // namespace qorvan::platform::testing
