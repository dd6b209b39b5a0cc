/*
 * Shows a message as a line on standard error, followed by the hints whose fragment appears in its
 * text, and returns an answer. The answer comes from the test handler when one is set. Otherwise
 * it is read from the terminal when interactive, or taken from the QORVAN_ANSWERS list otherwise.
 * Every box, with its answer, and every note is appended to the message log with a timestamp and
 * process id. Handler, title, hints and the scripted position live in function-local statics
 * shared by the whole process.
 */
#include "platform/msgbox.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/sysroot.h"
#include "platform/system.h"

namespace qorvan::platform {
namespace {

// An empty function means no test handler, so boxes go to the terminal or the script.
std::function<int(const std::string&, int)>& Handler() {
  static std::function<int(const std::string&, int)> h;
  return h;
}

std::string& Title() {
  static std::string t = "QORVAN";
  return t;
}

// The icon is the 0xF0 bits of the style, so style 20 (16 | 4) is an error icon on a Yes/No box;
// an unknown icon value gets no tag.
const char* IconTag(int style) {
  switch (style & 0xF0) {
    case kMbIconError: return "[ERROR] ";
    case kMbIconQuestion: return "[QUESTION] ";
    case kMbIconWarning: return "[WARNING] ";
    case kMbIconInfo: return "[INFO] ";
    default: return "";
  }
}

// The answer given when nothing can be asked: Cancel where the box has it, No for Yes/No, Abort
// for Abort/Retry/Ignore, OK otherwise.
int SafeAnswer(int buttons) {
  switch (buttons) {
    case kMbOkCancel: case kMbYesNoCancel: case kMbRetryCancel: return kIdCancel;
    case kMbYesNo: return kIdNo;
    case kMbAbortRetryIgnore: return kIdAbort;
    default: return kIdOk;
  }
}

// The default case covers kMbOk and any unknown button value, for which only OK is accepted;
// Abort/Retry/Ignore relies on those three answers being 3 to 5.
bool Allowed(int buttons, int answer) {
  switch (buttons) {
    case kMbOkCancel: return answer == kIdOk || answer == kIdCancel;
    case kMbAbortRetryIgnore: return answer >= kIdAbort && answer <= kIdIgnore;
    case kMbYesNoCancel: return answer == kIdYes || answer == kIdNo || answer == kIdCancel;
    case kMbYesNo: return answer == kIdYes || answer == kIdNo;
    case kMbRetryCancel: return answer == kIdRetry || answer == kIdCancel;
    default: return answer == kIdOk;
  }
}

// Next answer from QORVAN_ANSWERS, or 0 when the list is used up.  A new list
// (the variable changed) starts again from its first answer.
int NextScriptedAnswer() {
  // The position survives between calls, while the list is parsed again each call so a changed
  // variable is noticed.
  static size_t used = 0;
  static std::string last;
  std::string list = GetEnv("QORVAN_ANSWERS");
  if (list != last) {
    last = list;
    used = 0;
  }
  std::vector<int> answers;
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ',')) {
    try {
      // An item that is not a number becomes 0, which no button set allows, so the caller gives
      // the safe answer; with "6,x" a second Yes/No box gets No.
      answers.push_back(std::stoi(item));
    } catch (...) {
      answers.push_back(0);
    }
  }
  // Once the list is used up, `used` stops growing and every later box gets 0.
  if (used >= answers.size()) return 0;
  return answers[used++];
}

