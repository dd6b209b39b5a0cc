// The registry of qorvan-admin's commands, the one parser of their command
// lines and the help written from their option tables (see admin_command.h).
#include "tools/admin/admin_command.h"

#include <algorithm>

namespace qorvan::admin {
namespace {

std::vector<CommandSpec>& Registry() {
  static std::vector<CommandSpec> commands;
  return commands;
}

const OptionSpec* FindOption(const CommandSpec& spec, const std::string& name) {
  for (const OptionSpec& o : spec.options)
    if (o.name == name) return &o;
  return nullptr;
}

// Edits that turn one word into the other (insert, delete, replace).
size_t EditDistance(const std::string& a, const std::string& b) {
  // Keeps one row of the usual edit-distance table, where diagonal carries the previous row's
  // value at j-1; for example "verbos" against "verbose" gives 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean --x?)" for a near miss of a known option, else "".
std::string NearestOption(const CommandSpec& spec, const std::string& name) {
  const OptionSpec* best = nullptr;
  // Only options one or two edits away are offered; the strict comparison below keeps the earliest
  // option in table order when distances tie.
  size_t best_distance = 3;  // farther than two edits is no typing slip
  for (const OptionSpec& o : spec.options) {
    // Refused options are never suggested, since naming them would only lead to the refusal
    // message.
    if (!o.refusal.empty()) continue;
    const size_t d = EditDistance(name, o.name);
    if (d < best_distance) best = &o, best_distance = d;
  }
  return best ? " (did you mean --" + best->name + "?)" : "";
}

std::string SeeHelp(const CommandSpec& spec) { return " (see qorvan-admin " + spec.name + " --help)"; }

// Needs at least one character after the dashes, so a bare "--" (the end of options) and
// single-dash words like "-v" are not long options.
bool IsLongOption(const std::string& a) { return a.size() > 2 && a.rfind("--", 0) == 0; }

}  // namespace

OptionSpec ValueOption(const std::string& name, const std::string& value, const std::string& help, bool repeatable) {
  OptionSpec o;
  o.name = name;
  o.value = value;
  o.help = help;
  o.repeatable = repeatable;
  return o;
}

OptionSpec FlagOption(const std::string& name, const std::string& help) { return ValueOption(name, "", help); }

OptionSpec AliasOption(const std::string& name, const std::string& value, const std::string& of) {
  OptionSpec o = ValueOption(name, value, "");
  o.alias_of = of;
  return o;
}

OptionSpec RefusedOption(const std::string& name, const std::string& refusal) {
  OptionSpec o;
  o.name = name;
  o.refusal = refusal;
  return o;
}

AdminCommand::AdminCommand(CommandSpec spec) {
  std::vector<CommandSpec>& all = Registry();
  // Inserts before the first command whose name sorts after this one, so the registry stays sorted
  // by name and a duplicate name lands after the existing entry.
  const auto at = std::find_if(all.begin(), all.end(), [&](const CommandSpec& c) { return c.name > spec.name; });
  all.insert(at, std::move(spec));
}

const std::vector<CommandSpec>& AllCommands() { return Registry(); }

bool ParsedOptions::Has(const std::string& name) const {
  for (const auto& [n, v] : named_)
    if (n == name) return true;
  return false;
}

// Returns the first occurrence; repeatable options need GetAll to see the later values.
std::string ParsedOptions::Get(const std::string& name, const std::string& fallback) const {
  for (const auto& [n, v] : named_)
    if (n == name) return v;
  return fallback;
}

std::vector<std::string> ParsedOptions::GetAll(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : named_)
    if (n == name) out.push_back(v);
  return out;
}

int ParseCommandLine(const CommandSpec& spec, const std::vector<std::string>& args, ParsedOptions& out,
                     std::string& error) {
  // Clears any earlier result so a failed parse leaves no stale options or arguments behind.
  out = ParsedOptions();
  // Help wins over everything else on the line, as the user asked for it.
  for (const std::string& a : args) {
    // A "--help" after "--" is an ordinary argument, so the pre-scan stops there as the main loop
    // does.
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      out.help_ = true;
      return kExitOk;
    }
  }
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty word are arguments, not options.
    if (options_ended || a == "-" || a.empty() || a[0] != '-') {
      out.positional_.push_back(a);
      continue;
    }
    if (a == "--") {
      options_ended = true;
      continue;
    }
    // Single-dash words other than "-" and "-h" (for example "-v") are rejected here rather than
    // looked up.
    if (!IsLongOption(a)) {
      error = "unknown option " + a + SeeHelp(spec);
      return kExitUsage;
    }
    const size_t eq = a.find('=');
    // For "--out=x", eq is 5 and the name is the 3 characters from index 2, "out"; with no '=' the
    // rest of the word is the name.
    const std::string given = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const OptionSpec* option = FindOption(spec, given);
    if (!option) {
      error = "unknown option --" + given + NearestOption(spec, given) + SeeHelp(spec);
      return kExitUsage;
    }
    if (!option->refusal.empty()) {
      error = "--" + given + " is not taken: " + option->refusal;
      return kExitUsage;
    }
    // From here the alias's target decides whether a value is needed and is the name stored, so
    // callers only ask for the target name.
    if (!option->alias_of.empty()) option = FindOption(spec, option->alias_of);
    std::string value;
    if (option->value.empty()) {
      if (eq != std::string::npos) {
        error = "--" + given + " takes no value" + SeeHelp(spec);
        return kExitUsage;
      }
    } else if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size() && !IsLongOption(args[i + 1]) && args[i + 1] != "--") {
      value = args[++i];
    } else {
      // The next word is an option: the value was left out, not "--x".
      error = "--" + given + " needs a value (" + option->value + ")" + SeeHelp(spec);
      return kExitUsage;
    }
    // The check uses the resolved name, so an alias and its target given together count as a
    // repeat.
    if (!option->repeatable && out.Has(option->name)) {
      error = "--" + option->name + " is given more than once" + SeeHelp(spec);
      return kExitUsage;
    }
    out.named_.emplace_back(option->name, value);
  }
  const size_t count = out.positional_.size();
  if (count > spec.max_arguments) {
    // Names the first surplus word: with max_arguments 1 and arguments "a b", it reports 'b'.
    error = "unexpected argument '" + out.positional_[spec.max_arguments] + "'" + SeeHelp(spec);
    return kExitUsage;
  }
  if (count < spec.min_arguments) {
    error = spec.name + " takes " + spec.arguments + SeeHelp(spec);
    return kExitUsage;
  }
  return kExitOk;
}

