// qorvan-admin's command line: each command declares its options in one
// table (name, value or flag, repeatable, help line) and registers itself
// with a static AdminCommand object; the one parser here checks every
// command line against its command's table, and the help of every command is
// written from the same table.  A command named with two words ("users add")
// is a sub-command: its options may stand before or after its name.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qorvan::admin {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // refused or failed
inline constexpr int kExitUsage = 2;   // a command line that cannot be taken

struct CommandSpec;

struct OptionSpec {
  std::string name;      // without the leading "--"
  std::string value;     // what its value is ("FILE"); "" for a flag
  std::string help;      // one line of the command's help
  bool repeatable = false;
  // Not empty: another spelling of the option of that name.
  std::string alias_of;
  // Not empty: an option that is refused with this text, whatever its value
  // (a password on the command line, which every local user can read).
  std::string refusal;
};

// The rows of an option table.
OptionSpec ValueOption(const std::string& name, const std::string& value, const std::string& help,
                       bool repeatable = false);
OptionSpec FlagOption(const std::string& name, const std::string& help);
OptionSpec AliasOption(const std::string& name, const std::string& value, const std::string& of);
OptionSpec RefusedOption(const std::string& name, const std::string& refusal);

// A command line as the parser took it: options under their own names
// (aliases resolved), in the order given, and the other arguments.
class ParsedOptions {
 public:
  bool Has(const std::string& name) const;
  // The value of the option; `fallback` when it was not given.
  std::string Get(const std::string& name, const std::string& fallback = "") const;
  std::vector<std::string> GetAll(const std::string& name) const;
  const std::vector<std::string>& Positional() const { return positional_; }
  bool HelpAsked() const { return help_; }

 private:
  friend int ParseCommandLine(const CommandSpec&, const std::vector<std::string>&, ParsedOptions&, std::string&);
  std::vector<std::pair<std::string, std::string>> named_;
  std::vector<std::string> positional_;
  bool help_ = false;
};

using CommandMain = std::function<int(const ParsedOptions& options)>;

struct CommandSpec {
  std::string name;       // "dump", "users add"
  std::string summary;    // one line in the list of commands
  std::string arguments;  // the other arguments as the usage line shows them ("NUMBER")
  size_t min_arguments = 0;
  size_t max_arguments = 0;
  std::vector<OptionSpec> options;
  std::string details;  // paragraphs after the option list
  CommandMain main;
};

struct AdminCommand {
  explicit AdminCommand(CommandSpec spec);
};

// Every command registered, by name.
const std::vector<CommandSpec>& AllCommands();

// Checks `args` (what follows the command's name) against the command's
// table.  kExitOk with `out` filled (HelpAsked when --help or -h was among
// the options, the rest then unchecked), or kExitUsage with `error` saying
// what cannot be taken: an unknown option (with the nearest known name), a
// value missing or given to a flag, an option given twice that is not
// repeatable, a refused option, too few or too many other arguments.  The
// value of an option is never repeated in an error.
int ParseCommandLine(const CommandSpec& spec, const std::vector<std::string>& args, ParsedOptions& out,
                     std::string& error);

// The command's help: usage line, summary, options, details.
std::string CommandHelp(const CommandSpec& spec);

// Runs the command line of the process (argv[1] onwards): --help, --version,
// a command, or a group of sub-commands.  The exit status.
int RunAdminCommandLine(const std::vector<std::string>& args);

}  // namespace qorvan::admin
