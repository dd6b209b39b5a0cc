// Monthly sections transfer: section and row fields at their offsets of
// tables 031 and 037, the search of an earlier section and of the row's payee.
#include "app/monthly_transfer.h"

#include "app/key_hook.h"
#include "app/import_driver.h"
#include "framework/archive/keyed_operations.h"
#include "framework/archive/table_writes.h"
#include "framework/records/form_state.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "framework/archive/buffer_loading.h"
#include "framework/sql/reference_lookups.h"
#include "framework/util/leading_number.h"
#include "framework/util/work_files.h"
#include "framework/archive/next_counter.h"

namespace qorvan {
namespace {

constexpr int16_t kPayee = 4;
constexpr int16_t kSection = 31;
constexpr int16_t kRow = 37;
constexpr int16_t kStatus = 88;
constexpr int16_t kMen1 = 803;
constexpr int16_t kMen2 = 804;
// Custom part of key 1 of the sections: the table number and the file's "000".
constexpr const char* kSectionCustom = "031000";
// Value of the origin fields: data imported from accounting or payroll.
constexpr int16_t kImportedOrigin = 2;

void PutComboInteger(int16_t table, int16_t field, int16_t offset, int16_t value) {
  if (ClsRs* area = GetArea(table)) area->LetCampoComboInteger(field, offset, value);
}

void PutDouble(int16_t table, int16_t offset, double value) {
  if (ClsRs* area = GetArea(table)) area->LetCampoDouble(offset, 3, false, value);
}

// Transfer marks of the status record after monthly data were written.
void MarkStatusRecord() {
  PutText(kStatus, 586, 1, "X");
  PutText(kStatus, 610, 1, "X");
}

// Saves the form's table when the area changed; marks the status record after
// a successful write.
int16_t SaveIfChanged(int16_t table) {
  if (!IsAreaUpd(table)) return 0;
  const int16_t status = SaveTables();
  if (status == 0) MarkStatusRecord();
  return status;
}

// The section of a CU-MEN2 period that has none yet: only the origin, the
// period and the flag.  `key` receives its key 1.
int16_t CreateSectionForRow(const std::string& declaration_code, const std::string& period,
                            const std::string& flag, std::string& key) {
  SetCurrentTable(kSection);
  ClearArea(kSection);
  SetKeyPadre(kSection, declaration_code);
  SetKeyCustom(kSection, kSectionCustom);
  int16_t status = SetNextProgressive(kSection);
  if (status == 0) {
    int not_found = 0;
    ReadAreaByKey(1, not_found);
    key = GetAreaKey(1);
    PutComboInteger(kSection, 8, 52, kImportedOrigin);
    PutDigits(kSection, 86, 6, period);
    PutText(kSection, 60, 1, NormalizeFlagX(flag));
    status = WriteRecord();
  }
  ClearArea(kSection);
  return status;
}

void WriteRowPayee() {
  const ClsRs* payee = GetArea(kPayee);
  if (!payee) return;
  PutDigits(kRow, 140, 5, payee->CampoString(24, 5));
  const int subject_type = payee->CampoComboInteger(13, 248);
  PutText(kRow, 60, 40, PayeeDisplayName(subject_type, payee->CampoString(252, 41), payee->CampoString(334, 18)));
}

void WriteRowFields(const std::string& period) {
  auto in = [](int16_t offset, int16_t length) { return InputText(kMen2, offset, length); };
  if (ClsRs* row = GetArea(kRow)) row->LetCampoInteger(150, kImportedOrigin);
  PutDigits(kRow, 154, 6, period);
  PutText(kRow, 166, 1, NormalizeFlagX(in(134, 1)));
  PutText(kRow, 168, 1, NormalizeFlagX(in(136, 1)));
  PutText(kRow, 170, 2, in(138, 2));
  PutDigits(kRow, 174, 2, PadNumericCode(in(142, 2), 2));
  PutDouble(kRow, 178, LeadingNumber(in(146, 12)));
  PutDouble(kRow, 194, LeadingNumber(in(170, 5)));
  PutDouble(kRow, 210, LeadingNumber(in(180, 12)));
  PutDigits(kRow, 226, 8, in(204, 8));
  PutDigits(kRow, 242, 8, in(220, 8));
  PutDigits(kRow, 258, 3, PadNumericCode(in(236, 3), 3));
  PutText(kRow, 264, 2, in(242, 2));
  if (ClsRs* row = GetArea(kRow)) {
    std::string reason = in(246, 3);
    row->LetCampoComboString(24, 268, 3, false, reason);
    // Only the three kinds the monthly file knows; any other leaves the field alone.
    const int kind = LeadingInt32(in(252, 2));
    if (kind == 1 || kind == 4 || kind == 94) {
      std::string text = kind == 94 ? "94" : "0" + std::to_string(kind);
      row->LetCampoComboString(25, 274, 2, true, text);
    }
  }
  PutDouble(kRow, 278, LeadingNumber(in(256, 12)));
}

}  // namespace

bool FindSectionRecord(const std::string& declaration_code, const std::string& period, const std::string& flag,
                       std::string& key) {
  const int16_t saved = GetCurrentTable();
  SetCurrentTable(kSection);
  std::string position, found;
  const int16_t status = ReadEqual(position, 2, declaration_code + kSectionCustom + period + flag, found);
  if (status == 0) {
    const ClsRs* section = GetArea(kSection);
    key = section ? section->CampoString(24, 4) + section->CampoString(32, 6) + section->CampoString(44, 4) : "";
  }
  ResetBtrRecIdx(kSection);
  ClearValue(kSection);
  ResetAreaUpd(kSection);
  SetCurrentTable(saved);
  return status == 0;
}

bool FindPayeeForRow(const std::string& payee_key, const std::string& alternate_key) {
  SetCurrentTable(kPayee);
  std::string position, found;
  if (!IsBlankText(payee_key)) return ReadEqual(position, 3, payee_key, found) == 0;
  if (!IsBlankText(alternate_key)) return ReadEqual(position, 4, alternate_key, found) == 0;
  return false;
}

int16_t TransferMonthly1(const std::string& declaration_code) {
  auto in = [](int16_t offset, int16_t length) { return InputText(kMen1, offset, length); };
  const std::string period = in(40, 6);
  const std::string flag = in(52, 1);

  std::string earlier;
  if (FindSectionRecord(declaration_code, period, flag, earlier)) {
    const int16_t deleted = static_cast<int16_t>(DeleteRecordTree(kSection, earlier, 0));
    if (deleted != 0) return deleted;
  }

  DeclareFormTables({"031"});
  ClsFrm().SetBufState(1);
  SetCurrentTable(kSection);
  int16_t status = SetNextProgressive(kSection);
  if (status == 0) status = LoadFormBuffers();
  if (status == 0) {
    PutComboInteger(kSection, 8, 52, kImportedOrigin);
    PutComboInteger(kSection, 9, 56, LeadingInt16(in(54, 1)));
    PutDigits(kSection, 86, 6, period);
    PutText(kSection, 60, 1, NormalizeFlagX(flag));
    PutDigits(kSection, 98, 4, PadNumericCode(in(56, 4), 4));
    const ClsRs* section = GetArea(kSection);
    PutText(kSection, 124, 40, LookupInpsOfficeName(section ? section->CampoString(98, 4) : ""));
    PutDouble(kSection, 106, LeadingNumber(in(64, 13)));
    status = SaveIfChanged(kSection);
  }
  ClearArea(kSection);
  return status;
}

int16_t TransferMonthly2(const std::string& declaration_code) {
  auto in = [](int16_t offset, int16_t length) { return InputText(kMen2, offset, length); };
  const std::string period = in(40, 6);
  const std::string flag = in(52, 1);

  std::string section_key;
  if (FindSectionRecord(declaration_code, period, flag, section_key)) {
    SetCurrentTable(kSection);
    SetKeyPadre(kSection, declaration_code);
    SetKeyCustom(kSection, kSectionCustom);
    SetKeyMov(kSection, LeadingInt32(section_key.substr(section_key.size() >= 4 ? section_key.size() - 4 : 0)));
  } else {
    const int16_t created = CreateSectionForRow(declaration_code, period, flag, section_key);
    if (created != 0) return created;
  }

  SetCurrentTable(kRow);
  SetKeyPadre(kRow, section_key);
  int16_t status = SetNextProgressive(kRow);
  DeclareFormTables({"037"});
  ClsFrm().SetBufState(1);
  if (status == 0) status = LoadFormBuffers();
  if (status == 0) {
    const std::string payee_key = LeftAlignedKeyPart(in(54, 16), 16) + in(86, 1);
    const std::string alternate_key = LeftAlignedKeyPart(in(88, 22), 22) + in(132, 1);
    if (FindPayeeForRow(payee_key, alternate_key)) WriteRowPayee();
    SetCurrentTable(kRow);
    WriteRowFields(period);
    status = SaveIfChanged(kRow);
  }
  ClearArea(kRow);
  return status;
}

}  // namespace qorvan
