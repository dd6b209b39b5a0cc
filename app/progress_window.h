// FrmElab: the suite's small progress window (an animation, one line of text and
// a cancel command).  There is no window here: loaded, it keeps its state; shown,
// it is a status line on standard error, and only when standard error is a
// terminal.  The import loads it hidden and unloads it at the end.
#pragma once
#include <string>

namespace qorvan {

struct FrmElabState {
  bool loaded = false;
  bool visible = false;
  bool cancel_visible = false;
  std::string caption;
  std::string label;          // LblElab, at most 40 characters
  std::string animation_path; // the AniProgress file
};

// Sets the busy pointer and the cancelled flag to false, loads the window
// hidden with its caption, shows or hides the cancel command, and opens the
// animation path + "\Loading.avi" (the current directory when the path is empty).
void LoadFormElabora(const std::string& caption, bool cancel_visible, const std::string& path);
// Shows the window (once) and sets its line to the first 40 characters of the
// text; nothing once the cancelled flag is set.
void DisplayFormElabora(const std::string& value);
// Sets the cancelled flag, clears the shown window and unloads it.
void UnloadFormElabora();
// The cancelled flag.
bool AnnullaFormElabora();

// Events of the window: the cancel command (message 95101; Yes unloads), a key
// press (Esc, Enter or Alt+A act as the cancel command while it is visible;
// shift 4 = Alt), a close request (refused: returns false).
void CancelCommandClick();
void FormKeyDown(int key_code, int shift);
bool QueryUnload(int unload_mode);

const FrmElabState& GetFrmElabState();

}  // namespace qorvan
