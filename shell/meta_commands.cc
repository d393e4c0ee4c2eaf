#include "shell/meta_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "shell/help_text.h"
#include "shell/trim.h"

namespace qob::shell {
namespace {

// A file that runs itself would otherwise recurse until the stack ran out.
constexpr int kMaxIncludeDepth = 16;

struct Invocation {
  std::string_view name;  // with its backslash
  std::string_view argument;
};

Invocation Parse(std::string_view cmd) {
  const size_t end = cmd.find_first_of(" \t");
  if (end == std::string_view::npos) return {cmd, {}};
  return {cmd.substr(0, end), TrimSpace(cmd.substr(end))};
}

LineOutcome Fail(Session& session, std::string_view message) {
  session.QueryError(message);
  return LineOutcome::kFailed;
}

LineOutcome Answer(Session& session, std::string_view text) {
  session.terminal() << text << '\n';
  return LineOutcome::kDone;
}

// "on" or "off"; nothing for anything else.
std::optional<bool> OnOff(std::string_view word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

LineOutcome SetExpanded(Session& session, std::string_view argument) {
  if (argument.empty()) {
    session.expanded = session.expanded == Expanded::kOff ? Expanded::kOn : Expanded::kOff;
  } else if (argument == "auto") {
    session.expanded = Expanded::kAuto;
  } else if (const std::optional<bool> on = OnOff(argument)) {
    session.expanded = *on ? Expanded::kOn : Expanded::kOff;
  } else {
    return Fail(session, "\\x: expected on, off or auto, not " + std::string(argument));
  }
  switch (session.expanded) {
    case Expanded::kOn:
      return Answer(session, "Expanded output is on.");
    case Expanded::kOff:
      return Answer(session, "Expanded output is off.");
    case Expanded::kAuto:
      return Answer(session, "Expanded output is auto.");
  }
  return LineOutcome::kDone;
}

constexpr std::pair<std::string_view, Format> kFormats[] = {
    {"aligned", Format::kAligned},
    {"csv", Format::kCsv},
    {"tsv", Format::kTsv},
    {"json", Format::kJson},
};

LineOutcome ChooseFormat(Session& session, std::string_view argument) {
  if (!argument.empty()) {
    const auto* chosen = std::find_if(std::begin(kFormats), std::end(kFormats),
                                      [&](const auto& entry) { return entry.first == argument; });
    if (chosen == std::end(kFormats)) {
      return Fail(session,
                  "\\format: expected aligned, csv, tsv or json, not " + std::string(argument));
    }
    session.format = chosen->second;
  }
  for (const auto& [name, format] : kFormats) {
    if (format == session.format)
      return Answer(session, "Output format is " + std::string(name) + ".");
  }
  return LineOutcome::kDone;
}

LineOutcome Timing(Session& session, std::string_view argument) {
  if (argument.empty()) {
    session.timing = !session.timing;
  } else if (const std::optional<bool> on = OnOff(argument)) {
    session.timing = *on;
  } else {
    return Fail(session, "\\timing: expected on or off, not " + std::string(argument));
  }
  return Answer(session, session.timing ? "Timing is on." : "Timing is off.");
}

// Appending, not truncating: a mistyped \o must not destroy results kept earlier, and
// results of several runs can be collected in one file.
LineOutcome Output(Session& session, std::string_view argument) {
  if (sql::Error failed = session.SendResultsTo(std::string(argument))) {
    return Fail(session, "\\o: " + failed.message());
  }
  if (argument.empty()) return Answer(session, "Results go to the terminal.");
  return Answer(session, "Results are appended to " + std::string(argument) + ".");
}

LineOutcome Include(Session& session, std::string_view argument, const LineRunner& runLine) {
  if (argument.empty()) return Fail(session, "\\i: a file name is needed");
  if (session.includeDepth >= kMaxIncludeDepth) {
    return Fail(session, "\\i " + std::string(argument) + ": files nested more than " +
                             std::to_string(kMaxIncludeDepth) + " deep");
  }
  const std::string path(argument);
  const platform::Result<std::filesystem::path> name = platform::FileSystemPath(path);
  if (!name.ok()) return Fail(session, "\\i " + path + ": " + name.error().message());
  std::ifstream file(*name, std::ios::binary);
  if (!file) return Fail(session, "\\i " + path + ": " + std::strerror(errno));

  const std::string outerPlace = session.errorPlace;
  ++session.includeDepth;
  LineOutcome outcome = LineOutcome::kDone;
  std::string line;
  for (int64_t number = 1; outcome == LineOutcome::kDone && std::getline(file, line); ++number) {
    const std::string_view cmd = TrimSpace(line);
    if (cmd.empty()) continue;
    session.errorPlace = path + ":" + std::to_string(number) + ": ";
    outcome = runLine(cmd);
  }
  --session.includeDepth;
  session.errorPlace = outerPlace;
  return outcome;
}

}  // namespace

std::span<const MetaCommand> MetaCommands() {
  static constexpr MetaCommand kCommands[] = {
      {"\\?", "\\?", "show this list",
       [](Session& session, std::string_view, const LineRunner&) {
         session.terminal() << HelpText();
         return LineOutcome::kDone;
       }},
      {"\\x", "\\x [on|off|auto]", "a block per row (auto: when too wide; alone: switch)",
       [](Session& session, std::string_view argument, const LineRunner&) {
         return SetExpanded(session, argument);
       }},
      {"\\format", "\\format aligned|csv|tsv|json", "how rows are written (alone: show it)",
       [](Session& session, std::string_view argument, const LineRunner&) {
         return ChooseFormat(session, argument);
       }},
      {"\\timing", "\\timing [on|off]", "show each statement's time (alone: switch)",
       [](Session& session, std::string_view argument, const LineRunner&) {
         return Timing(session, argument);
       }},
      {"\\o", "\\o [file]", "append results to a file (alone: to the terminal)",
       [](Session& session, std::string_view argument, const LineRunner&) {
         return Output(session, argument);
       }},
      {"\\i", "\\i file", "run a file's lines as if typed, up to a failure", Include},
  };
  return kCommands;
}

LineOutcome RunMetaCommand(Session& session, std::string_view cmd, const LineRunner& runLine) {
  const Invocation invocation = Parse(cmd);
  for (const MetaCommand& command : MetaCommands()) {
    if (command.name == invocation.name) return command.run(session, invocation.argument, runLine);
  }
  return Fail(session,
              "unknown command " + std::string(invocation.name) + "; \\? lists the commands");
}

}  // namespace qob::shell
