#pragma once
// A directory of a test's own, for data directories, password files and the like.

#include <filesystem>

namespace qob::testing {

// A fresh directory, removed with everything in it at the end. On a memory file system
// when there is one: SQLite syncs every commit, and thousands of commits on a shared
// disk would measure the disk, not the programs.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qob::testing
