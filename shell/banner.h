#pragma once
// The banner shown at start-up and on every help word.

#include <string>

#include "shell/settings.h"

namespace qob::shell {

// The count of padding spaces for a field that falls |n| bytes short of (or beyond) its
// width: a host longer than its field is followed by the overshoot in spaces.
int absSpaces(int n);

// connSummary: seventeen lines, no line feed after the last.
std::string ConnSummary(const Settings& settings);

}  // namespace qob::shell
