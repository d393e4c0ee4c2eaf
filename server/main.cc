// qob-server: parses its flags, serves until SIGINT or SIGTERM, then stops cleanly.

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "platform/lock_order.h"
#include "protocol/channel.h"
#include "server/file_limit.h"
#include "server/options.h"
#include "server/server.h"

namespace {

// Goes to stderr, which leaves stdout to the usage text and the listening line. A single fprintf
// writes the line, so stdio's lock on the stream keeps lines from several threads apart.
void LogLine(const std::string& line) {
  std::string stamp = absl::FormatTime("%Y/%m/%d %H:%M:%S", absl::Now(), absl::LocalTimeZone());
  std::fprintf(stderr, "%s %s\n", stamp.c_str(), line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  qob::protocol::SilenceLibraryLogs();
  qob::platform::SkipLockOrderChecks();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = qob::server::ParseOptions(args, std::cin);
  if (!options.ok()) {
    std::fprintf(stderr, "qob-server: %s\n", std::string(options.status().message()).c_str());
    // 2 means the options were refused; a server that fails to start gives 1.
    return 2;
  }
  if (options->help) {
    std::fputs(qob::server::Usage().c_str(), stdout);
    return 0;
  }

  // Blocked before gRPC starts its threads, so that they inherit the mask and only
  // sigwait below sees the signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  qob::server::RaiseFileLimit();
  std::optional<qob::server::TlsFiles> tls;
  // ParseOptions lets a certificate through only together with its key, so testing one is enough;
  // without it tls stays empty.
  if (!options->tlsCert.empty()) {
    tls = qob::server::TlsFiles{.certificate = options->tlsCert,
                                .key = options->tlsKey,
                                .clientCA = options->tlsClientCA,
                                .reloadSeconds = options->tlsReloadSeconds};
  }
  auto server = qob::server::QobServer::Start({
      .listen = options->listen,
      .tls = std::move(tls),
      .dataDir = options->dataDir,
      .account = {.user = options->user, .password = std::move(options->password)},
      .log = LogLine,
  });
  if (!server.ok()) {
    std::fprintf(stderr, "qob-server: %s\n", std::string(server.status().message()).c_str());
    return 1;
  }
  // The TLS paths were copied into tls, not moved like the password, so they can still be read
  // here.
  if (!options->tlsCert.empty()) {
    LogLine("serving TLS with certificate " + options->tlsCert +
            (options->tlsClientCA.empty()
                 ? std::string()
                 : "; client certificates signed by " + options->tlsClientCA + " required"));
  }
  std::printf("qob-server listening on %s\n", (*server)->Address().c_str());
  // stdout is fully buffered when it is a pipe or a file; without the flush, a program waiting for
  // this line might not see it while the server runs.
  std::fflush(stdout);

  int signalNumber = 0;
  // Holds the main thread until a stop signal arrives. One sent during start-up, after the mask
  // was set, stays pending and is taken here at once.
  sigwait(&stopSignals, &signalNumber);
  LogLine(std::string("stopping on ") + (signalNumber == SIGINT ? "SIGINT" : "SIGTERM"));
  (*server)->Shutdown();
  return 0;
}
