// Lib_UTIWIN2 (report output): PrintReportFile.
#include "framework/setup/report_output.h"

#include <cstdio>
#include <memory>

#include "framework/setup/component_check.h"
#include "framework/users/user_management.h"
#include "framework/util/work_files.h"
#include "framework/util/numbered_messages.h"
#include "framework/util/system_utilities.h"
#include "platform/fs.h"
#include "platform/print/com_print.h"
#include "platform/system.h"

namespace qorvan {
namespace {

constexpr const char* kYear = "2023";

const char* kObjectNotSetText = "Variabile oggetto o variabile del blocco With non impostata";
const char* kNotSupportedText = "Propriet\xE0 o metodo non supportati dall'oggetto";

}  // namespace

std::string MakeReportPdfPath() {
  const platform::DateTime d = platform::Now();
  char stamp[32];
  // Day, month, hour, minute and second are padded to two digits and the year to four, joined by
  // dashes.
  std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d-%02d-%02d-%02d", d.day, d.month, d.year, d.hour, d.minute,
                d.second);
  const std::string prefix = GetTempFolder() + "QXTMP_LOG_" + stamp + "_";
  uint32_t tick = platform::TickCount();
  std::string path = prefix + std::to_string(tick) + ".PDF";
  // The tick count alone can repeat within one millisecond.
  while (platform::PathExists(path)) path = prefix + std::to_string(++tick) + ".PDF";
  return path;
}

void PrintReportFile(const std::string& report_path, bool view, const std::string& drive) {
  // A length of 0 or below covers both a missing and an empty file.
  if (report_path.empty() || FileLengthIfExists(report_path) <= 0) return;
  const std::string pdf_path = MakeReportPdfPath();
  // Only the first character of `drive` is used; with no drive the current drive code is taken as
  // the letter.
  const char letter = drive.empty() ? static_cast<char>(GetCurrentDriveCode()) : drive[0];
  const std::string layout_folder = std::string(1, letter) + ":" + kPrintComponent.folder + "\\Layout";

  // Errors do not stop the sequence: the last one is reported.
  platform::ComponentError last;
  platform::RegisterPrintComponentFactory();
  const ProgramObject& program = GetCurrentProgram();
  std::shared_ptr<platform::Component> object =
      CreateInteropComponent(kPrintComponent.dll_file, kPrintComponent.prog_id, program.name, program.Drive,
                             kPrintComponent.folder, kPrintComponent.registry_key, false);
  // The dynamic cast is null when the created object is not a ComPrint; that case is reported as a
  // member not supported.
  auto printer = std::dynamic_pointer_cast<platform::ComPrint>(object);
  platform::ComponentError error;
  // No object at all is reported with the object-not-set error, as no call could be made.
  if (!object) {
    last.Set(platform::kErrObjectNotSet, kObjectNotSetText);
  } else if (!printer) {
    last.Set(platform::kErrMemberNotSupported, kNotSupportedText);
  } else {
    // A failed Impostazioni does not skip the print; if both fail, the print's error is the one
    // reported.
    if (!printer->Impostazioni(kYear, layout_folder, error)) last = error;
    if (!printer->PrintFileAndView(report_path, pdf_path, view, "", false, kYear, false, error)) last = error;
  }
  // Number 0 means no error; otherwise the message gets "<number> <description>".
  if (last.number != 0) ShowMessage(90063, std::to_string(last.number) + " " + last.description);
}

}  // namespace qorvan
