// qorvan-admin dump: the records of one table of one archive, one JSON object
// a line, in key-1 order, read through the same record store as the import
// (embedded SQLite or PostgreSQL, as ServerConfig.ini of the installation says).
//
//   qorvan-admin dump --archive NNN --table TTT [--drive D] [--program-drive P]
//
// Each line: {"table":"004","pos":12,"image":"...","fields":{"1":"I",...}}.
// "image" is the record image with each byte written as the Unicode code point
// of the same number (so character i of the text is byte i of the record, and
// a field at offset o lies at character o/2); "fields" maps each field number
// of the table's field vector to its value: text as UTF-8, packed numbers as
// JSON numbers.  The archive drive defaults to the first drive that has an
// installation; the program drive to the archive drive.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/run_areas.h"
#include "framework/archive/keyed_operations.h"
#include "framework/dictionary/descriptors.h"
#include "framework/dictionary/field_vectors.h"
#include "framework/records/area_registry.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/records/buffer_services.h"
#include "framework/users/user_management.h"
#include "framework/util/run_context.h"
#include "framework/util/leading_number.h"
#include "framework/util/run_folders.h"
#include "platform/cp1252.h"
#include "platform/registry.h"
#include "tools/admin/admin_command.h"

namespace qorvan::admin {
namespace {

constexpr const char* kRootPathKey = "SOFTWARE\\AutoSetupInfo_Unif\\InstalledProcInfo\\RootPath";

int Fail(const std::string& text) {
  std::fprintf(stderr, "qorvan-admin dump: %s\n", text.c_str());
  return 1;
}

bool IsDigits(const std::string& text) {
  if (text.empty() || text.size() > 3) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The installation root of a drive letter, read quietly ("" when none).
std::string InstallRootOf(char letter) {
  auto value = platform::RegistryRead(platform::RegRoot::kLocalMachine, kRootPathKey, std::string(1, letter) + ":");
  return value && value->kind == platform::RegValue::Kind::kString ? value->text : "";
}

char DefaultDrive() {
  for (char c = 'C'; c <= 'Z'; ++c)
    if (!InstallRootOf(c).empty()) return c;
  return 0;
}

// A JSON string of bytes taken as code points 0..255 (Latin-1), so that
// character i is byte i.
std::string JsonBytes(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out + "\"";
}

// A JSON string of Windows-1252 text, converted to UTF-8.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char ch : platform::Cp1252ToUtf8(text)) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  return NumberText(v);
}

// The record position as a number: its four characters are little-endian bytes.
long long PositionNumber(const std::string& position) {
  long long n = 0;
  for (size_t i = position.size(); i > 0; --i) n = (n << 8) | static_cast<unsigned char>(position[i - 1]);
  return n;
}

// Every field of the table's field vector, decoded from the area.
std::string FieldsJson(int16_t table, const ClsRs& area) {
  std::string out = "{";
  bool first = true;
  for (int d = 1; d <= GetNumFields(table); ++d) {
    SetCurrentTable(table);
    GetFieldDescriptor(d);
    const FieldDescriptor& f = CurrentFieldDescriptor();
    if (f.number <= 0 || f.length <= 0) continue;
    std::string value;
    switch (NormFieldType(f.type)) {
      case 6: value = JsonNumber(area.CampoInteger(f.position)); break;
      case 7: value = JsonNumber(area.CampoSingle(f.position, f.decimals)); break;
      case 8:
      case 28: value = JsonNumber(area.CampoDouble(f.position, f.decimals, true)); break;
      case 9: value = JsonNumber(area.CampoLong(f.position)); break;
      case 11: value = JsonText(area.CampoDate(f.position, f.length)); break;
      case 12: value = JsonText(area.CampoMemo(f.position, f.length)); break;
      default: value = JsonText(area.CampoString(f.position, f.length)); break;
    }
    out += (first ? "\"" : ",\"") + std::to_string(f.number) + "\":" + value;
    first = false;
  }
  return out + "}";
}

int DumpMain(const std::vector<std::string>& args) {
  Options options(args);
  std::string archive = options.Get("archive");
  std::string table_text = options.Get("table");
  if (!IsDigits(archive) || LeadingInt32(archive) < 1) return Fail("--archive NNN (1 to 999) is required");
  if (!IsDigits(table_text) || LeadingInt32(table_text) < 1) return Fail("--table TTT (1 to 999) is required");
  archive = std::string(3 - archive.size(), '0') + archive;
  const int16_t table = static_cast<int16_t>(LeadingInt32(table_text));
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", table);
  const std::string table_key = buf;

  const std::string drive_option = options.Get("drive");
  const char drive = drive_option.empty() ? DefaultDrive() : static_cast<char>(std::toupper(drive_option[0]));
  if (drive == 0) return Fail("no installation found (see qorvan-admin install)");
  const std::string program_option = options.Get("program-drive");
  const char program_drive = program_option.empty() ? drive : static_cast<char>(std::toupper(program_option[0]));
  const std::string root = InstallRootOf(drive);
  if (root.empty()) return Fail(std::string("drive ") + drive + ": has no installation");

  SetArchiveDrive(std::string(1, drive) + ":");
  SetRunFolders(root);
  SetPathProgramma(std::string(1, program_drive) + ":");
  const std::string program_drive_text = std::string(1, program_drive) + ":";
  if (!LoadVectorTables("CER", program_drive_text) || !LoadVectorTables("QVD", program_drive_text) ||
      !LoadDictionary("CER", program_drive_text) || !LoadDictionary("QVD", program_drive_text))
    return Fail("the dictionary could not be loaded");
  if (NRTABIDX(table) <= 0) return Fail("table " + table_key + " is not in the dictionary");

  SetSysNumArc(archive);
  InstallArchiveHooks();
  InitRecordStore();
  if (!GetRecordStore()) return Fail("the record store could not be started");

  CreateRunAreas();
  if (!FindArea(1, table, 0)) {
    // A table outside the run's areas gets one of its own.
    const int16_t len = NRTABLEN(table);
    auto memory = std::make_unique<char[]>(2 * static_cast<size_t>(len > 0 ? len : 1));
    auto area = std::make_unique<ClsRs>();
    area->Init(memory.get(), len, table, static_cast<int16_t>(GetNumFields(table)), 0);
    RegisterArea(table, std::move(area), std::move(memory));
  }

  SetQuietFlag(true);
  SetCurrentTable(table);
  std::string position, key;
  int16_t status = ReadFirst(position, 1, key);
  int exit_status = 0;
  while (status == 0) {
    const ClsRs* area = FindArea(1, table, 0);
    std::printf("{\"table\":\"%s\",\"pos\":%lld,\"image\":%s,\"fields\":%s}\n", table_key.c_str(),
                PositionNumber(position), JsonBytes(GetValue(table)).c_str(), FieldsJson(table, *area).c_str());
    SetCurrentTable(table);
    const std::string last = key;
    status = ReadNext(position, 1, last, key);
  }
  // End of file or an empty / never created file: every record was printed.
  if (status != 9 && status != 4 && status != 12) {
    std::fprintf(stderr, "qorvan-admin dump: read of table %s ended with status %d\n", table_key.c_str(), status);
    exit_status = 1;
  }
  std::fflush(stdout);
  if (CountPosBlk() > 0) CloseAllFiles();
  DisposeRecordStore();
  return exit_status;
}

AdminCommand dump_command("dump", "print the records of one table of one archive as JSON lines", DumpMain);

}  // namespace
}  // namespace qorvan::admin
