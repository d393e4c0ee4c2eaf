/*
 * Finds the user's start-up file, decides whether it may be run, and feeds it line by line to the
 * meta-command runner. The checks go from quiet to loud: no path or no file ends silently, while
 * an unreadable or world-writable file gives a warning. While lines run, session.errorPlace holds
 * the file and line that messages refer to, and it is cleared on the way out of the loop.
 */
#include "shell/startup_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/paths.h"
#include "platform/private_data.h"
#include "shell/trim.h"

namespace qob::shell {
namespace {

// A file anyone may write to could send every result into a file of theirs with \o.
bool OthersMayWrite(const std::filesystem::path& name) {
#ifdef _WIN32
  (void)name;
  return false;
#else
  struct stat info {};
  // Only the "others" write bit counts, not the group's. A stat that fails answers false.
  return stat(name.c_str(), &info) == 0 && (info.st_mode & S_IWOTH) != 0;
#endif
}

bool PassedOver(std::string_view line) {
  return line.empty() || line.starts_with("--") || line.starts_with('#');
}

// Lines of files the start-up file runs with \i go by the same rule: what is in a
// start-up file never reaches the server.
LineOutcome RunStartupLine(Session& session, const std::string& place, std::string_view line,
                           std::ostream& warnings) {
  if (PassedOver(line)) return LineOutcome::kDone;
  if (!IsMetaCommand(line)) {
    warnings << "qob: " << place << "not a meta-command, not run\n" << std::flush;
    return LineOutcome::kFailed;
  }
  // The callback comes back here for included lines, so the filter holds at every depth. It reads
  // session.errorPlace at each call rather than keeping `place`, so a changed place shows up in
  // the warning.
  return RunMetaCommand(session, line, [&](std::string_view included) {
    return RunStartupLine(session, session.errorPlace, included, warnings);
  });
}

}  // namespace

std::optional<std::string> StartupFilePath() { return platform::UserFile("QOB_RC", ".qobrc"); }

LineOutcome RunStartupFile(Session& session, std::ostream& warnings) {
  const std::optional<std::string> path = StartupFilePath();
  if (!path) return LineOutcome::kDone;
  const platform::Result<std::filesystem::path> name = platform::FileSystemPath(*path);
  std::error_code absent;
  // With the error_code form a failed lookup does not throw; it gives false and counts as an
  // absent file.
  if (!name.ok() || !std::filesystem::exists(*name, absent)) return LineOutcome::kDone;
  std::ifstream file;
  // Some standard libraries open a directory as a stream without complaint, so directories are
  // never opened and fall into the error branch, which names EISDIR itself because no open has set
  // errno.
  if (!std::filesystem::is_directory(*name, absent)) file.open(*name, std::ios::binary);
  if (!file.is_open()) {
    const int why = std::filesystem::is_directory(*name, absent) ? EISDIR : errno;
    warnings << "qob: " << *path << ": " << std::strerror(why) << "; not run\n" << std::flush;
    return LineOutcome::kDone;
  }

  if (OthersMayWrite(*name)) {
    warnings << "qob: " << *path << " is writable by others; not run\n" << std::flush;
    return LineOutcome::kDone;
  }

  std::string line;
  for (int64_t number = 1; std::getline(file, line); ++number) {
    session.errorPlace = *path + ":" + std::to_string(number) + ": ";
    // The file was opened as binary, so a CRLF line still carries its CR here; the trim removes it
    // together with any indentation before "--", "#" and blank lines are looked for.
    const LineOutcome outcome =
        RunStartupLine(session, session.errorPlace, TrimSpace(line), warnings);
    // Only kExit stops the loop; a failed line does not keep the following ones from running.
    if (outcome == LineOutcome::kExit) {
      session.errorPlace.clear();
      return outcome;
    }
  }
  session.errorPlace.clear();
  return LineOutcome::kDone;
}

}  // namespace qob::shell
