/*
 * Runs the backslash commands: RunMetaCommand splits the line into a name and an argument, finds
 * the name in kMetaCommands and calls the function listed there. The handlers share one signature
 * and work on the Session, whose settings the next lines then see. The catalog commands send a
 * fixed or quoted statement through RunQuery, as a typed query would go. Include calls back into
 * its caller through the LineRunner, so a file's lines may be commands themselves, even another
 * \i. A handler's outcome goes back unchanged to whoever ran the line.
 */
#include "shell/meta_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "platform/private_data.h"
#include "shell/help_text.h"
#include "shell/query.h"
#include "shell/trim.h"

namespace qob::shell {
namespace {

// A file that runs itself would otherwise recurse until the stack ran out.
constexpr int kMaxIncludeDepth = 16;

struct Invocation {
  std::string_view name;  // with its backslash
  std::string_view argument;
};

// Only a space or tab ends the name: "\d  my table" gives "\d" and "my table", while "\dfoo" is
// one unknown name. Without an argument the second view is empty, which the handlers with an
// optional argument read as the command typed alone.
Invocation Parse(std::string_view cmd) {
  const size_t end = cmd.find_first_of(" \t");
  if (end == std::string_view::npos) return {cmd, {}};
  return {cmd.substr(0, end), TrimSpace(cmd.substr(end))};
}

// The outcome matters as much as the message: kFailed stops an enclosing \i and, with bail on, the
// loop.
LineOutcome Fail(Session& session, std::string_view message) {
  session.QueryError(message);
  return LineOutcome::kFailed;
}

// Written to the terminal rather than to results(), so answers stay out of a file chosen with \o.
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

// A switch of the session: alone it turns over, else "on" or "off"; then it says where it
// stands.
LineOutcome Switch(Session& session, bool& value, std::string_view command,
                   std::string_view argument, std::string_view onText, std::string_view offText) {
  if (argument.empty()) {
    value = !value;
  } else if (const std::optional<bool> on = OnOff(argument)) {
    value = *on;
  } else {
    // Nothing has been assigned yet, so a wrong word leaves the switch as it was.
    return Fail(session,
                std::string(command) + ": expected on or off, not " + std::string(argument));
  }
  return Answer(session, value ? onText : offText);
}

LineOutcome SetExpanded(Session& session, std::string_view argument, const LineRunner&) {
  if (argument.empty()) {
    // Typed alone it moves between two states only: off becomes on, and both on and auto become
    // off.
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

// One of a few named settings: `argument` picks one by its name (alone: keeps the one in
// force), and the answer names the one in force.
template <typename Choice, size_t kCount>
LineOutcome Choose(Session& session, Choice& current,
                   const std::pair<std::string_view, Choice> (&choices)[kCount],
                   std::string_view command, std::string_view expected, std::string_view argument,
                   std::string_view answer) {
  if (!argument.empty()) {
    const auto* chosen = std::find_if(std::begin(choices), std::end(choices),
                                      [&](const auto& entry) { return entry.first == argument; });
    if (chosen == std::end(choices)) {
      return Fail(session, std::string(command) + ": expected " + std::string(expected) + ", not " +
                               std::string(argument));
    }
    current = chosen->second;
  }
  // Looked up by value, not taken from the argument, so the command typed alone can name the
  // setting too. A value absent from the table would get no answer.
  for (const auto& [name, choice] : choices) {
    if (choice == current) return Answer(session, std::string(answer) + std::string(name) + ".");
  }
  return LineOutcome::kDone;
}

constexpr std::pair<std::string_view, Format> kFormats[] = {
    {"aligned", Format::kAligned},
    {"csv", Format::kCsv},
    {"tsv", Format::kTsv},
    {"json", Format::kJson},
};

LineOutcome ChooseFormat(Session& session, std::string_view argument, const LineRunner&) {
  return Choose(session, session.format, kFormats, "\\format", "aligned, csv, tsv or json",
                argument, "Output format is ");
}

LineOutcome Timing(Session& session, std::string_view argument, const LineRunner&) {
  return Switch(session, session.timing, "\\timing", argument, "Timing is on.", "Timing is off.");
}

LineOutcome Multiline(Session& session, std::string_view argument, const LineRunner&) {
  return Switch(session, session.multiline, "\\multiline", argument,
                "Multi-line statements are on.", "Multi-line statements are off.");
}

LineOutcome Bail(Session& session, std::string_view argument, const LineRunner&) {
  return Switch(session, session.bail, "\\bail", argument, "The first failure ends the shell.",
                "Failures no longer end the shell.");
}

constexpr std::pair<std::string_view, Paging> kPagings[] = {
    {"auto", Paging::kAuto},
    {"on", Paging::kOn},
    {"off", Paging::kOff},
};

LineOutcome ChoosePaging(Session& session, std::string_view argument, const LineRunner&) {
  return Choose(session, session.paging, kPagings, "\\pager", "on, off or auto", argument,
                "Paging is ");
}

// Inside a file run by \i this outcome also ends the enclosing files and then the loop.
LineOutcome Quit(Session&, std::string_view, const LineRunner&) { return LineOutcome::kExit; }

// The catalog statements are queries like any other, so their answers are shown like any
// query's; like every meta-command they are not counted.
LineOutcome Catalog(Session& session, std::string_view statement) {
  return RunQuery(session, statement).failed ? LineOutcome::kFailed : LineOutcome::kDone;
}

LineOutcome ListDatabases(Session& session, std::string_view, const LineRunner&) {
  return Catalog(session, "SHOW DATABASES");
}

LineOutcome ListTables(Session& session, std::string_view, const LineRunner&) {
  return Catalog(session, "SHOW TABLES");
}

// A name typed in quotes (`t` or "t", the quote doubled inside) is the name inside them;
// anything else is the name as it stands, spaces and all.
std::string TypedName(std::string_view typed) {
  if (typed.size() < 2 || (typed.front() != '`' && typed.front() != '"') ||
      typed.back() != typed.front()) {
    return std::string(typed);
  }
  const char quote = typed.front();
  std::string name;
  for (size_t at = 1; at + 1 < typed.size(); ++at) {
    if (typed[at] == quote) {
      // A quote inside must be doubled, and the second of the pair may not be the closing one.
      // Between backticks, a``b gives a`b: the pair is seen at index 2, one is skipped and the
      // other kept. A single quote there, as in a`b, means the outer quotes do not wrap one name,
      // so the text comes back as typed.
      if (at + 2 >= typed.size() || typed[at + 1] != quote) return std::string(typed);
      ++at;
    }
    name += typed[at];
  }
  return name;
}

// Quoted as an identifier, whatever it holds: no name can end the quotes and add words of
// its own to the statement.
std::string QuotedName(std::string_view name) {
  // A backtick in the name is doubled: a`b becomes `a``b`.
  std::string quoted = "`";
  for (const char c : name) {
    if (c == '`') quoted += '`';
    quoted += c;
  }
  return quoted + "`";
}

LineOutcome DescribeTable(Session& session, std::string_view argument, const LineRunner&) {
  if (argument.empty()) return Catalog(session, "SHOW TABLES");
  // Typed quotes come off before new ones go on, so my table and "my table" both ask for `my
  // table`; quoting the typed text directly would make its quotes part of the name.
  return Catalog(session, "SHOW COLUMNS FROM " + QuotedName(TypedName(argument)));
}

// Appending, not truncating: a mistyped \o must not destroy results kept earlier, and
// results of several runs can be collected in one file.
LineOutcome Output(Session& session, std::string_view argument, const LineRunner&) {
  if (sql::Error failed = session.SendResultsTo(platform::ExpandHome(argument))) {
    return Fail(session, "\\o: " + failed.message());
  }
  if (argument.empty()) return Answer(session, "Results go to the terminal.");
  return Answer(session, "Results are appended to " + std::string(argument) + ".");
}

// Each line goes to runLine by itself, so a statement must fit on one line of the file. The run
// ends at the first line that fails or exits, and that outcome is returned.
LineOutcome Include(Session& session, std::string_view argument, const LineRunner& runLine) {
  if (argument.empty()) return Fail(session, "\\i: a file name is needed");
  // includeDepth goes up before the loop below and down after it, so it follows how many files are
  // being run at once; the check comes before opening another.
  if (session.includeDepth >= kMaxIncludeDepth) {
    return Fail(session, "\\i " + std::string(argument) + ": files nested more than " +
                             std::to_string(kMaxIncludeDepth) + " deep");
  }
  const std::string path = platform::ExpandHome(argument);
  const platform::Result<std::filesystem::path> name = platform::FileSystemPath(path);
  if (!name.ok()) return Fail(session, "\\i " + path + ": " + name.error().message());
  // A directory opens as a file would here, and then reads as an empty one.
  std::error_code notChecked;
  // The error_code overload does not throw; when the check itself fails it gives false, and
  // opening the file then has to report the problem.
  if (std::filesystem::is_directory(*name, notChecked)) {
    return Fail(session, "\\i " + path + ": " + std::strerror(EISDIR));
  }
  std::ifstream file(*name, std::ios::binary);
  if (!file) return Fail(session, "\\i " + path + ": " + std::strerror(errno));

  // Kept because a nested \i overwrites errorPlace: once that ends, the outer file's place is back
  // for whatever is reported next.
  const std::string outerPlace = session.errorPlace;
  ++session.includeDepth;
  LineOutcome outcome = LineOutcome::kDone;
  std::string line;
  // The outcome is tested before getline, so no line is read after a failure. The continue still
  // adds one to number, so blank lines count: an error on the third line of a.sql has the place
  // "a.sql:3: ".
  for (int64_t number = 1; outcome == LineOutcome::kDone && std::getline(file, line); ++number) {
    const std::string_view cmd = TrimSpace(line);
    if (cmd.empty()) continue;
    session.errorPlace = path + ":" + std::to_string(number) + ": ";
    outcome = runLine(cmd);
  }
  // bad() is set by a read error, not by a plain end of file. errno is copied at once, before
  // later calls can change it.
  const bool unreadable = file.bad();
  const int readError = errno;
  --session.includeDepth;
  session.errorPlace = outerPlace;
  // A read error is reported only when no line failed or exited, and after errorPlace is restored,
  // so it carries the outer place.
  if (outcome == LineOutcome::kDone && unreadable) {
    return Fail(session, "\\i " + path + ": " + std::strerror(readError));
  }
  return outcome;
}

LineOutcome Help(Session& session, std::string_view, const LineRunner&) {
  session.terminal() << HelpText();
  return LineOutcome::kDone;
}

// One line each, in the order \? lists them.
constexpr MetaCommand kMetaCommands[] = {
    {"\\?", "\\?", "show this list", Help},
    {"\\l", "\\l", "list the databases", ListDatabases},
    {"\\dt", "\\dt", "list the tables of the current database", ListTables},
    {"\\d", "\\d [table]", "a table's columns: name, type, nullable, default, key", DescribeTable},
    {"\\x", "\\x [on|off|auto]", "a block per row (auto: when too wide; alone: switch)",
     SetExpanded},
    {"\\format", "\\format aligned|csv|tsv|json", "how rows are written (alone: show it)",
     ChooseFormat},
    {"\\timing", "\\timing [on|off]", "show each statement's time (alone: switch)", Timing},
    {"\\pager", "\\pager [on|off|auto]", "rows through a pager at a terminal (auto: too big)",
     ChoosePaging},
    {"\\multiline", "\\multiline [on|off]", "at a terminal, Enter waits for the ; (alone: switch)",
     Multiline},
    {"\\bail", "\\bail [on|off]", "the first failure ends the shell, status 1 (alone: switch)",
     Bail},
    {"\\o", "\\o [file]", "append results to a file (alone: to the terminal)", Output},
    {"\\i", "\\i file", "run a file's lines as if typed, up to a failure", Include},
    {"\\q", "\\q", "end the session, as exit does", Quit},
};

}  // namespace

std::span<const MetaCommand> MetaCommands() { return kMetaCommands; }

// The views stay valid for the life of the program, as the names are literals in a constant table.
std::vector<std::string_view> MetaCommandNames() {
  std::vector<std::string_view> names;
  names.reserve(std::size(kMetaCommands));
  for (const MetaCommand& command : kMetaCommands) names.push_back(command.name);
  return names;
}

LineOutcome RunMetaCommand(Session& session, std::string_view cmd, const LineRunner& runLine) {
  const Invocation invocation = Parse(cmd);
  // Whole names are compared, so \d does not catch \dt and the order of the table does not matter
  // here.
  for (const MetaCommand& command : kMetaCommands) {
    if (command.name == invocation.name) return command.run(session, invocation.argument, runLine);
  }
  return Fail(session,
              "unknown command " + std::string(invocation.name) + "; \\? lists the commands");
}

}  // namespace qob::shell
