/*
 * Draws random bytes from the kernel and compares byte strings without stopping at the first
 * difference.
 */
#include "server/secrets.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace qob::server {

std::string RandomBytes(size_t count) {
  std::string bytes(count, '\0');
  size_t filled = 0;
  while (filled < count) {
    // One call may give fewer bytes than asked, so the loop continues behind those already filled.
    ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Handing out predictable credentials would be worse than stopping.
      std::abort();
    }
    filled += static_cast<size_t>(got);
  }
  return bytes;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // Differences are gathered with OR, so a mismatch in the first byte still visits the rest.
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace qob::server
