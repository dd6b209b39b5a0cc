// Field access on a record area, the path every input field and every
// transferred value takes: a text read, an unchanged text write (compare
// only), a packed read and the cached area lookup by table number.  Prints
// nanoseconds per operation and the floor each is held to.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "framework/records/area_registry.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"

namespace {

template <typename F>
double NanosPerOp(long n, F&& op) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) op(i);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(n);
}

void Report(const char* what, double ns, double floor_ns) {
  std::printf("%-34s %8.1f ns/op   (floor %6.0f ns/op) %s\n", what, ns, floor_ns, ns <= floor_ns ? "ok" : "SLOW");
}

}  // namespace

int main() {
  using namespace qorvan;
  constexpr int16_t kLen = 700;
  constexpr long kOps = 5'000'000;
  auto memory = std::make_unique<char[]>(2 * kLen);
  auto owned = std::make_unique<ClsRs>();
  ClsRs* area = owned.get();
  area->Init(memory.get(), kLen, 803, 40, 0);
  area->SetUcaseString(true);
  area->SetNoWriteZero(true);
  area->SetValue(std::string(kLen, 'a'));
  RegisterArea(803, std::move(owned), std::move(memory));
  FindArea(1, 803, 0);

  size_t sink = 0;
  Report("CampoString read (16 chars)", NanosPerOp(kOps, [&](long i) {
           sink += area->CampoString(static_cast<int16_t>(2 * (i % 600)), 16)[0];
         }), 100);
  std::string same(16, 'a');
  Report("LetCampoString unchanged (16)", NanosPerOp(kOps, [&](long) {
           std::string v = same;
           area->LetCampoString(100, 16, false, v);
         }), 100);
  Report("CampoLong read", NanosPerOp(kOps, [&](long i) { sink += area->CampoLong(static_cast<int16_t>(2 * (i % 600))); }),
         20);
  Report("GetArea cached + CampoInteger", NanosPerOp(kOps, [&](long) { sink += GetArea(803)->CampoInteger(40); }), 30);
  std::printf("(checksum %zu)\n", sink);
  ClearAreas();
  return 0;
}
