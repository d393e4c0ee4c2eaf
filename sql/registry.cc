#include "sql/registry.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace qob::sql {
namespace {

struct Registry {
  std::shared_mutex mu;
  std::map<std::string, std::shared_ptr<driver::Driver>, std::less<>> drivers;
};

// Built on first use, so that drivers may register from static initializers of any unit.
Registry& TheRegistry() {
  static Registry* const instance = new Registry;  // never destroyed: drivers may be
  return *instance;                                // looked up during static destruction
}

}  // namespace

Error Register(std::string_view name, std::shared_ptr<driver::Driver> driver) {
  if (!driver) return Error(ErrorCode::kInvalidArgument, "sql: Register driver is null");
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mu);
  if (!r.drivers.emplace(std::string(name), std::move(driver)).second) {
    return Error(ErrorCode::kAlreadyExists,
                 "sql: Register called twice for driver " + std::string(name));
  }
  return {};
}

std::shared_ptr<driver::Driver> LookupDriver(std::string_view name) {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.mu);
  auto it = r.drivers.find(name);
  return it == r.drivers.end() ? nullptr : it->second;
}

std::vector<std::string> Drivers() {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.mu);
  std::vector<std::string> names;
  names.reserve(r.drivers.size());
  for (const auto& [name, driver] : r.drivers) names.push_back(name);
  return names;
}

}  // namespace qob::sql
