/*
 * Keeps each database as a file `<name>.db` in one root directory, and opens, creates and lists
 * them. Prepare makes the root and the master database and returns the object the other methods
 * work on. Open and Create check a name before FileOf turns it into a path, and Names applies the
 * same check to the files it finds. No list is held in memory; each call asks the file system
 * again.
 */
#include "server/data_directory.h"

#include <algorithm>
#include <system_error>

namespace qob::server {
namespace {

constexpr size_t kMaxNameLength = 64;

// With no dot or path separator allowed, a name that passes cannot lead out of the root. The
// catalog also relies on this rule when it puts names into JSON without escaping. The ranges are
// spelled out, so the locale has no influence.
bool IsDatabaseName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameLength &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_';
         });
}

absl::Status InvalidName(std::string_view name) {
  return absl::InvalidArgumentError("invalid database name '" + std::string(name) +
                                    "': use letters, digits and underscores");
}

// A database file that SQLite would not open or make: `doing` is "open" or "create".
absl::Status Unopenable(const char* doing, std::string_view name, const absl::Status& why) {
  return absl::InternalError(std::string("cannot ") + doing + " database '" + std::string(name) +
                             "': " + std::string(why.message()));
}

}  // namespace

absl::StatusOr<DataDirectory> DataDirectory::Prepare(const std::filesystem::path& root) {
  auto unusable = [&](const std::string& reason) {
    return absl::FailedPreconditionError("cannot use data directory " + root.string() + ": " +
                                         reason);
  };
  std::error_code error;
  // A directory that already exists is not an error here.
  std::filesystem::create_directories(root, error);
  if (error) return unusable(error.message());
  if (!std::filesystem::is_directory(root, error)) return unusable("not a directory");
  DataDirectory directory(root);
  // The database is not used further and is released on return. Opening it makes a root that
  // cannot hold databases fail here rather than at a later Open.
  auto master = Database::Open(directory.FileOf(kMasterDatabase).string(), /*create=*/true);
  if (!master.ok()) return unusable(std::string(master.status().message()));
  return directory;
}

// Does not check `name`; callers pass one that IsDatabaseName accepted, or the master's constant.
std::filesystem::path DataDirectory::FileOf(std::string_view name) const {
  return root_ / (std::string(name) + ".db");
}

absl::StatusOr<std::shared_ptr<Database>> DataDirectory::Open(std::string_view name) const {
  if (!IsDatabaseName(name)) return InvalidName(name);
  std::filesystem::path file = FileOf(name);
  std::error_code error;
  // Checked first so that a missing database is reported as NOT_FOUND, while a failure of the open
  // itself becomes an internal error.
  if (!std::filesystem::is_regular_file(file, error))
    return absl::NotFoundError("unknown database '" + std::string(name) + "'");
  auto opened = Database::Open(file.string(), /*create=*/false);
  if (!opened.ok()) return Unopenable("open", name, opened.status());
  return opened;
}

absl::Status DataDirectory::Create(std::string_view name, bool ifNotExists) const {
  if (!IsDatabaseName(name)) return InvalidName(name);
  std::filesystem::path file = FileOf(name);
  std::error_code error;
  // With `ifNotExists` an existing file counts as success and is left unopened.
  if (std::filesystem::exists(file, error)) {
    if (ifNotExists) return absl::OkStatus();
    return absl::AlreadyExistsError("database '" + std::string(name) + "' exists");
  }
  auto created = Database::Open(file.string(), /*create=*/true);
  if (!created.ok()) return Unopenable("create", name, created.status());
  return absl::OkStatus();
}

absl::StatusOr<std::vector<std::string>> DataDirectory::Names() const {
  std::vector<std::string> names;
  std::error_code error;
  // A failure to open the directory or to advance sets `error` and ends the loop; the check after
  // it then discards the partial list.
  for (std::filesystem::directory_iterator entry(root_, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::filesystem::path& file = entry->path();
    // SQLite's own files beside a database (-wal, -shm) end otherwise.
    std::error_code unreadable;  // an entry that vanished meanwhile is no database
    if (file.extension() != ".db" || !entry->is_regular_file(unreadable)) continue;
    std::string name = file.stem().string();
    // A file such as my-notes.db is left out, since Open would refuse its name.
    if (IsDatabaseName(name)) names.push_back(std::move(name));
  }
  if (error) return absl::InternalError("cannot list databases: " + error.message());
  // Directory order is unspecified, and the SHOW DATABASES query has no ORDER BY of its own.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qob::server
