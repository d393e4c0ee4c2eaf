/*
 * Starts pager commands and checks what reaches them. A command that names no existing program
 * must give a null pager, while a real one receives the written text through a shell, as the
 * redirection in the commands needs.
 */
#include "platform/pager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scratch_dir.h"

namespace qob::testing {
namespace {

using platform::Pager;

TEST(Pager, OnlyACommandWhoseProgramIsThereStarts) {
  for (const char* command : {"", "   ", "no-such-pager-anywhere -R", "/nonexistent/less"}) {
    EXPECT_EQ(Pager::Start(command), nullptr) << command;
  }
}

TEST(Pager, GetsWhatIsWrittenThroughTheShellAndMayQuitEarly) {
  ScratchDir dir;
  const std::string file = (dir.path() / "got").string();
  {
    // The inner block destroys the pager before the file is opened; the comparison relies on cat
    // having written everything by then.
    const std::unique_ptr<Pager> pager = Pager::Start("cat > '" + file + "'");
    ASSERT_NE(pager, nullptr);
    EXPECT_TRUE(pager->Write("one\ntwo\n"));
  }
  std::ifstream got(file);
  std::ostringstream text;
  text << got.rdbuf();
  EXPECT_EQ(text.str(), "one\ntwo\n");

  // A pager that quits is gone: the rest is dropped, and the broken pipe ends nothing here.
  const std::unique_ptr<Pager> quitting = Pager::Start("head -c 1 >/dev/null");
  ASSERT_NE(quitting, nullptr);
  const std::string block(1 << 16, 'x');
  bool written = true;
  // Up to 64 blocks of 64 KiB, 4 MiB in all, far more than a pipe normally buffers, so a write
  // must meet the closed end.
  for (int i = 0; i < 64 && written; ++i) written = quitting->Write(block);
  EXPECT_FALSE(written);
  EXPECT_TRUE(quitting->gone());
}

}  // namespace
}  // namespace qob::testing
