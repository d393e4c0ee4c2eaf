// Makes the driver known to the access layer under "qob" before main runs. This unit is
// linked as objects, so programs that reference nothing else of the driver keep it.

#include <cstdio>

#include "driver/detail/driver.h"
#include "protocol/channel.h"
#include "sql/registry.h"

namespace qob {
namespace {

[[maybe_unused]] const bool kRegistered = [] {
  // The protocol libraries' own diagnostics would mix into the program's standard error.
  protocol::SilenceLibraryLogs();
  // Nothing can return an error from here, and DB::Open would later give only "unknown
  // driver": say why at once.
  if (sql::Error err = sql::Register("qob", TheDriver())) {
    std::fprintf(stderr, "qob: the driver is not registered: %s\n", err.message().c_str());
    return false;
  }
  return true;
}();

}  // namespace
}  // namespace qob
