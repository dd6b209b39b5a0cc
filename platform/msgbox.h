// Message boxes.  A box is a line on standard error: "[ERROR]", "[WARNING]",
// "[QUESTION]", "[INFO]" or nothing by icon, the program title and the text.
// The answer: asked on the terminal when standard input and standard error are
// terminals; otherwise taken in order from QORVAN_ANSWERS ("6,7" = Yes then
// No); when that is used up, the safe answer (OK for an OK box, Cancel where
// there is Cancel, No for Yes/No).  Every box is appended to
// <system root>/run/messages.log with a timestamp.
#pragma once
#include <functional>
#include <string>

namespace qorvan::platform {

// Styles (Windows message-box values) and answers.
constexpr int kMbOk = 0, kMbOkCancel = 1, kMbAbortRetryIgnore = 2, kMbYesNoCancel = 3, kMbYesNo = 4,
              kMbRetryCancel = 5;
constexpr int kMbIconError = 16, kMbIconQuestion = 32, kMbIconWarning = 48, kMbIconInfo = 64;
constexpr int kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7;

// Shows a box; `text` is Windows-1252.  Returns the answer (kIdOk ...).
int ShowMessageBox(const std::string& text, int style);

// A hint for the Linux user: after every box whose text holds `fragment`
// (Windows-1252), the line "Suggerimento: <hint>" follows on standard error
// (and in the message log).  The system's own texts speak of a Windows
// workstation; the hint says what to do on this one.  A fragment added
// again replaces its hint.
void AddMessageHint(const std::string& fragment, const std::string& hint);
void ClearMessageHints();

// Appends `text` (Windows-1252) to the message log alone, shown nowhere:
// something to look up later, not to act on during a run.
void LogNote(const std::string& text);

void SetProgramTitle(const std::string& title);
const std::string& ProgramTitle();

// Tests replace the display: the handler receives text and style and gives the
// answer; an empty function restores the real display.
void SetMessageBoxHandlerForTesting(std::function<int(const std::string& text, int style)> handler);

// Sounds the system beep (a BEL on a terminal, nothing otherwise).
void Beep();

}  // namespace qorvan::platform
