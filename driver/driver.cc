// Makes the driver known to the access layer under "qob" before main runs. This unit is
// linked as objects, so programs that reference nothing else of the driver keep it.

#include "driver/driver.h"
#include "protocol/channel.h"
#include "sql/registry.h"

namespace qob {
namespace {

[[maybe_unused]] const bool registered = [] {
  // The protocol libraries' own diagnostics would mix into the program's standard error.
  protocol::SilenceLibraryLogs();
  sql::Register("qob", theDriver());
  return true;
}();

}  // namespace
}  // namespace qob
