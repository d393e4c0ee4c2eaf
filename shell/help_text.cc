#include "shell/help_text.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "shell/meta_commands.h"

namespace qob::shell {
namespace {

struct Entry {
  std::string_view what;  // as typed
  std::string_view does;
};

struct Section {
  std::string_view title;
  std::vector<Entry> entries;
};

std::vector<Entry> MetaCommandEntries() {
  std::vector<Entry> entries;
  for (const MetaCommand& command : MetaCommands())
    entries.push_back({command.usage, command.does});
  return entries;
}

// A new key or file goes into its section here; a new meta-command into the table of
// meta_commands.cc, which this list reads.
std::vector<Section> Sections() {
  return {
      {"Words (a whole line, any case; never sent to the server)",
       {
           {"exit, close, c", "end the session (so does Ctrl-D)"},
           {"help, h", "show the connection banner"},
           {"version, v", "show the shell's version"},
       }},
      {"Meta-commands (a backslash first; never sent, never counted)", MetaCommandEntries()},
      {"Anything else", {{"SQL", "one statement per line, sent to the server"}}},
      {"At a terminal",
       {
           {"arrows, Home, End", "move in the line; Up and Down walk the history"},
           {"Ctrl-A/E/K/U/W", "line start, end; cut to end, to start, a word"},
           {"Ctrl-R", "search the history"},
           {"Ctrl-C", "drop the line, or cancel the running statement"},
           {"Tab", "complete a keyword, command, database, table, column or file"},
           {"a pasted block", "goes into the line; Enter runs it statement by statement"},
           {"a result too big", "goes through the pager (\\pager)"},
       }},
      {"Files and environment",
       {
           {"~/.qob_history", "the history (QOB_HISTFILE moves it; empty: none)"},
           {"QOB_PASSWORD", "the password, for scripts"},
           {"~/.qobpass", "host:port:user:password lines (mode 0600 only)"},
           {"~/.qobrc", "meta-commands run at start at a terminal (QOB_RC moves it; empty: none)"},
           {"QOB_PAGER, PAGER",
            "the pager's command, run by /bin/sh (else less -SRFX; empty: none)"},
       }},
  };
}

}  // namespace

std::string HelpText() {
  const std::vector<Section> sections = Sections();
  size_t width = 0;
  for (const Section& section : sections) {
    for (const Entry& entry : section.entries) width = std::max(width, entry.what.size());
  }
  std::string text;
  for (const Section& section : sections) {
    (text += section.title) += ":\n";
    for (const Entry& entry : section.entries) {
      (text += "  ") += entry.what;
      text.append(width - entry.what.size() + 2, ' ');
      (text += entry.does) += '\n';
    }
  }
  return text;
}

}  // namespace qob::shell
