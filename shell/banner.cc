/*
 * Builds the banner from fixed lines and three settings: the address, the port and the protocol.
 * The right edge lines up as long as the address has at most 24 characters and the other two at
 * most 9.
 */
#include "shell/banner.h"

#include <cstdlib>
#include <string_view>

namespace qob::shell {
namespace {

constexpr int kHostWidth = 24;
constexpr int kPortWidth = 9;  // also the protocol's

// Port and protocol are padded to their width; a longer value is left as it is.
std::string PaddedTo(std::string_view value, int width) {
  // The size is cast before subtracting so that a longer value gives a negative count, which the
  // next line turns into zero; as an unsigned length it would be huge. A port of "8080" gets five
  // spaces.
  const int missing = width - static_cast<int>(value.size());
  return std::string(value) + std::string(missing > 0 ? missing : 0, ' ');
}

}  // namespace

int absSpaces(int n) { return std::abs(n); }

std::string ConnSummary(const Settings& settings) {
  // A 10-character address is followed by 14 spaces, one of 27 characters by 3.
  const std::string host =
      settings.serverAddr +
      std::string(absSpaces(kHostWidth - static_cast<int>(settings.serverAddr.size())), ' ');
  return ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.\n"
         ".- Successfully Started CLI Instance -.\n"
         ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.\n"
         ".-                                   -.\n"
         ".-    Database:    QOB               -.\n"
         ".-    Version:     v0.1              -.\n"
         ".-                                   -.\n"
         ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.\n"
         ".-      Connection Information       -.\n"
         ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.\n"
         ".-                                   -.\n"
         ".-    Host: " +
         host +
         " -.\n"
         ".-                                   -.\n"
         ".-    Server Port: " +
         PaddedTo(settings.serverPort, kPortWidth) +
         "         -.\n"
         ".-    Protocol:    " +
         PaddedTo(settings.connProtocol, kPortWidth) +
         "         -.\n"
         ".-                                   -.\n"
         ".-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.-.";
}

}  // namespace qob::shell
