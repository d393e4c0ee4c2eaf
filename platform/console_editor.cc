// The line editor on Windows: the console's own line input, which already edits the line
// (arrow keys, Home/End, Ctrl-Left/Right), recalls the lines typed (Up/Down, F7, F8) and
// turns Ctrl-C into a cut-short read. libedit has no Windows console to work on.

#include <windows.h>

#include <iterator>

#include "platform/line_editor.h"
#include "platform/win32.h"

namespace qob::platform {
namespace {

class ConsoleEditor final : public LineEditor {
 public:
  ConsoleEditor(std::wstring prompt, HANDLE in, HANDLE out)
      : prompt_(std::move(prompt)), in_(in), out_(out) {}

  Input Read() override {
    DWORD written = 0;
    WriteConsoleW(out_, prompt_.data(), static_cast<DWORD>(prompt_.size()), &written, nullptr);
    // What a typed line needs, whatever the mode was left in.
    DWORD mode = 0;
    if (GetConsoleMode(in_, &mode)) {
      SetConsoleMode(in_, mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    }
    std::wstring line;
    wchar_t chunk[1024];
    do {
      DWORD count = 0;
      if (!ReadConsoleW(in_, chunk, static_cast<DWORD>(std::size(chunk)), &count, nullptr)) {
        if (GetLastError() == ERROR_OPERATION_ABORTED) return {Input::Kind::kInterrupt, {}};
        return {Input::Kind::kEnd, {}};
      }
      // Nothing at all, not even the line end: Ctrl-C cut the read short.
      if (count == 0) return {Input::Kind::kInterrupt, {}};
      line.append(chunk, count);
    } while (line.back() != L'\n');
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    // Ctrl-Z alone on a line is the console's end of input.
    if (line == L"\x1a") return {Input::Kind::kEnd, {}};
    return {Input::Kind::kLine, win32::Narrow(line)};
  }

  void SetPrompt(std::string prompt) override {
    Result<std::wstring> wide = win32::Widen(prompt);
    if (wide.ok()) prompt_ = std::move(wide).value();
  }

  // The console keeps the lines typed at it itself.
  void AddHistory(std::string_view /*entry*/) override {}

  // The console's line input has no hook for completion: Tab stays a character.
  void SetCompleter(Completer /*complete*/) override {}

 private:
  std::wstring prompt_;
  HANDLE in_;
  HANDLE out_;
};

}  // namespace

std::unique_ptr<LineEditor> LineEditor::Open(std::string_view prompt) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode) || !GetConsoleMode(out, &mode)) return nullptr;
  Result<std::wstring> wide = win32::Widen(prompt);
  if (!wide.ok()) return nullptr;
  return std::make_unique<ConsoleEditor>(std::move(wide).value(), in, out);
}

}  // namespace qob::platform
