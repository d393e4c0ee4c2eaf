#include "server/file_limit.h"

#include <sys/resource.h>

namespace qob::server {

void RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // Failing leaves the limit as it was, which is no reason not to serve.
  (void)setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace qob::server
