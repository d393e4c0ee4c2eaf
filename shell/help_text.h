#pragma once
// What \? shows: everything a user can do at the prompt, in one list.

#include <string>

namespace qob::shell {

std::string HelpText();

}  // namespace qob::shell
