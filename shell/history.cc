/*
 * Keeps the line editor's history in a file between sessions. Load feeds the saved entries to the
 * editor, and Record adds each new one to the editor and the end of the file. After the first
 * failure Report gives up the file, and the history lives on in the editor alone.
 */
#include "shell/history.h"

#include <fstream>
#include <vector>

#include "platform/paths.h"
#include "platform/private_data.h"
#include "shell/trim.h"

namespace qob::shell {
namespace {

// The file keeps this many entries; it is cut back when it holds twice as many.
constexpr size_t kKept = 1000;

// One entry a line: a line feed inside an entry (a pasted statement) is written "\n",
// a backslash "\\".
std::string Encode(std::string_view entry) {
  std::string line;
  line.reserve(entry.size() + 1);
  for (char c : entry) {
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

std::string Decode(std::string_view line) {
  std::string entry;
  entry.reserve(line.size());
  for (size_t at = 0; at < line.size(); ++at) {
    if (line[at] == '\\' && at + 1 < line.size()) {
      // After a backslash, "n" gives a line feed and any other character stands for itself; a lone
      // backslash at the end of the line is kept.
      entry += line[++at] == 'n' ? '\n' : line[at];
    } else {
      entry += line[at];
    }
  }
  return entry;
}

}  // namespace

std::optional<std::string> HistoryFilePath() {
  return platform::UserFile("QOB_HISTFILE", ".qob_history");
}

History::History(platform::LineEditor& editor, std::optional<std::string> path,
                 std::ostream& warnings)
    : editor_(editor), path_(std::move(path)), warnings_(warnings) {
  if (path_) Load();
}

void History::Load() {
  const platform::Result<std::filesystem::path> name = platform::FileSystemPath(*path_);
  if (!name.ok()) {
    Report(*path_ + ": " + name.error().message());
    return;
  }
  std::ifstream file(*name, std::ios::binary);
  if (!file) return;  // the first entry creates it
  std::vector<std::string> entries;
  for (std::string line; std::getline(file, line);) entries.push_back(Decode(line));
  // Of 2500 entries, the first 1500 are passed over and the last 1000 loaded; as 2500 is at least
  // 2000, the file is rewritten with those 1000.
  const size_t first = entries.size() > kKept ? entries.size() - kKept : 0;
  for (size_t i = first; i < entries.size(); ++i) editor_.AddHistory(entries[i]);
  if (!entries.empty()) last_ = entries.back();

  if (entries.size() >= 2 * kKept) {
    std::string kept;
    for (size_t i = first; i < entries.size(); ++i) kept += Encode(entries[i]);
    if (platform::Error err = platform::RewriteOwnerOnlyFile(*path_, kept)) {
      Report(err.message());
    }
  }
}

void History::Record(std::string_view line) {
  // The blank test comes first, so front() is not reached with an empty line.
  if (TrimSpace(line).empty() || line.front() == ' ' || line == last_) return;
  last_ = std::string(line);
  editor_.AddHistory(line);
  if (!path_) return;
  if (platform::Error err = platform::AppendToOwnerOnlyFile(*path_, Encode(line))) {
    Report(err.message());
  }
}

void History::Report(const std::string& problem) {
  warnings_ << "qob: history not kept: " << problem << '\n' << std::flush;
  // Without a path Record no longer writes, so the warning is not repeated for every line.
  path_.reset();
}

}  // namespace qob::shell
