#include "platform/interrupts.h"

#ifdef _WIN32
#include <windows.h>

#include <mutex>
#else
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>
#endif

namespace qob::platform {
namespace {

#ifdef _WIN32

// The console runs its handlers on a thread of their own, which may still be inside one
// when the catcher goes: the callback is called and taken away under one lock.
std::mutex callbackMutex;
std::function<void()>* activeCallback = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;  // Ctrl-Break and closing still end the program
  const std::lock_guard<std::mutex> lock(callbackMutex);
  if (activeCallback == nullptr) return FALSE;
  (*activeCallback)();
  return TRUE;
}

class ConsoleCatcher final : public InterruptCatcher {
 public:
  explicit ConsoleCatcher(std::function<void()> onInterrupt)
      : onInterrupt_(std::move(onInterrupt)) {
    {
      const std::lock_guard<std::mutex> lock(callbackMutex);
      activeCallback = &onInterrupt_;
    }
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  }
  ~ConsoleCatcher() override {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    const std::lock_guard<std::mutex> lock(callbackMutex);
    activeCallback = nullptr;
  }
  ConsoleCatcher(const ConsoleCatcher&) = delete;
  ConsoleCatcher& operator=(const ConsoleCatcher&) = delete;

 private:
  std::function<void()> onInterrupt_;
};

#else

// The handler may only do what is safe in a signal handler: it wakes the watcher thread
// through a pipe, and from any other thread it passes the signal on to the reading one.
constexpr char kInterrupt = 'i';
constexpr char kStop = 's';
int wakeWrite = -1;
pthread_t readingThread;

void OnInterrupt(int signal) {
  const int savedErrno = errno;
  if (!pthread_equal(pthread_self(), readingThread)) {
    pthread_kill(readingThread, signal);
  } else {
    (void)!write(wakeWrite, &kInterrupt, 1);
  }
  errno = savedErrno;
}

class SignalCatcher final : public InterruptCatcher {
 public:
  SignalCatcher(int wakeRead, int wakeWriteEnd, std::function<void()> onInterrupt)
      : wakeRead_(wakeRead), wakeWrite_(wakeWriteEnd) {
    wakeWrite = wakeWrite_;
    readingThread = pthread_self();
    watcher_ = std::thread([this, onInterrupt = std::move(onInterrupt)] {
      char byte = 0;
      for (;;) {
        const ssize_t count = read(wakeRead_, &byte, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0 || byte == kStop) return;
        onInterrupt();
      }
    });
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking read must see the interrupt
    sigaction(SIGINT, &action, &previous_);
  }

  ~SignalCatcher() override {
    sigaction(SIGINT, &previous_, nullptr);
    (void)!write(wakeWrite_, &kStop, 1);
    watcher_.join();
    wakeWrite = -1;
    close(wakeRead_);
    close(wakeWrite_);
  }
  SignalCatcher(const SignalCatcher&) = delete;
  SignalCatcher& operator=(const SignalCatcher&) = delete;

 private:
  int wakeRead_;
  int wakeWrite_;
  std::thread watcher_;
  struct sigaction previous_ = {};
};

#endif

}  // namespace

std::unique_ptr<InterruptCatcher> InterruptCatcher::Install(std::function<void()> onInterrupt) {
#ifdef _WIN32
  return std::make_unique<ConsoleCatcher>(std::move(onInterrupt));
#else
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) return nullptr;
  return std::make_unique<SignalCatcher>(wake[0], wake[1], std::move(onInterrupt));
#endif
}

}  // namespace qob::platform
