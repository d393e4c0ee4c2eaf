/*
 * Checks the connection banner that ConnSummary builds from Settings, whole for the defaults and
 * line by line for single fields. The tests set one or two settings, split the text with Lines and
 * pick lines by fixed index, so a line added to or removed from the banner above them shifts the
 * indexes used here.
 */
#include "shell/banner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "tests/support/shell_texts.h"

namespace qob::testing {
namespace {

using shell::ConnSummary;
using shell::Settings;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line breaks, and a final one adds no empty line at the end.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Banner, DefaultsGiveSeventeenLinesOf39Characters) {
  EXPECT_EQ(ConnSummary(Settings{}), Banner("0.0.0.0                 ", "5461     ", "tcp      "));
}

TEST(Banner, HostIsPaddedTo24BytesAndALongerOneByItsOvershoot) {
  Settings settings;
  settings.serverAddr = std::string(24, 'a');
  EXPECT_EQ(Lines(ConnSummary(settings))[11], ".-    Host: " + std::string(24, 'a') + " -.");

  settings.serverAddr = std::string(30, 'b');
  const std::string line = Lines(ConnSummary(settings))[11];
  // The padding grows by as much as the host exceeds 24 bytes: 30 - 24 = 6 spaces. With 12 bytes
  // before the host and 3 after, the line is 12 + 30 + 6 + 3 = 51 bytes.
  EXPECT_EQ(line, ".-    Host: " + std::string(30, 'b') + std::string(6, ' ') + " -.");
  EXPECT_EQ(line.size(), 51u);
}

TEST(Banner, PortAndProtocolArePaddedTo9BytesAndNeverCut) {
  struct Case {
    std::string value;
    std::string field;
  };
  const Case cases[] = {
      {"54612", "54612    "},
      {"unix", "unix     "},
      {"123456789", "123456789"},
      {"1234567890", "1234567890"},  // longer than its field: no padding at all
      {"", "         "},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.serverPort = c.value;
    settings.connProtocol = c.value;
    const std::vector<std::string> lines = Lines(ConnSummary(settings));
    EXPECT_EQ(lines[13], ".-    Server Port: " + c.field + "         -.") << c.value;
    EXPECT_EQ(lines[14], ".-    Protocol:    " + c.field + "         -.") << c.value;
  }
}

}  // namespace
}  // namespace qob::testing
