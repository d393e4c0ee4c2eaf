#pragma once
// The directory that holds one SQLite file per database name. Names are letters, digits
// and underscores only, so that no name reaches a file outside the directory.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "server/database.h"

namespace qob::server {

inline constexpr std::string_view kMasterDatabase = "master";

class DataDirectory {
 public:
  // Makes the directory when missing, and database "master" in it. Gives the reason
  // when the directory cannot be used.
  static absl::StatusOr<DataDirectory> Prepare(const std::filesystem::path& root);

  // Opens database `name`: NOT_FOUND when there is none of that name, INVALID_ARGUMENT
  // when `name` cannot be a database name.
  absl::StatusOr<std::shared_ptr<Database>> Open(std::string_view name) const;

  // Makes database `name`. One that exists already is ALREADY_EXISTS, unless
  // `ifNotExists`.
  absl::Status Create(std::string_view name, bool ifNotExists) const;

  // The names of the databases it holds, sorted.
  absl::StatusOr<std::vector<std::string>> Names() const;

 private:
  explicit DataDirectory(std::filesystem::path root) : root_(std::move(root)) {}

  std::filesystem::path FileOf(std::string_view name) const;

  std::filesystem::path root_;
};

}  // namespace qob::server
