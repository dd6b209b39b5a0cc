// Passwords read from a file, standard input or the terminal (see
// admin_secrets.h).
#include "tools/admin/admin_secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/system.h"

namespace qorvan::admin {
namespace {

// Reads passwords for qorvan-admin commands from a private file, one line of standard input, or
// the terminal. SecretReader::Read tries those sources in that order and stops at the first one
// the options allow. ReadPrivateFile refuses a regular file that grants any permission to its
// group or others, and stops reading once the text passes kPrivateFileMax. Typed asks on the
// terminal and, for a password being set, asks twice. The Refused*Option functions pair each
// command-line spelling of a password with a message naming the ways to give it instead.
constexpr size_t kPrivateFileMax = 64 * 1024;
constexpr const char* kCommandLineIsPublic = "a command line is visible to every user of the computer; ";

// Only a trailing CR is dropped, because the line has already been cut at LF by find or getline; a
// CR LF line therefore yields the same password as an LF line.
void DropLineEnd(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// Without a file option, the request's own alternative text leads. For "admin-password-file" the
// result begins "give --admin-password-file FILE (readable by you alone), give --password-stdin,
// ...".
std::string WaysToGive(const SecretRequest& request) {
  const std::string file = request.file_option.empty() ? request.alternative
                                                        : "give --" + request.file_option + " FILE (readable by you alone)";
  return file + ", give --password-stdin, or run the command on a terminal to type it";
}

bool Typed(const SecretRequest& request, std::string& secret, std::string& error) {
  std::string prompt = request.what + ": ";
  // Only the first byte is raised, so "the password of the administrator ADMIN" prompts as "The
  // password of the administrator ADMIN: ".
  if (!prompt.empty()) prompt[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(prompt[0])));
  // A failed read and an empty entry are treated alike. The secret is cleared so that nothing
  // typed leaves the function on failure.
  if (!platform::AskSecret(prompt, secret) || secret.empty()) {
    secret.clear();
    error = "nothing typed for " + request.what;
    return false;
  }
  if (!request.is_new) return true;
  std::string again;
  // The second entry must match the first byte for byte; on a mismatch both are discarded.
  if (!platform::AskSecret("The same once more: ", again) || again != secret) {
    secret.clear();
    error = "the two entries of " + request.what + " differ";
    return false;
  }
  return true;
}

}  // namespace

OptionSpec AdminPasswordFileOption() {
  return ValueOption("admin-password-file", "FILE", "the administrator's password: the first line of FILE");
}
OptionSpec PasswordFileOption() { return ValueOption("password-file", "FILE", "the password: the first line of FILE"); }
OptionSpec PasswordStdinOption() {
  return FlagOption("password-stdin", "read the passwords from standard input, one line each");
}
OptionSpec RefusedAdminPasswordOption() {
  return RefusedOption("admin-password", std::string(kCommandLineIsPublic) +
                                             "give it in a file (--admin-password-file FILE, readable by you alone), "
                                             "on standard input (--password-stdin), or type it when asked on a "
                                             "terminal");
}
OptionSpec RefusedPasswordOption() {
  return RefusedOption("password", std::string(kCommandLineIsPublic) +
                                       "give it in a file (--password-file FILE, readable by you alone), on "
                                       "standard input (--password-stdin), or type it when asked on a terminal");
}
OptionSpec RefusedPgPasswordOption() {
  return RefusedOption("pg-password", std::string(kCommandLineIsPublic) +
                                          "give the password in PGPASSWORD or ~/.pgpass (PGPASSFILE), or type it "
                                          "when asked");
}

bool ReadPrivateFile(const std::string& host_path, std::string& text, std::string& error) {
  text.clear();
  // O_CLOEXEC keeps the descriptor from being inherited by any program this process starts.
  const int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = host_path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // The mode is taken from the opened descriptor, so the file checked is the file read. Any group
  // or other bit refuses a regular file: 0600 passes and 0640 fails. Pipes and devices are not
  // held to this rule. A failing fstat gives the same message.
  if (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)) {
    close(fd);
    error = host_path + " holds a password and other users may read it: make it yours alone (chmod 600 " +
            host_path + ")";
    return false;
  }
  char buffer[4096];
  ssize_t n;
  // A read interrupted by a signal (EINTR) is retried. The loop ends at end of file (n == 0) or at
  // any other error.
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n < 0) continue;
    text.append(buffer, static_cast<size_t>(n));
    // Reading stops once more than 64 KB is held, without reading the rest. That overshoot is what
    // reports the file as too large.
    if (text.size() > kPrivateFileMax) break;
  }
  // errno is saved before close, which may change it.
  const int read_errno = n < 0 ? errno : 0;
  close(fd);
  if (read_errno != 0) error = host_path + ": " + std::strerror(read_errno);
  else if (text.size() > kPrivateFileMax) error = host_path + " is larger than a password file can be";
  if (!error.empty()) {
    // On any failure the text read so far is discarded, so no part of a password file is returned.
    text.clear();
    return false;
  }
  return true;
}

bool SecretReader::CanAsk() const { return options_.Has("password-stdin") || platform::IsInteractive(); }

bool SecretReader::Read(const SecretRequest& request, std::string& secret, std::string& error) {
  secret.clear();
  // A named file wins over both standard input and the terminal.
  if (!request.file_option.empty() && options_.Has(request.file_option)) {
    const std::string path = options_.Get(request.file_option);
    std::string text;
    if (!ReadPrivateFile(path, text, error)) return false;
    // Only the first line counts. Text with no LF is taken whole, because find returns npos and
    // substr then runs to the end.
    secret = text.substr(0, text.find('\n'));
    DropLineEnd(secret);
    if (secret.empty()) {
      error = path + " holds no password on its first line (" + request.what + ")";
      return false;
    }
    return true;
  }
  // Standard input that is a terminal is asked as one, with echo off.
  if (options_.Has("password-stdin") && !isatty(STDIN_FILENO)) {
    // Each call consumes one line, so several requests in one command take consecutive lines in
    // the order Read is called.
    if (!std::getline(std::cin, secret)) {
      error = "standard input ended before " + request.what + " (--password-stdin reads one line a password)";
      return false;
    }
    DropLineEnd(secret);
    if (secret.empty()) {
      error = "an empty line of standard input is no password (" + request.what + ")";
      return false;
    }
    return true;
  }
  // Reached also with --password-stdin when standard input is a terminal, as long as the session
  // is interactive.
  if (platform::IsInteractive()) return Typed(request, secret, error);
  error = request.what + " is needed: " + WaysToGive(request);
  return false;
}

}  // namespace qorvan::admin