int AskTerminal(int buttons) {
  const char* prompt = buttons == kMbOkCancel ? "[O]K/[C]ancel? "
                       : buttons == kMbYesNoCancel ? "[Y]es/[N]o/[C]ancel? "
                       : buttons == kMbYesNo ? "[Y/n]? "
                       : buttons == kMbRetryCancel ? "[R]etry/[C]ancel? "
                       : buttons == kMbAbortRetryIgnore ? "[A]bort/[R]etry/[I]gnore? "
                       : "[O]K ";
  for (;;) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    std::string line;
    // End of input stops asking and gives the safe answer instead of prompting forever.
    if (!std::getline(std::cin, line)) return SafeAnswer(buttons);
    char c = line.empty() ? '\0' : static_cast<char>(UpperChar(static_cast<unsigned char>(line[0])));
    int a = 0;
    // Enter alone means Yes or OK; for Retry/Cancel or Abort/Retry/Ignore, OK is not allowed, so
    // the prompt repeats.
    if (c == '\0') a = buttons == kMbYesNo || buttons == kMbYesNoCancel ? kIdYes : kIdOk;
    else if (c == 'O') a = kIdOk;
    else if (c == 'C') a = kIdCancel;
    else if (c == 'Y' || c == 'S') a = kIdYes;
    else if (c == 'N') a = kIdNo;
    else if (c == 'A') a = kIdAbort;
    else if (c == 'R') a = kIdRetry;
    else if (c == 'I') a = kIdIgnore;
    // Unknown letters leave `a` at 0, so the loop asks again.
    if (Allowed(buttons, a)) return a;
  }
}

void Trace(const std::string& line) {
  // The run folder is created on every trace, so the log can always be appended.
  std::string dir = SystemRoot() + "/run";
  MakeHostDirs(dir);
  DateTime d = Now();
  char ts[32];
  std::snprintf(ts, sizeof ts, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
  AppendToFile(dir + "/messages.log", std::string(ts) + " [" + std::to_string(ProcessId()) + "] " + line + "\n");
}

}  // namespace

namespace {

std::vector<std::pair<std::string, std::string>>& Hints() {
  static std::vector<std::pair<std::string, std::string>> hints;
  return hints;
}

// The hints of a box's text, one line each.
void ShowHints(const std::string& text) {
  // Every hint whose fragment occurs in the text is shown, in the order the hints were added.
  for (const auto& [fragment, hint] : Hints()) {
    if (text.find(fragment) == std::string::npos) continue;
    const std::string line = "Suggerimento: " + Cp1252ToUtf8(hint);
    // With a test handler set, hints go to the log only.
    if (!Handler()) std::fprintf(stderr, "%s\n", line.c_str());
    Trace(line);
  }
}

}  // namespace

void AddMessageHint(const std::string& fragment, const std::string& hint) {
  for (auto& [f, h] : Hints()) {
    if (f == fragment) {
      h = hint;
      return;
    }
  }
  Hints().emplace_back(fragment, hint);
}

void ClearMessageHints() { Hints().clear(); }

int ShowMessageBox(const std::string& text, int style) {
  // The low four bits choose the buttons.
  int buttons = style & 0x0F;
  std::string shown = std::string(IconTag(style)) + Cp1252ToUtf8(Title()) + ": " + Cp1252ToUtf8(text);
  int answer;
  if (Handler()) {
    // The handler gets the raw Windows-1252 text, and its answer is not checked against the
    // buttons.
    answer = Handler()(text, style);
  } else {
    std::fprintf(stderr, "%s\n", shown.c_str());
    ShowHints(text);
    if (IsInteractive()) {
      answer = AskTerminal(buttons);
    } else {
      answer = NextScriptedAnswer();
      if (!Allowed(buttons, answer)) answer = SafeAnswer(buttons);
    }
  }
  // Line breaks become spaces so each log entry is one line; standard error keeps them.
  std::string one_line = shown;
  for (auto& c : one_line)
    if (c == '\r' || c == '\n') c = ' ';
  Trace(one_line + " -> " + std::to_string(answer));
  return answer;
}

void LogNote(const std::string& text) {
  std::string line = "[NOTE] " + Cp1252ToUtf8(Title()) + ": " + Cp1252ToUtf8(text);
  for (auto& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  Trace(line);
}

void SetProgramTitle(const std::string& title) { Title() = title; }
const std::string& ProgramTitle() { return Title(); }

void SetMessageBoxHandlerForTesting(std::function<int(const std::string&, int)> handler) {
  Handler() = std::move(handler);
}

void Beep() {
  if (IsInteractive()) std::fputc('\a', stderr);
}

}  // namespace qorvan::platform
