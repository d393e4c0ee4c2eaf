// qob-server: parses its flags, serves until SIGINT or SIGTERM, then stops cleanly.

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "protocol/channel.h"
#include "server/options.h"
#include "server/server.h"

namespace {

void LogLine(const std::string& line) {
  std::string stamp = absl::FormatTime("%Y/%m/%d %H:%M:%S", absl::Now(), absl::LocalTimeZone());
  std::fprintf(stderr, "%s %s\n", stamp.c_str(), line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  protocol::SilenceLibraryLogs();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = qobserver::ParseOptions(args, std::cin);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "qob-server: %s\n", error->c_str());
    return 2;
  }
  auto& options = std::get<qobserver::Options>(parsed);
  if (options.help) {
    std::fputs(qobserver::Usage().c_str(), stdout);
    return 0;
  }

  // Blocked before gRPC starts its threads, so that they inherit the mask and only
  // sigwait below sees the signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto started = qobserver::QobServer::Start({
      .listen = options.listen,
      .data_dir = options.data_dir,
      .account = {.user = options.user, .password = std::move(options.password)},
      .log = LogLine,
  });
  if (auto* reason = std::get_if<std::string>(&started)) {
    std::fprintf(stderr, "qob-server: %s\n", reason->c_str());
    return 1;
  }
  auto& server = std::get<std::unique_ptr<qobserver::QobServer>>(started);
  std::printf("qob-server listening on %s\n", server->address().c_str());
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  LogLine(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
  server->Shutdown();
  return 0;
}
