// qorvan-admin's entry: the list of commands (--help), the version, and the
// dispatch of a command line to its command; for a group of sub-commands
// ("users add", "users list" ...) the sub-command is the first word that is
// neither an option nor an option's value, so the group's options may stand
// before it.  Nothing here touches the system root or a printer: --help,
// --version and every command's --help answer without them.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/version.h"
#include "tools/admin/admin_command.h"

namespace qorvan::admin {
namespace {

std::string Overview() {
  std::string text =
      "usage: qorvan-admin COMMAND [options]\n"
      "       qorvan-admin COMMAND --help    the options of a command\n"
      "       qorvan-admin --version\n"
      "\n"
      "commands:\n";
  for (const CommandSpec& c : AllCommands()) {
    std::string name = c.name;
    name.resize(std::max<size_t>(name.size() + 1, 22), ' ');
    text += "  " + name + c.summary + "\n";
  }
  text +=
      "\n"
      "The system root (the folder that stands for the workstation) is QORVAN_SYSROOT,\n"
      "by default $HOME/.local/share/qorvan.  Passwords are never taken on the command\n"
      "line, which every user of the computer can read: they are typed when asked on a\n"
      "terminal, or read from a file or from standard input (see each command's --help).\n"
      "\n"
      "Exit status: 0 done; 1 refused or failed; 2 a command line that cannot be taken\n"
      "(an unknown command or option, a value left out, a password on the command line).\n";
  return text;
}

int UsageError(const std::string& who, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", who.c_str(), text.c_str());
  return kExitUsage;
}

// The commands named "<word> <sub-command>".
std::vector<const CommandSpec*> GroupOf(const std::string& word) {
  std::vector<const CommandSpec*> group;
  for (const CommandSpec& c : AllCommands())
    if (c.name.rfind(word + " ", 0) == 0) group.push_back(&c);
  return group;
}

std::string GroupHelp(const std::string& word, const std::vector<const CommandSpec*>& group) {
  std::string text = "usage: qorvan-admin " + word + " COMMAND [options]\n\ncommands:\n";
  for (const CommandSpec* c : group) {
    std::string usage = c->name.substr(word.size() + 1) + (c->arguments.empty() ? "" : " " + c->arguments);
    usage.resize(std::max<size_t>(usage.size() + 1, 36), ' ');
    text += "  " + usage + c->summary + "\n";
  }
  return text + "\nqorvan-admin " + word + " COMMAND --help shows the options of each.\n";
}

bool TakesValueInGroup(const std::vector<const CommandSpec*>& group, const std::string& name) {
  for (const CommandSpec* c : group)
    for (const OptionSpec& o : c->options)
      if (o.name == name && !o.value.empty()) return true;
  return false;
}

// Index of the word naming the sub-command in `args`; args.size() when none.
size_t SubcommandWord(const std::vector<const CommandSpec*>& group, const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") return i + 1 < args.size() ? i + 1 : args.size();
    if (a.empty() || a[0] != '-') return i;
    if (a.rfind("--", 0) == 0 && a.find('=') == std::string::npos && TakesValueInGroup(group, a.substr(2)))
      ++i;  // its value
  }
  return args.size();
}

bool AsksHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

int RunCommand(const CommandSpec& spec, const std::vector<std::string>& args) {
  ParsedOptions options;
  std::string error;
  if (ParseCommandLine(spec, args, options, error) != kExitOk) return UsageError("qorvan-admin " + spec.name, error);
  if (options.HelpAsked()) {
    std::fputs(CommandHelp(spec).c_str(), stdout);
    return kExitOk;
  }
  // Archives, user management and logs the commands create are the office's
  // private data: owner-only unless the installation opens them to a group.
  platform::ApplyFileAccessPolicy();
  return spec.main(options);
}

}  // namespace

int RunAdminCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fputs(Overview().c_str(), stderr);
    return kExitUsage;
  }
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") {
    std::fputs(Overview().c_str(), stdout);
    return kExitOk;
  }
  if (first == "--version") {
    std::printf("qorvan-admin %s\n", qorvan::kVersion);
    return kExitOk;
  }
  if (!first.empty() && first[0] == '-')
    return UsageError("qorvan-admin", "unknown option " + first + " (see qorvan-admin --help)");
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const CommandSpec& c : AllCommands())
    if (c.name == first) return RunCommand(c, rest);

  const std::vector<const CommandSpec*> group = GroupOf(first);
  if (group.empty()) return UsageError("qorvan-admin", "unknown command '" + first + "' (see qorvan-admin --help)");
  const size_t at = SubcommandWord(group, rest);
  if (at == rest.size()) {
    if (AsksHelp(rest)) {
      std::fputs(GroupHelp(first, group).c_str(), stdout);
      return kExitOk;
    }
    UsageError("qorvan-admin " + first, "which command?");
    std::fputs(("\n" + GroupHelp(first, group)).c_str(), stderr);
    return kExitUsage;
  }
  const std::string name = first + " " + rest[at];
  for (const CommandSpec* c : group) {
    if (c->name != name) continue;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(at));
    return RunCommand(*c, rest);
  }
  return UsageError("qorvan-admin " + first,
                    "unknown command '" + rest[at] + "' (see qorvan-admin " + first + " --help)");
}

}  // namespace qorvan::admin

int main(int argc, char** argv) {
  return qorvan::admin::RunAdminCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
