#include "server/data_directory.h"

#include <algorithm>
#include <system_error>

namespace qobserver {
namespace {

constexpr size_t kMaxNameLength = 64;

bool IsDatabaseName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameLength &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_';
         });
}

grpc::Status InvalidName(std::string_view name) {
  return grpc::Status(
      grpc::StatusCode::INVALID_ARGUMENT,
      "invalid database name '" + std::string(name) + "': use letters, digits and underscores");
}

}  // namespace

std::variant<DataDirectory, std::string> DataDirectory::Prepare(const std::filesystem::path& root) {
  auto unusable = [&](const std::string& reason) {
    return "cannot use data directory " + root.string() + ": " + reason;
  };
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) return unusable(error.message());
  if (!std::filesystem::is_directory(root, error)) return unusable("not a directory");
  DataDirectory directory(root);
  auto master = Database::Open(directory.FileOf(kMasterDatabase).string(), /*create=*/true);
  if (auto* reason = std::get_if<std::string>(&master)) return unusable(*reason);
  return directory;
}

std::filesystem::path DataDirectory::FileOf(std::string_view name) const {
  return root_ / (std::string(name) + ".db");
}

std::variant<std::shared_ptr<Database>, grpc::Status> DataDirectory::Open(
    std::string_view name) const {
  if (!IsDatabaseName(name)) return InvalidName(name);
  std::filesystem::path file = FileOf(name);
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error))
    return grpc::Status(grpc::StatusCode::NOT_FOUND,
                        "unknown database '" + std::string(name) + "'");
  auto opened = Database::Open(file.string(), /*create=*/false);
  if (auto* reason = std::get_if<std::string>(&opened))
    return grpc::Status(grpc::StatusCode::INTERNAL,
                        "cannot open database '" + std::string(name) + "': " + *reason);
  return std::get<std::shared_ptr<Database>>(std::move(opened));
}

grpc::Status DataDirectory::Create(std::string_view name, bool if_not_exists) const {
  if (!IsDatabaseName(name)) return InvalidName(name);
  std::filesystem::path file = FileOf(name);
  std::error_code error;
  if (std::filesystem::exists(file, error)) {
    if (if_not_exists) return grpc::Status::OK;
    return grpc::Status(grpc::StatusCode::ALREADY_EXISTS,
                        "database '" + std::string(name) + "' exists");
  }
  auto created = Database::Open(file.string(), /*create=*/true);
  if (auto* reason = std::get_if<std::string>(&created))
    return grpc::Status(grpc::StatusCode::INTERNAL,
                        "cannot create database '" + std::string(name) + "': " + *reason);
  return grpc::Status::OK;
}

}  // namespace qobserver