std::string CommandHelp(const CommandSpec& spec) {
  std::string text = "usage: qorvan-admin " + spec.name + (spec.options.empty() ? "" : " [options]") +
                     (spec.arguments.empty() ? "" : " " + spec.arguments) + "\n" + spec.summary + "\n\noptions:\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const OptionSpec& o : spec.options) {
    if (!o.refusal.empty()) continue;
    std::string help = o.alias_of.empty() ? o.help : "the same as --" + o.alias_of;
    if (o.repeatable) help += " (repeatable)";
    rows.emplace_back("--" + o.name + (o.value.empty() ? "" : " " + o.value), help);
  }
  rows.emplace_back("--help", "this help");
  // Labels are indented 2 spaces and help starts at column 30; a 20-character label gets 8 spaces
  // of padding, while a label of 28 characters or more puts its help on the next line.
  constexpr size_t kColumn = 30;
  for (const auto& [label, help] : rows) {
    text += "  " + label;
    text += label.size() + 2 < kColumn ? std::string(kColumn - label.size() - 2, ' ')
                                       : "\n" + std::string(kColumn, ' ');
    text += help + "\n";
  }
  if (!spec.details.empty()) text += "\n" + spec.details;
  // The details text may not end in a newline, so one is added to keep the output line-terminated.
  if (!text.empty() && text.back() != '\n') text += "\n";
  return text;
}

}  // namespace qorvan::admin
