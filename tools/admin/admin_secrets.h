// Passwords of qorvan-admin's commands, kept off the command line (which
// every user of the computer can read in the process list): each is read
// from a file named by an option, from standard input (--password-stdin: one
// line a password, in the order a terminal would ask them), or typed on the
// terminal with echo off.  A file that holds passwords must be readable by
// its owner alone, as libpq and ssh want of theirs.  A password is never
// printed.
#pragma once
#include <string>

#include "tools/admin/admin_command.h"

namespace qorvan::admin {

// The options that carry passwords, spelled the same in every command.
OptionSpec AdminPasswordFileOption();  // --admin-password-file FILE
OptionSpec PasswordFileOption();       // --password-file FILE (the password being set)
OptionSpec PasswordStdinOption();      // --password-stdin
// The spellings that would put a password on the command line, refused with
// the ways to give it instead: --admin-password, --password, --pg-password.
OptionSpec RefusedAdminPasswordOption();
OptionSpec RefusedPasswordOption();
OptionSpec RefusedPgPasswordOption();

struct SecretRequest {
  std::string what;         // "the password of the administrator ADMIN" (UTF-8), as prompts and errors say it
  std::string file_option;  // the option that names its file ("admin-password-file"); "" = none
  bool is_new = false;      // a password being set: typed twice on a terminal
  std::string alternative;  // another way to give it, named when it is missing (without a file option)
};

class SecretReader {
 public:
  explicit SecretReader(const ParsedOptions& options) : options_(options) {}
  // One password: the first line of the file the request's option names;
  // else, with --password-stdin, the next line of standard input; else typed
  // on the terminal.  False with `error` (which names the ways to give it)
  // when none of these answers, when the file is refused, or for an empty
  // password.  Reads standard input or the terminal as a side effect.
  bool Read(const SecretRequest& request, std::string& secret, std::string& error);
  // Whether Read could answer the request without a file: --password-stdin,
  // or a terminal to type on.
  bool CanAsk() const;

 private:
  const ParsedOptions& options_;
};

// The text of a file that holds passwords (a host path).  False with `error`
// when it cannot be read, is larger than 64 KB, or is a regular file that
// its group or other users may read or write.
bool ReadPrivateFile(const std::string& host_path, std::string& text, std::string& error);

}  // namespace qorvan::admin
