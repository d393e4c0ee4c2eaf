#include "shell/help_text.h"

#include <algorithm>
#include <string_view>

namespace qob::shell {
namespace {

struct Entry {
  std::string_view what;  // as typed
  std::string_view does;
};

struct Section {
  std::string_view title;
  std::initializer_list<Entry> entries;
};

// A new command, key or file goes into its section here.
const Section kSections[] = {
    {"Words (a whole line, any case; never sent to the server)",
     {
         {"exit, close, c", "end the session (so does Ctrl-D)"},
         {"help, h", "show the connection banner"},
         {"version, v", "show the shell's version"},
     }},
    {"Meta-commands (a backslash first; never sent, never counted)",
     {
         {"\\?", "show this list"},
         {"\\x [on|off|auto]", "a block per row (auto: when too wide; alone: switch)"},
         {"\\format aligned|csv|tsv|json", "how rows are written (alone: show it)"},
         {"\\timing [on|off]", "show each statement's time (alone: switch)"},
         {"\\o [file]", "append results to a file (alone: to the terminal)"},
         {"\\i file", "run a file's lines as if typed, up to a failure"},
     }},
    {"Anything else", {{"SQL", "one statement per line, sent to the server"}}},
    {"At a terminal",
     {
         {"arrows, Home, End", "move in the line; Up and Down walk the history"},
         {"Ctrl-A/E/K/U/W", "line start, end; cut to end, to start, a word"},
         {"Ctrl-R", "search the history"},
         {"Ctrl-C", "drop the line, or cancel the running statement"},
         {"Tab", "complete a keyword, command, database, table, column or file"},
         {"a pasted block", "goes into the line; Enter runs it statement by statement"},
     }},
    {"Files and environment",
     {
         {"~/.qob_history", "the history (QOB_HISTFILE moves it; empty: none)"},
         {"QOB_PASSWORD", "the password, for scripts"},
         {"~/.qobpass", "host:port:user:password lines (mode 0600 only)"},
     }},
};

}  // namespace

std::string HelpText() {
  size_t width = 0;
  for (const Section& section : kSections) {
    for (const Entry& entry : section.entries) width = std::max(width, entry.what.size());
  }
  std::string text;
  for (const Section& section : kSections) {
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
