/*
 * Makes a uniquely named directory when constructed and deletes the whole tree when destroyed;
 * when it cannot be made, the test fails and path_ stays empty.
 */
#include "tests/support/scratch_dir.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qob::testing {

ScratchDir::ScratchDir() {
  std::error_code error;
#ifdef _WIN32
  // No mkdtemp here: a random name, taken only when it was not there before.
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::filesystem::path candidate = base / ("qob-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate, error)) path_ = std::move(candidate);
  }
  if (path_.empty()) ADD_FAILURE() << "cannot make a scratch directory under " << base;
#else
  // With the error argument, a missing /dev/shm gives false instead of an exception.
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds the
  // real name.
  std::string pattern = (base / "qob-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a scratch directory under " << base;
    return;
  }
  path_ = pattern;
#endif
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Errors go into a variable, because an exception must not leave a destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace qob::testing
