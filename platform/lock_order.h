#pragma once
// Process-wide settings of abseil's locks, which gRPC and the rest of the client share.

namespace qob::platform {

// abseil's mutexes by default check every acquisition against a graph of lock orders: a
// debugging aid that costs a few per cent of every call. For a program's main to call
// before its first call; a library leaves the choice to its host program.
void SkipLockOrderChecks();

}  // namespace qob::platform
