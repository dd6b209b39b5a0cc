/*
 * Keeps one process-wide set of vector tables. LoadVectorTables reads the VET_ bytes into one
 * string and the ILI_ pairs into an index addressed by table number. GetFieldDescriptor decodes
 * one 8-byte descriptor of the current table into shared cells, and CurrentFieldDescriptor hands
 * those cells out; GetNumFields reads counts from the index. Before any load the index is all zero
 * and the vector empty, so lookups give zero cells and zero counts. ResetVectorTables brings back
 * that state.
 */
#include "framework/dictionary/field_vectors.h"

#include <vector>

#include "framework/util/run_context.h"
#include "framework/util/numbered_messages.h"
#include "framework/util/run_folders.h"
#include "platform/coding.h"
#include "platform/fs.h"
#include "platform/msgbox.h"

namespace qorvan {
namespace {

constexpr int kTables = 999;
constexpr size_t kDescriptorSize = 8;

struct IndexEntry {
  int32_t first = 0;
  int32_t count = 0;
};

struct VectorTables {
  bool loaded = false;
  std::string vector;                            // the concatenated VET_ bytes
  // Sized kTables + 1 so a table number indexes the vector directly; entry 0 is never filled.
  std::vector<IndexEntry> index = std::vector<IndexEntry>(kTables + 1);  // by table number
  FieldDescriptor cells;
};

VectorTables& V() {
  static VectorTables v;
  return v;
}

// Returns false so a caller can write "return Fail(...)", after the message box and the end hook
// have run.
bool Fail(const std::string& text) {
  platform::ShowMessageBox(text, platform::kMbIconError);
  RunEndApplicationHook();
  return false;
}

// The whole file, or false when it is missing or empty.
bool ReadTableFile(const std::string& path, std::string& bytes) {
  // The size check turns away a missing or empty file before any read is tried.
  return platform::FileSize(path) > 0 && platform::ReadWholeFile(path, bytes) && !bytes.empty();
}

}  // namespace

bool LoadVectorTables(const std::string& code, const std::string& drive) {
  VectorTables& v = V();
  const std::string folder = drive.empty() ? std::string() : drive + ProgramFolder() + "\\";
  const std::string vet_path = folder + "VET_" + code + ".TAB";
  const std::string ili_path = folder + "ILI_" + code + ".TAB";

  std::string vet;
  if (!ReadTableFile(vet_path, vet)) return Fail("File " + vet_path + " non trovato");
  // The vector's byte size before this append, or 0 on the first load.
  const size_t offset = v.loaded ? v.vector.size() : 0;
  if (v.loaded) v.vector += vet;
  else v.vector = std::move(vet);

  std::string ili;
  if (!ReadTableFile(ili_path, ili)) return Fail("File " + ili_path + " non trovato");
  // Each index pair takes 8 bytes, first at +0 and count at +4; a trailing piece under 8 bytes is
  // ignored. For example, a 20-byte file gives 2 pairs, for tables 1 and 2.
  const size_t pairs = std::min(ili.size() / 8, static_cast<size_t>(kTables));
  if (!v.loaded) {
    v.index.assign(kTables + 1, IndexEntry{});
    for (size_t i = 0; i < pairs; ++i)
      v.index[i + 1] = IndexEntry{platform::LoadI32(ili.data() + 8 * i), platform::LoadI32(ili.data() + 8 * i + 4)};
  } else {
    for (size_t i = 0; i < pairs; ++i) {
      const int32_t first = platform::LoadI32(ili.data() + 8 * i);
      // A first of 0 means this set does not describe the table, so the earlier entry stays.
      if (first == 0) continue;
      IndexEntry& e = v.index[i + 1];
      if (e.first != 0)
        return Fail("Errore caricamento del file " + ili_path + " Tabella n. " + std::to_string(i + 1));
      // Shifts by the descriptors already loaded: an earlier vector of 800 bytes holds 100
      // descriptors, so a new first of 3 becomes 103.
      e.first = first + static_cast<int32_t>(offset / kDescriptorSize);
      e.count = platform::LoadI32(ili.data() + 8 * i + 4);
    }
  }
  v.loaded = true;
  return true;
}

void GetFieldDescriptor(int d) {
  VectorTables& v = V();
  const int t = GetCurrentTable();
  v.cells = FieldDescriptor{};
  if (t < 1 || t > kTables) return;
  // Computed in 64 bits so that a large first plus d cannot overflow int. With first 103 and d 2
  // it gives (103 + 2 - 1) x 8 = 832.
  const int64_t start = (static_cast<int64_t>(v.index[static_cast<size_t>(t)].first) + d - 1) *
                        static_cast<int64_t>(kDescriptorSize);
  // A start outside the vector keeps the all-zero cells set just above.
  if (start < 0 || start + static_cast<int64_t>(kDescriptorSize) > static_cast<int64_t>(v.vector.size())) return;
  const char* p = v.vector.data() + start;
  v.cells.unused = static_cast<unsigned char>(p[0]);
  v.cells.number = platform::LoadI16(p + 1);
  v.cells.type = static_cast<unsigned char>(p[3]);
  v.cells.length = static_cast<unsigned char>(p[4]);
  v.cells.decimals = static_cast<unsigned char>(p[5]);
  v.cells.position = platform::LoadI16(p + 6);
}

const FieldDescriptor& CurrentFieldDescriptor() { return V().cells; }

int GetNumFields(int t) {
  if (t < 1 || t > kTables) return 0;
  return V().index[static_cast<size_t>(t)].count;
}

bool VectorTablesLoaded() { return V().loaded; }

void ResetVectorTables() { V() = VectorTables{}; }

}  // namespace qorvan
