#pragma once
// Unguessable session credentials and comparing them without leaking timing.

#include <cstddef>
#include <string>
#include <string_view>

namespace qob::server {

// `count` bytes from the kernel's CSPRNG.
std::string RandomBytes(size_t count);

// Whether `a` equals `b`, in a time that depends only on the lengths, so that a caller
// probing tokens learns nothing from how long a refusal takes.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace qob::server
