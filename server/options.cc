/*
 * Turns the command line into checked Options, or gives the reason it cannot. ParseOptions first
 * walks the flags and stores their text, then reads the password from one source, then converts
 * the reload interval and looks at the TLS files; the first failure ends it. The file checks
 * report the path and the cause. Asking for help ends parsing early, with none of the later checks
 * made.
 */
#include "server/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <optional>

#include "absl/strings/numbers.h"

namespace qob::server {
namespace {

// Passwords are read as one line: the line break that `echo` or an editor adds is not
// part of the password.
std::string FirstLine(std::istream& in) {
  // Input "secret\r\n" gives "secret": getline drops the newline, and the carriage return is
  // removed after it. Empty input gives an empty string, which ParseOptions refuses. Spaces are
  // kept as part of the password.
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A secret that other users can read is no secret: refused, as ssh refuses such keys,
// rather than served in a way that gives it away. `what` names the file in the message.
absl::Status CheckPrivate(const std::string& path, std::string_view what) {
  struct stat status {};
  // stat follows symbolic links, so the mode judged is that of the file itself, not of the link.
  if (stat(path.c_str(), &status) != 0)
    return absl::InvalidArgumentError("cannot read " + std::string(what) + " " + path + ": " +
                                      std::strerror(errno));
  // 077 covers the bits of group and others: 0600 passes, while 0640 leaves 040 and is refused.
  if ((status.st_mode & 077) == 0) return absl::OkStatus();
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return absl::InvalidArgumentError(std::string(what) + " " + path +
                                    " is accessible by others (mode " + mode +
                                    "): make it private with chmod 600");
}

// gRPC reads the files in the background and a bad one only shows as failed handshakes;
// a file that cannot be read or holds no PEM block of the expected kind is refused at
// start instead. The content is never quoted: a key file's bytes stay out of messages.
absl::Status CheckPEM(const std::string& path, std::string_view what, std::string_view label) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return absl::InvalidArgumentError("cannot read " + std::string(what) + " " + path + ": " +
                                      std::strerror(errno));
  const std::string content{std::istreambuf_iterator<char>(file), {}};
  const size_t begin = content.find("-----BEGIN ");
  // 11 is the length of "-----BEGIN ", so the label lies between there and the next five dashes. A
  // missing BEGIN carries npos over into end, which the test below catches. Searching for the
  // label within that stretch lets "RSA PRIVATE KEY" pass as "PRIVATE KEY".
  const size_t end = begin == std::string::npos ? begin : content.find("-----", begin + 11);
  if (end == std::string::npos ||
      std::string_view(content).substr(begin + 11, end - begin - 11).find(label) ==
          std::string_view::npos)
    return absl::InvalidArgumentError(std::string(what) + " " + path + " holds no PEM " +
                                      std::string(label));
  return absl::OkStatus();
}

absl::Status CheckTLSFiles(const Options& options) {
  // True when exactly one of the two is given.
  if (options.tlsCert.empty() != options.tlsKey.empty())
    return absl::InvalidArgumentError("give --tls-cert and --tls-key together");
  if (options.tlsCert.empty()) {
    if (!options.tlsClientCA.empty())
      return absl::InvalidArgumentError("--tls-client-ca needs --tls-cert and --tls-key");
    return absl::OkStatus();
  }
  // The key alone has to be private; certificates are public by nature.
  if (absl::Status isPrivate = CheckPrivate(options.tlsKey, "key file"); !isPrivate.ok())
    return isPrivate;
  if (absl::Status key = CheckPEM(options.tlsKey, "key file", "PRIVATE KEY"); !key.ok()) return key;
  if (absl::Status cert = CheckPEM(options.tlsCert, "certificate file", "CERTIFICATE"); !cert.ok())
    return cert;
  if (options.tlsClientCA.empty()) return absl::OkStatus();
  return CheckPEM(options.tlsClientCA, "client CA file", "CERTIFICATE");
}

}  // namespace

std::string Usage() {
  // The defaults here are plain text: a change to the initial values in Options has to be made
  // here too.
  return "usage: qob-server [flags]\n"
         "  --listen host:port     address to listen on (default 127.0.0.1:5461; port 0 picks "
         "one)\n"
         "  --data dir             directory of the database files (default data)\n"
         "  --user name            the user that may log in (default system)\n"
         "  --password-file path   file whose first line is that user's password\n"
         "  --password-stdin       read the password from the first line of standard input\n"
         "  --tls-cert path        serve TLS with this PEM certificate (chain)\n"
         "  --tls-key path         its PEM private key, a file only its owner can read\n"
         "  --tls-client-ca path   require client certificates signed by these PEM CAs\n"
         "  --tls-reload seconds   how often the TLS files are checked for changes "
         "(default 60)\n"
         "  --help                 show this text\n";
}

absl::StatusOr<Options> ParseOptions(std::span<const std::string_view> args, std::istream& input) {
  Options options;
  std::optional<std::string> passwordFile;
  bool passwordStdin = false;
  std::string reloadSeconds;

  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view flag = args[i];
    // Kept apart from an empty string, since "--user=" does give a value, an empty one, and must
    // not take the next argument. The split is at the first '=', so "--data=a=b" means the
    // directory "a=b".
    std::optional<std::string_view> inlineValue;
    if (auto eq = flag.find('='); eq != std::string_view::npos) {
      inlineValue = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    }
    if (flag == "--help" || flag == "-h") {
      options.help = true;
      return options;
    }
    // With a value attached, as in "--password-stdin=x", it falls through and is reported as an
    // unknown flag.
    if (flag == "--password-stdin" && !inlineValue) {
      passwordStdin = true;
      continue;
    }
    // Only the chosen branch is evaluated, so emplace marks passwordFile as given just when its
    // flag appears. A flag given twice keeps its last value.
    std::string* target = flag == "--listen"          ? &options.listen
                          : flag == "--data"          ? &options.dataDir
                          : flag == "--user"          ? &options.user
                          : flag == "--password-file" ? &passwordFile.emplace()
                          : flag == "--tls-cert"      ? &options.tlsCert
                          : flag == "--tls-key"       ? &options.tlsKey
                          : flag == "--tls-client-ca" ? &options.tlsClientCA
                          : flag == "--tls-reload"    ? &reloadSeconds
                                                      : nullptr;
    if (target == nullptr)
      return absl::InvalidArgumentError("unknown flag: " + std::string(args[i]));
    // A value in the next argument is taken as it stands, even when it begins with dashes, and the
    // loop then skips it.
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
    if (absl::Status isPrivate = CheckPrivate(*passwordFile, "password file"); !isPrivate.ok())
      return isPrivate;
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
  if (!reloadSeconds.empty()) {
    unsigned seconds = 0;
    // Text such as "60s", a negative number or one too large for unsigned fails the conversion; 0
    // converts, so it needs its own test.
    if (!absl::SimpleAtoi(reloadSeconds, &seconds) || seconds == 0)
      return absl::InvalidArgumentError("--tls-reload wants a whole number of seconds, not " +
                                        reloadSeconds);
    options.tlsReloadSeconds = seconds;
  }
  if (absl::Status tls = CheckTLSFiles(options); !tls.ok()) return tls;
  return options;
}

}  // namespace qob::server
