#include "shell/password_source.h"

#include <array>

#include "platform/private_data.h"

namespace qob::shell {
namespace {

constexpr std::string_view kPasswordFile = ".qobpass";

struct Field {
  std::string text;  // unescaped
  bool any = false;  // a bare "*"; an escaped "\*" is the star itself
};

// The four fields of one line; nothing when the line has fewer. Colons after the third
// one belong to the password.
std::optional<std::array<Field, 4>> SplitLine(std::string_view line) {
  std::array<Field, 4> fields;
  std::array<bool, 4> escaped = {};
  // Sized once: growing strings would leave pieces of the password in freed memory.
  for (Field& field : fields) field.text.reserve(line.size());
  size_t field = 0;
  for (size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '\\' && at + 1 < line.size()) {
      fields[field].text += line[++at];
      escaped[field] = true;
    } else if (c == ':' && field < 3) {
      ++field;
    } else {
      fields[field].text += c;
    }
  }
  if (field < 3) return std::nullopt;
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i].any = !escaped[i] && fields[i].text == "*";
  }
  return fields;
}

bool Fits(const Field& pattern, const std::string& value) {
  return pattern.any || pattern.text == value;
}

// The default host, 0.0.0.0, reaches this machine: a line written for it by the name a
// person would use is meant for it.
bool FitsHost(const Field& pattern, const std::string& host) {
  if (Fits(pattern, host)) return true;
  return host == "0.0.0.0" && (pattern.text == "localhost" || pattern.text == "127.0.0.1");
}

}  // namespace

std::optional<std::string> MatchPasswordLine(std::string_view fileText, const Settings& settings) {
  while (!fileText.empty()) {
    const size_t end = fileText.find('\n');
    std::string_view line = fileText.substr(0, end);
    fileText.remove_prefix(end == std::string_view::npos ? fileText.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    std::optional<std::array<Field, 4>> fields = SplitLine(line);
    if (!fields) continue;
    auto& [host, port, user, password] = *fields;
    const bool fits = FitsHost(host, settings.serverAddr) && Fits(port, settings.serverPort) &&
                      Fits(user, settings.dbUsername);
    if (fits) return std::move(password.text);
    platform::Wipe(password.text);
  }
  return std::nullopt;
}

std::optional<std::string> StoredPassword(const Settings& settings, std::ostream& warnings) {
  if (std::optional<std::string> password = platform::TakeFromEnvironment("QOB_PASSWORD")) {
    return password;
  }
  const std::optional<std::string> home = platform::HomeDirectory();
  if (!home) return std::nullopt;
  const std::string path = *home + "/" + std::string(kPasswordFile);
  platform::Result<std::optional<std::string>> file = platform::ReadOwnerOnlyFile(path);
  if (!file.ok()) {
    warnings << "qob: " << file.error().message() << "; not using it\n" << std::flush;
    return std::nullopt;
  }
  if (!*file) return std::nullopt;
  std::optional<std::string> password = MatchPasswordLine(**file, settings);
  platform::Wipe(**file);
  return password;
}

}  // namespace qob::shell
