// qorvan-admin dump: the records of one table of one archive, in key-1 order,
// as JSON lines or CSV (admin_dump_format.h), read through the same record
// store as the import (embedded SQLite or PostgreSQL, as ServerConfig.ini of
// the installation says).
//
// A dump only reads.  The store is opened in its never-create mode and the
// file read-only, and nothing of the import's start is run (its run folders,
// the archive folder, the database and the tables would be made): an archive
// that was never imported into, or a database that is not there, is an error
// that says so, and the system root is left as it was.
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/run_areas.h"
#include "framework/archive/archive_files.h"
#include "framework/dictionary/descriptors.h"
#include "framework/dictionary/field_vectors.h"
#include "framework/records/area_operations.h"
#include "framework/records/area_registry.h"
#include "framework/records/record_area.h"
#include "framework/users/user_management.h"
#include "framework/util/number_formats.h"
#include "framework/util/run_context.h"
#include "framework/util/run_folders.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/recordstore/record_store.h"
#include "platform/recordstore/store_dictionary.h"
#include "platform/server_config.h"
#include "platform/system.h"
#include "tools/admin/admin_command.h"
#include "tools/admin/admin_dump_format.h"
#include "tools/admin/admin_installation.h"
#include "tools/admin/admin_store.h"

namespace qorvan::admin {
namespace {

constexpr const char* kDictionaryCode = "CER";
constexpr const char* kProcedureCode = "QVD";
constexpr int16_t kOpenReadOnly = -2;

// `text` is UTF-8.
int Fail(const std::string& text) {
  std::fprintf(stderr, "qorvan-admin dump: %s\n", text.c_str());
  return kExitFailed;
}

std::string Utf8(const std::string& cp1252) { return platform::Cp1252ToUtf8(cp1252); }

// 1 to 999 as given ("1", "001"); 0 for anything else.
int ThreeDigitNumber(const std::string& text) {
  if (text.empty() || text.size() > 3) return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string ThreeDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

// The record position as a number: its four characters are little-endian bytes.
long long PositionNumber(const std::string& block) {
  const std::string position = block.size() >= 4 ? block.substr(block.size() - 4) : std::string();
  long long n = 0;
  for (size_t i = position.size(); i > 0; --i) n = (n << 8) | static_cast<unsigned char>(position[i - 1]);
  return n;
}

// One field of the table's field vector.
struct DumpColumn {
  FieldDescriptor field;
  std::string key;  // its number, or its name from the field-code dictionary
};

// The fields of the table, keyed by number, or by the names that the
// field-code dictionary gives them (a field without a name of its own
// keeps its number).
std::vector<DumpColumn> Columns(int16_t table, const platform::StoreDictionary* names) {
  std::vector<DumpColumn> columns;
  std::set<std::string> used;
  for (int d = 1; d <= GetNumFields(table); ++d) {
    SetCurrentTable(table);
    GetFieldDescriptor(d);
    const FieldDescriptor& f = CurrentFieldDescriptor();
    if (f.number <= 0 || f.length <= 0) continue;
    std::string key = std::to_string(f.number);
    if (names) {
      const platform::StoreField* named = names->FieldByCode("T" + ThreeDigits(table) + "." + ThreeDigits(f.number));
      if (named && !named->info.NomeCampo.empty() && used.insert(named->info.NomeCampo).second)
        key = Utf8(named->info.NomeCampo);
    }
    columns.push_back({f, key});
  }
  return columns;
}

DumpValue Number(double v) {
  if (!std::isfinite(v)) return {DumpValue::Kind::kNull, ""};
  return {DumpValue::Kind::kNumber, NumberText(v)};
}

// Text of a field, NULs (never written into a field, but left by other
// programs in unused bytes) shown as blanks.
DumpValue Text(std::string cp1252) {
  for (char& c : cp1252)
    if (c == '\0') c = ' ';
  return {DumpValue::Kind::kText, Utf8(cp1252)};
}

std::vector<DumpValue> Values(const ClsRs& area, const std::vector<DumpColumn>& columns) {
  std::vector<DumpValue> values;
  for (const DumpColumn& c : columns) {
    const FieldDescriptor& f = c.field;
    switch (NormFieldType(f.type)) {
      case 6: values.push_back(Number(area.CampoInteger(f.position))); break;
      case 7: values.push_back(Number(area.CampoSingle(f.position, f.decimals))); break;
      case 8:
      case 28: values.push_back(Number(area.CampoDouble(f.position, f.decimals, true))); break;
      case 9: values.push_back(Number(area.CampoLong(f.position))); break;
      case 11: values.push_back(Text(area.CampoDate(f.position, f.length))); break;
      case 12: values.push_back(Text(area.CampoMemo(f.position, f.length))); break;
      default: values.push_back(Text(area.CampoString(f.position, f.length))); break;
    }
  }
  return values;
}

// The record area of `table`: the run's own, or one made for a table outside them.
const ClsRs* AreaOf(int16_t table) {
  CreateRunAreas();
  if (!FindArea(1, table, 0)) {
    const int16_t len = NRTABLEN(table);
    auto memory = std::make_unique<char[]>(2 * static_cast<size_t>(len > 0 ? len : 1));
    auto area = std::make_unique<ClsRs>();
    area->Init(memory.get(), len, table, static_cast<int16_t>(GetNumFields(table)), 0);
    RegisterArea(table, std::move(area), std::move(memory));
  }
  return FindArea(1, table, 0);
}

struct DumpRequest {
  std::string archive;  // "001"
  int16_t table = 0;
  std::string table_key;  // "004"
  bool names = false;
  bool csv = false;
};

// Reads every record of the file of the request's table through `store`
// (opened) and writes it.  The exit status.
int WriteRecords(platform::RecordStore& store, const DumpRequest& r, const std::vector<DumpColumn>& columns) {
  std::vector<std::string> keys;
  for (const DumpColumn& c : columns) keys.push_back(c.key);
  if (r.csv) std::fputs(CsvHeaderLine(keys).c_str(), stdout);

  const int file = NRTABIDX(r.table);
  std::string block;
  store.SetILIN(r.table);
  int16_t status = store.MyBtrCall_OpenExt(static_cast<int16_t>(file), kOpenReadOnly, block);
  // A file never written in these archives holds no record.
  if (status == platform::kRsFileNotFound) return kExitOk;
  if (status != platform::kRsOk)
    return Fail("table " + r.table_key + " cannot be opened (status " + std::to_string(status) +
                "): " + Utf8(store.TextERRORSQL()));
  const int32_t record_length = GetFileRecLen(file);
  const int key_index = FindDesKeyOf(file, 1);
  const int16_t key_length = key_index > 0 ? static_cast<int16_t>(DesKeyAt(key_index).keylen) : 0;
  const ClsRs* area = AreaOf(r.table);
  std::string key(static_cast<size_t>(key_length), ' ');
  int16_t op = platform::kOpGetFirst;
  for (;;) {
    std::string data(static_cast<size_t>(record_length > 0 ? record_length : 0), '\0');
    int32_t length = record_length;
    store.SetILIN(r.table);
    status = store.Dispatch(op, block, data, length, key, key_length, 0);
    if (status != platform::kRsOk) break;
    if (length >= 0 && static_cast<size_t>(length) < data.size()) data.resize(static_cast<size_t>(length));
    SetValueFixed(r.table, data, NRTABLEN(r.table));
    const std::vector<DumpValue> values = Values(*area, columns);
    const long long position = PositionNumber(block);
    std::fputs((r.csv ? CsvRecordLine(position, values)
                      : JsonRecordLine(r.table_key, position, GetValue(r.table), keys, values))
                   .c_str(),
               stdout);
    op = platform::kOpGetNext;
  }
  if (status != platform::kRsEndOfFile)
    return Fail("the read of table " + r.table_key + " ended with status " + std::to_string(status) + ": " +
                Utf8(store.TextERRORSQL()));
  return kExitOk;
}

int Dump(const ParsedOptions& o) {
  DumpRequest r;
  const int archive = ThreeDigitNumber(o.Get("archive"));
  const int table = ThreeDigitNumber(o.Get("table"));
  if (archive < 1) return Fail("--archive NNN (1 to 999) is required");
  if (table < 1) return Fail("--table TTT (1 to 999) is required");
  const std::string format = o.Get("format", "json");
  if (format != "json" && format != "csv") return Fail("--format takes json or csv");
  r.archive = ThreeDigits(archive);
  r.table = static_cast<int16_t>(table);
  r.table_key = ThreeDigits(table);
  r.names = o.Has("names");
  r.csv = format == "csv";

  Installation installation;
  std::string error;
  if (!FindInstallation(o, installation, error)) return Fail(Utf8(error));
  SetArchiveDrive(installation.archive_drive);
  SetRunFolders(installation.root);
  SetPathProgramma(installation.program_drive);
  const std::string program_folder = installation.program_drive + ProgramFolder();
  if (!platform::PathExists(program_folder + "\\FIL_CER.XML"))
    return Fail("no program folder with its dictionary at " + Utf8(program_folder) + " (give --program-drive)");
  const std::string archive_folder = ArchiveFolderOf(r.archive);
  if (!platform::IsDirectory(archive_folder))
    return Fail("archive " + r.archive + " does not exist on " + installation.archive_drive + " (no folder " +
                Utf8(archive_folder) + ": nothing was ever imported into it)");

  if (!LoadVectorTables(kDictionaryCode, installation.program_drive) ||
      !LoadVectorTables(kProcedureCode, installation.program_drive) ||
      !LoadDictionary(kDictionaryCode, installation.program_drive) ||
      !LoadDictionary(kProcedureCode, installation.program_drive))
    return Fail("the dictionary could not be loaded");
  // Asked beyond the table tree, the dictionary would show a message (and log it).
  if (r.table > TreeCount() || NRTABIDX(r.table) <= 0)
    return Fail("table " + r.table_key + " is not in the dictionary");
  std::unique_ptr<platform::StoreDictionary> names;
  if (r.names) {
    names = std::make_unique<platform::StoreDictionary>();
    if (!names->LoadFields(program_folder + "\\CODCAMPIQVD.XML", error))
      return Fail("the field names could not be read: " + Utf8(error));
  }
  const std::vector<DumpColumn> columns = Columns(r.table, names.get());

  std::unique_ptr<platform::RecordStore> store = OpenArchiveStore(installation, r.archive, true, error);
  if (!store) return Fail(error);
  const int status = WriteRecords(*store, r, columns);
  std::fflush(stdout);
  store->Dispose();
  return status;
}

const AdminCommand kDump(
    {"dump",
     "print the records of one table of one archive (JSON lines or CSV)",
     "",
     0,
     0,
     {ValueOption("archive", "NNN", "the archive number, 1 to 999 (needed)"),
      ValueOption("table", "TTT", "the table number, 1 to 999 (needed)"),
      FlagOption("names", "key the fields by their names in CODCAMPIQVD.XML, not by number"),
      ValueOption("format", "FORMAT", "json (one JSON object a line, the default) or csv"),
      ArchiveDriveOption(),
      ProgramDriveOption(),
      AliasOption("drive", "D", "archive-drive")},
     "Records come in key-1 order.  JSON lines:\n"
     "  {\"table\":\"004\",\"pos\":12,\"image\":\"...\",\"fields\":{\"1\":\"I\",...}}\n"
     "\"image\" is the record image with each byte written as the Unicode code point of\n"
     "the same number (character i is byte i of the record); \"fields\" gives each field\n"
     "of the table's field vector: text as UTF-8 (a NUL byte shown as a blank), packed\n"
     "numbers as numbers.  CSV: ';' between fields, a header row (pos and the fields),\n"
     "one row a record, no image.\n"
     "\n"
     "A dump only reads: an archive that was never imported into is an error, and\n"
     "nothing is created (no folder, database or table).\n",
     Dump});

}  // namespace
}  // namespace qorvan::admin
