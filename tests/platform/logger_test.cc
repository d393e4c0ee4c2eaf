/*
 * Writes entries through a Logger into a temporary file and reads the bytes back to check prefix,
 * time stamp, source position and line ends. The fixture owns the file, and its Written method
 * collects everything logged so far, so tests log first and read afterwards. One test logs from
 * several threads at once to show that entries do not mix. The fatal path ends the process, so it
 * is checked as a gtest death test instead.
 */
#include "platform/logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace qob::testing {
namespace {

using platform::Logger;
using platform::StandardLogger;

// The pattern must cover the whole text, so a stray extra line fails the match as well.
bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(file_, nullptr); }
  void TearDown() override {
    // gtest calls TearDown even after a fatal failure in SetUp, so the file may be null here.
    if (file_) std::fclose(file_);
  }

  std::string Written() {
    std::string text;
    std::rewind(file_);
    // The int keeps EOF apart from a byte of value 0xFF.
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
    return text;
  }

  std::FILE* file_ = std::tmpfile();
};

TEST_F(LoggerTest, DriverLineShape) {
  const Logger log("[qob] ", Logger::kDate | Logger::kTime | Logger::kShortFile, file_);
  const int line = __LINE__ + 1;  // the call just below
  log.Print("invalid connection");
  const std::string written = Written();
  EXPECT_TRUE(Matches(written, R"(\[qob\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d logger_test\.cc:)" +
                                   std::to_string(line) + R"(: invalid connection\n)"))
      << written;
}

// An empty message still makes an entry, the prefix and a line end, while "one\n" does not get a
// second line end.
TEST_F(LoggerTest, LineEndAddedOnlyWhenMissing) {
  const Logger log("p: ", 0, file_);
  log.Print("one\n");
  log.Print("two");
  log.Print("");
  EXPECT_EQ(Written(), "p: one\np: two\np: \n");
}

TEST_F(LoggerTest, ConcurrentEntriesStayWhole) {
  const Logger log("[qob] ", Logger::kDate | Logger::kTime, file_);
  const std::string message(200, 'x');
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) log.Print(message);
    });
  }
  for (std::thread& thread : threads) thread.join();

  // A whole entry is the prefix, the 20 bytes of date and time, then the message.
  const std::size_t entrySize = 6 + 20 + message.size();
  const std::string written = Written();
  std::size_t lines = 0;
  for (std::size_t begin = 0; begin < written.size(); ++lines) {
    const std::size_t end = written.find('\n', begin);
    ASSERT_NE(end, std::string::npos);
    const std::string entry = written.substr(begin, end - begin);
    // With the 200-byte message an entry is 226 bytes without its line end. Interleaved writes
    // would upset this length, the prefix or the text from byte 26 on; the final count, 4 threads
    // times 500, catches lost entries.
    ASSERT_EQ(entry.size(), entrySize) << entry;
    ASSERT_EQ(entry.substr(0, 6), "[qob] ");
    ASSERT_EQ(entry.substr(26), message);
    begin = end + 1;
  }
  EXPECT_EQ(lines, 2000u);
}

// The statement runs in a child process, whose exit status and standard error are checked; the
// leading ^ also shows that this logger has no prefix.
TEST(StandardLogger, FatalWritesTheLineAndExitsWithStatusOne) {
  EXPECT_EXIT(StandardLogger().Fatal("unable to use data source name"),
              ::testing::ExitedWithCode(1),
              // Dots for digits: on Windows gtest's own expressions have no brackets or
              // braces. DriverLineShape checks the digits.
              "^..../../.. ..:..:.. unable to use data source name\n$");
}

}  // namespace
}  // namespace qob::testing
