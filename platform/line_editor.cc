#include "platform/line_editor.h"

#ifdef QOB_HAVE_LIBEDIT
#include <histedit.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#endif

namespace qob::platform {

#if defined(_WIN32)

// console_editor.cc: the console's own line input.

#elif !defined(QOB_HAVE_LIBEDIT)

std::unique_ptr<LineEditor> LineEditor::Open(std::string /*prompt*/) { return nullptr; }

#else

namespace {

// The terminal marks a pasted block with these once asked to.
constexpr std::string_view kPasteStart = "\033[200~";
constexpr std::string_view kPasteEnd = "\033[201~";
constexpr std::string_view kPasteModeOn = "\033[?2004h";
constexpr std::string_view kPasteModeOff = "\033[?2004l";
constexpr int kHistorySize = 1000;

void WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
}

class EditlineEditor final : public LineEditor {
 public:
  EditlineEditor(std::string prompt, EditLine* el, History* history)
      : prompt_(std::move(prompt)), el_(el), history_(history) {
    el_set(el_, EL_CLIENTDATA, this);
    el_set(el_, EL_PROMPT, &EditlineEditor::Prompt);
    el_set(el_, EL_EDITOR, "emacs");
    HistEvent event;
    ::history(history_, &event, H_SETSIZE, kHistorySize);
    ::history(history_, &event, H_SETUNIQUE, 1);
    el_set(el_, EL_HIST, ::history, history_);
    el_set(el_, EL_ADDFN, "qob-paste", "read a pasted block", &EditlineEditor::TakePaste);
    el_set(el_, EL_ADDFN, "qob-interrupt", "drop the line", &EditlineEditor::DropLine);
    // While a line is edited, Ctrl-C is a key: a signal could come just before the read
    // starts and be lost.
    el_set(el_, EL_SETTY, "-d", "-isig", nullptr);
    el_set(el_, EL_BIND, "^C", "qob-interrupt", nullptr);
    // Bindings that people expect from other shells, beside the emacs defaults.
    el_set(el_, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    el_set(el_, EL_BIND, "^W", "ed-delete-prev-word", nullptr);
    el_set(el_, EL_BIND, "^U", "vi-kill-line-prev", nullptr);
    el_set(el_, EL_BIND, "\033[1;5D", "ed-prev-word", nullptr);
    el_set(el_, EL_BIND, "\033[1;5C", "em-next-word", nullptr);
    el_set(el_, EL_BIND, std::string(kPasteStart).c_str(), "qob-paste", nullptr);
    // The user's own ~/.editrc has the last word.
    el_source(el_, nullptr);
  }

  ~EditlineEditor() override {
    el_end(el_);
    history_end(history_);
  }
  EditlineEditor(const EditlineEditor&) = delete;
  EditlineEditor& operator=(const EditlineEditor&) = delete;

  Input Read() override {
    pasted_.reset();
    dropped_ = false;
    // The editor writes the prompt before it turns the terminal's echo off; keys typed
    // as soon as the prompt shows must not be echoed by the terminal as well.
    termios cooked{};
    const bool quieted = tcgetattr(STDIN_FILENO, &cooked) == 0;
    if (quieted) {
      termios quiet = cooked;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG);
      quiet.c_cc[VMIN] = 1;
      quiet.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    WriteAll(kPasteModeOn);
    int count = 0;
    errno = 0;
    const char* line = el_gets(el_, &count);
    const int readError = errno;
    WriteAll(kPasteModeOff);
    if (quieted) tcsetattr(STDIN_FILENO, TCSANOW, &cooked);
    if (dropped_) return {Input::Kind::kInterrupt, ""};
    if (pasted_) {
      std::string text = line != nullptr ? std::string(line, static_cast<size_t>(count)) : "";
      if (!text.empty() && text.back() == '\n') text.pop_back();
      return {Input::Kind::kPaste, text + *pasted_};
    }
    if (line == nullptr || count <= 0) {
      if (readError == EINTR) {
        el_reset(el_);
        return {Input::Kind::kInterrupt, ""};
      }
      return {Input::Kind::kEnd, ""};
    }
    std::string text(line, static_cast<size_t>(count));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return {Input::Kind::kLine, std::move(text)};
  }

  void AddHistory(std::string_view entry) override {
    HistEvent event;
    ::history(history_, &event, H_ENTER, std::string(entry).c_str());
  }

 private:
  static EditlineEditor& Of(EditLine* el) {
    void* self = nullptr;
    el_get(el, EL_CLIENTDATA, &self);
    return *static_cast<EditlineEditor*>(self);
  }

  static char* Prompt(EditLine* el) { return Of(el).prompt_.data(); }

  static unsigned char DropLine(EditLine* el, int /*key*/) {
    Of(el).dropped_ = true;
    return CC_NEWLINE;
  }

  // Reads the pasted block up to its end mark straight from the terminal, shows it, and
  // ends the line: the block is handed out whole, whatever its line feeds.
  static unsigned char TakePaste(EditLine* el, int /*key*/) {
    EditlineEditor& self = Of(el);
    std::string block;
    char byte = 0;
    for (;;) {
      const ssize_t count = read(STDIN_FILENO, &byte, 1);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      block += byte;
      if (block.ends_with(kPasteEnd)) {
        block.resize(block.size() - kPasteEnd.size());
        break;
      }
    }
    for (char& c : block) {
      if (c == '\r') c = '\n';
    }
    // The terminal echoes nothing while lines are edited: the block is shown here.
    WriteAll(block);
    self.pasted_ = std::move(block);
    return CC_NEWLINE;
  }

  std::string prompt_;
  EditLine* el_;
  History* history_;
  std::optional<std::string> pasted_;
  bool dropped_ = false;
};

bool TerminalCanEdit() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

std::unique_ptr<LineEditor> LineEditor::Open(std::string prompt) {
  if (!TerminalCanEdit()) return nullptr;
  EditLine* el = el_init("qob", stdin, stdout, stderr);
  if (el == nullptr) return nullptr;
  History* history = history_init();
  if (history == nullptr) {
    el_end(el);
    return nullptr;
  }
  return std::make_unique<EditlineEditor>(std::move(prompt), el, history);
}

#endif

}  // namespace qob::platform
