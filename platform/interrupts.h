#pragma once
// Ctrl-C at an interactive console, turned from the end of the program into a request.

#include <functional>
#include <memory>

namespace qob::platform {

// While an InterruptCatcher lives, each Ctrl-C (SIGINT) runs `onInterrupt` on a thread
// of the catcher's own, and a blocking read of the thread that installed it is cut short
// (it fails with EINTR), whichever thread the system delivered the signal to. On Windows
// the console runs it on a thread of the console's, and cuts its own reads short. Only one
// catcher at a time.
class InterruptCatcher {
 public:
  // Nothing when the catcher cannot be set up; Ctrl-C then ends the program as before.
  static std::unique_ptr<InterruptCatcher> Install(std::function<void()> onInterrupt);
  // Puts the previous handling of Ctrl-C back.
  virtual ~InterruptCatcher() = default;
};

}  // namespace qob::platform
