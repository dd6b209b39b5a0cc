/*
 * Keeps the progress window as one static state record. LoadFormElabora resets it and clears the
 * cancelled flag. DisplayFormElabora marks it visible and redraws a one-line status on standard
 * error. UnloadFormElabora sets the cancelled flag, erases the line and resets the state. Once
 * cancelled, display calls do nothing until the next load, and the key handler and cancel command
 * both lead to the unload.
 */
#include "app/progress_window.h"

#include <cstdio>

#include "framework/util/numbered_messages.h"
#include "framework/util/system_utilities.h"
#include "platform/cp1252.h"
#include "platform/msgbox.h"
#include "platform/sysroot.h"
#include "platform/system.h"

namespace qorvan {
namespace {

FrmElabState& State() {
  static FrmElabState s;
  return s;
}

bool StatusLineWanted() { return platform::IsInteractive(); }

void DrawStatusLine() {
  const FrmElabState& s = State();
  // Nothing is drawn while hidden or when the run is not interactive; the carriage return and
  // erase-line escape overwrite the previous line in place.
  if (!s.visible || !StatusLineWanted()) return;
  std::fprintf(stderr, "\r\x1b[K%s: %s", platform::Cp1252ToUtf8(s.caption).c_str(),
               platform::Cp1252ToUtf8(s.label).c_str());
  std::fflush(stderr);
}

void ClearStatusLine() {
  if (State().visible && StatusLineWanted()) {
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }
}

}  // namespace

void LoadFormElabora(const std::string& caption, bool cancel_visible, const std::string& path) {
  SetElabCancelled(false);
  FrmElabState& s = State();
  s = FrmElabState{};
  s.loaded = true;
  s.caption = caption;
  s.cancel_visible = cancel_visible;
  s.animation_path = (path.empty() ? platform::CurrentDirectory() : path) + "\\Loading.avi";
}

void DisplayFormElabora(const std::string& value) {
  if (IsElabCancelled()) return;
  FrmElabState& s = State();
  // A display with no earlier load loads first, with an empty caption and no cancel command.
  if (!s.loaded) LoadFormElabora("", false, "");
  s.visible = true;
  s.label = value.substr(0, 40);
  DrawStatusLine();
}

void UnloadFormElabora() {
  SetElabCancelled(true);
  // The line is erased before the state is reset, because the erase depends on the visible flag.
  ClearStatusLine();
  State() = FrmElabState{};
}

bool AnnullaFormElabora() { return IsElabCancelled(); }

void CancelCommandClick() {
  if (ShowMessage(95101) == platform::kIdYes) UnloadFormElabora();
}

void FormKeyDown(int key_code, int shift) {
  if (!State().cancel_visible) return;
  if (key_code == 27 || key_code == 13 || (key_code == 65 && shift == 4)) CancelCommandClick();
}

bool QueryUnload(int unload_mode) { return unload_mode != 0; }

const FrmElabState& GetFrmElabState() { return State(); }

}  // namespace qorvan
