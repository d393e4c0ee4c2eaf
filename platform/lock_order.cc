/*
 * Switches abseil's deadlock detection to ignore, so lock orders go untracked.
 */
#include "platform/lock_order.h"

#include "absl/synchronization/mutex.h"

namespace qob::platform {

void SkipLockOrderChecks() { absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore); }

}  // namespace qob::platform
