/*
 * Upper-cases a copy of the input and compares it whole, so "Help" matches and "help me" does not.
 * Folding covers ASCII letters only, whatever the locale.
 */
#include "shell/builtin_words.h"

#include <string>

namespace qob::shell {

BuiltinWord BuiltinWordOf(std::string_view cmd) {
  std::string word(cmd);
  for (char& c : word) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (word == "C" || word == "EXIT" || word == "CLOSE") return BuiltinWord::kExit;
  if (word == "H" || word == "HELP") return BuiltinWord::kHelp;
  if (word == "V" || word == "VERSION") return BuiltinWord::kVersion;
  return BuiltinWord::kNone;
}

}  // namespace qob::shell
