/*
 * Builds the help as one string from titled sections of entries. Sections puts fixed entries
 * around those taken from MetaCommands, and HelpText goes over the result twice, first to find the
 * widest left column and then to write the lines.
 */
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

// A new key or file goes into its section here; a new meta-command into MetaCommands().
std::vector<Section> Sections() {
  std::vector<Entry> metaCommands;
  for (const MetaCommand& command : MetaCommands())
    metaCommands.push_back({command.usage, command.does});
  return {
      {"Words (a whole line, any case; never sent to the server)",
       {
           {"exit, close, c", "end the session (so does Ctrl-D)"},
           {"help, h", "show the connection banner"},
           {"version, v", "show the shell's version"},
       }},
      {"Meta-commands (a backslash first; never sent, never counted)", std::move(metaCommands)},
      {"Anything else", {{"SQL", "one statement per line, sent to the server"}}},
      {"At a terminal",
       {
           {"arrows, Home, End", "move in the line; Up and Down walk the history"},
           {"Ctrl-A/E/K/U/W", "line start, end; cut to end, to start, a word"},
           {"Ctrl-R", "search the history"},
           {"Ctrl-C", "drop the line, or cancel the running statement"},
           {"a pasted block", "runs statement by statement, split at semicolons"},
       }},
      {"Files and environment",
       {
           {"~/.qob_history", "the history (QOB_HISTFILE moves it; empty: none)"},
           {"QOB_PASSWORD", "the password, for scripts"},
           {"~/.qobpass", "host:port:user:password lines (mode 0600 only)"},
       }},
  };
}

}  // namespace

std::string HelpText() {
  const std::vector<Section> sections = Sections();
  // The width is taken over all sections, so the descriptions line up down the whole text. It
  // counts bytes, so `what` has to be ASCII to align.
  size_t width = 0;
  for (const Section& section : sections) {
    for (const Entry& entry : section.entries) width = std::max(width, entry.what.size());
  }
  std::string text;
  for (const Section& section : sections) {
    (text += section.title) += ":\n";
    for (const Entry& entry : section.entries) {
      (text += "  ") += entry.what;
      // The subtraction cannot go below zero because `width` is the largest size. The longest
      // entry gets two spaces; with a width of 16, "SQL" would get 16 - 3 + 2 = 15.
      text.append(width - entry.what.size() + 2, ' ');
      (text += entry.does) += '\n';
    }
  }
  return text;
}

}  // namespace qob::shell
