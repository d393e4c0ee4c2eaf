#include "server/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <optional>

namespace qob::server {
namespace {

// Passwords are read as one line: the line break that `echo` or an editor adds is not
// part of the password.
std::string FirstLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A password that other users can read is no secret: refused, as ssh refuses such keys,
// rather than served in a way that gives it away.
absl::Status CheckPrivate(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    return absl::InvalidArgumentError("cannot read password file " + path + ": " +
                                      std::strerror(errno));
  if ((status.st_mode & 077) == 0) return absl::OkStatus();
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return absl::InvalidArgumentError("password file " + path + " is accessible by others (mode " +
                                    mode + "): make it private with chmod 600");
}

}  // namespace

std::string Usage() {
  return "usage: qob-server [flags]\n"
         "  --listen host:port     address to listen on (default 127.0.0.1:5461; port 0 picks "
         "one)\n"
         "  --data dir             directory of the database files (default data)\n"
         "  --user name            the user that may log in (default system)\n"
         "  --password-file path   file whose first line is that user's password\n"
         "  --password-stdin       read the password from the first line of standard input\n"
         "  --help                 show this text\n";
}

absl::StatusOr<Options> ParseOptions(std::span<const std::string_view> args, std::istream& input) {
  Options options;
  std::optional<std::string> passwordFile;
  bool passwordStdin = false;

  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view flag = args[i];
    std::optional<std::string_view> inlineValue;
    if (auto eq = flag.find('='); eq != std::string_view::npos) {
      inlineValue = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    }
    if (flag == "--help" || flag == "-h") {
      options.help = true;
      return options;
    }
    if (flag == "--password-stdin" && !inlineValue) {
      passwordStdin = true;
      continue;
    }
    std::string* target = flag == "--listen"          ? &options.listen
                          : flag == "--data"          ? &options.dataDir
                          : flag == "--user"          ? &options.user
                          : flag == "--password-file" ? &passwordFile.emplace()
                                                      : nullptr;
    if (target == nullptr)
      return absl::InvalidArgumentError("unknown flag: " + std::string(args[i]));
    if (inlineValue) {
      *target = *inlineValue;
    } else if (i + 1 < args.size()) {
      *target = args[++i];
    } else {
      return absl::InvalidArgumentError("flag needs a value: " + std::string(flag));
    }
  }

  if (passwordFile && passwordStdin)
    return absl::InvalidArgumentError("give either --password-file or --password-stdin, not both");
  if (passwordFile) {
    if (absl::Status isPrivate = CheckPrivate(*passwordFile); !isPrivate.ok()) return isPrivate;
    std::ifstream file(*passwordFile, std::ios::binary);
    if (!file)
      return absl::InvalidArgumentError("cannot read password file " + *passwordFile + ": " +
                                        std::strerror(errno));
    options.password = FirstLine(file);
  } else if (passwordStdin) {
    options.password = FirstLine(input);
  } else {
    return absl::InvalidArgumentError(
        "no password configured: give --password-file <path> or --password-stdin");
  }
  if (options.password.empty()) return absl::InvalidArgumentError("the password is empty");
  if (options.user.empty()) return absl::InvalidArgumentError("the user name is empty");
  return options;
}

}  // namespace qob::server
