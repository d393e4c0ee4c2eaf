#include "platform/line_editor.h"

#ifdef QOB_HAVE_LIBEDIT
#include <histedit.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/utf8.h"
#endif

namespace qob::platform {

#if defined(_WIN32)

// console_editor.cc: the console's own line input.

#elif !defined(QOB_HAVE_LIBEDIT)

std::unique_ptr<LineEditor> LineEditor::Open(std::string_view /*prompt*/) { return nullptr; }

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

// The editor works in wide characters, each one code point where libedit runs; the
// shell's text is UTF-8. A byte that is not UTF-8 becomes U+FFFD, and NUL, which would
// end libedit's strings, is left out.
std::wstring Widen(std::string_view utf8) {
  std::wstring wide;
  wide.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    const size_t length = Utf8SequenceLength(utf8, at);
    if (length == 0) {
      wide += L'\uFFFD';
      ++at;
      continue;
    }
    const char32_t code = Utf8CodePoint(utf8, at, length);
    if (code != 0) wide += static_cast<wchar_t>(code);
    at += length;
  }
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (const wchar_t c : wide) AppendUtf8CodePoint(utf8, static_cast<char32_t>(c));
  return utf8;
}

// Bytes from the terminal in the locale's character set, as libedit reads typed keys.
std::wstring Decode(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  std::mbstate_t state{};
  for (size_t at = 0; at < bytes.size();) {
    wchar_t c = 0;
    const size_t length = std::mbrtowc(&c, bytes.data() + at, bytes.size() - at, &state);
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2)) {
      state = {};
      wide += L'\uFFFD';
      ++at;
      continue;
    }
    if (length == 0) {  // NUL
      ++at;
      continue;
    }
    wide += c;
    at += length;
  }
  return wide;
}

// Choices side by side in columns as wide as the widest, row by row.
std::string LaidOut(const std::vector<std::string>& choices, int columns) {
  size_t widest = 0;
  for (const std::string& choice : choices) widest = std::max(widest, Utf8Width(choice));
  const size_t cell = widest + 2;
  const size_t perRow = std::max<size_t>(1, static_cast<size_t>(std::max(columns, 1)) / cell);
  std::string text = "\n";
  for (size_t i = 0; i < choices.size(); ++i) {
    text += choices[i];
    if ((i + 1) % perRow == 0 || i + 1 == choices.size()) {
      text += '\n';
    } else {
      text.append(cell - Utf8Width(choices[i]), ' ');
    }
  }
  return text;
}

class EditlineEditor final : public LineEditor {
 public:
  EditlineEditor(std::string_view prompt, EditLine* el, HistoryW* history)
      : prompt_(Widen(prompt)), el_(el), history_(history) {
    el_wset(el_, EL_CLIENTDATA, this);
    el_wset(el_, EL_PROMPT, &EditlineEditor::Prompt);
    el_wset(el_, EL_EDITOR, L"emacs");
    HistEventW event;
    history_w(history_, &event, H_SETSIZE, kHistorySize);
    history_w(history_, &event, H_SETUNIQUE, 1);
    el_wset(el_, EL_HIST, history_w, history_);
    el_wset(el_, EL_ADDFN, L"qob-paste", L"insert a pasted block", &EditlineEditor::TakePaste);
    el_wset(el_, EL_ADDFN, L"qob-interrupt", L"drop the line", &EditlineEditor::DropLine);
    el_wset(el_, EL_ADDFN, L"qob-complete", L"complete the word", &EditlineEditor::Complete);
    // While a line is edited, Ctrl-C is a key: a signal could come just before the read
    // starts and be lost.
    el_wset(el_, EL_SETTY, L"-d", L"-isig", nullptr);
    el_wset(el_, EL_BIND, L"^C", L"qob-interrupt", nullptr);
    // Bindings that people expect from other shells, beside the emacs defaults.
    el_wset(el_, EL_BIND, L"^R", L"em-inc-search-prev", nullptr);
    el_wset(el_, EL_BIND, L"^W", L"ed-delete-prev-word", nullptr);
    el_wset(el_, EL_BIND, L"^U", L"vi-kill-line-prev", nullptr);
    el_wset(el_, EL_BIND, L"^I", L"qob-complete", nullptr);
    el_wset(el_, EL_BIND, L"\033[1;5D", L"ed-prev-word", nullptr);
    el_wset(el_, EL_BIND, L"\033[1;5C", L"em-next-word", nullptr);
    el_wset(el_, EL_BIND, Widen(kPasteStart).c_str(), L"qob-paste", nullptr);
    // The user's own ~/.editrc has the last word.
    el_source(el_, nullptr);
  }

  ~EditlineEditor() override {
    el_end(el_);
    history_wend(history_);
  }
  EditlineEditor(const EditlineEditor&) = delete;
  EditlineEditor& operator=(const EditlineEditor&) = delete;

  Input Read() override {
    pasted_ = false;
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
    const wchar_t* line = el_wgets(el_, &count);
    const int readError = errno;
    WriteAll(kPasteModeOff);
    if (quieted) tcsetattr(STDIN_FILENO, TCSANOW, &cooked);
    if (dropped_) return {Input::Kind::kInterrupt, ""};
    if (line == nullptr || count <= 0) {
      if (readError == EINTR) {
        el_reset(el_);
        return {Input::Kind::kInterrupt, ""};
      }
      return {Input::Kind::kEnd, ""};
    }
    std::wstring_view text(line, static_cast<size_t>(count));
    if (!text.empty() && text.back() == L'\n') text.remove_suffix(1);
    return {Input::Kind::kLine, Narrow(text), pasted_};
  }

  void SetPrompt(std::string prompt) override { prompt_ = Widen(prompt); }

  void AddHistory(std::string_view entry) override {
    HistEventW event;
    history_w(history_, &event, H_ENTER, Widen(entry).c_str());
  }

  void SetCompleter(Completer complete) override { completer_ = std::move(complete); }

 private:
  static EditlineEditor& Of(EditLine* el) {
    void* self = nullptr;
    el_wget(el, EL_CLIENTDATA, &self);
    return *static_cast<EditlineEditor*>(self);
  }

  static wchar_t* Prompt(EditLine* el) { return Of(el).prompt_.data(); }

  static unsigned char DropLine(EditLine* el, wint_t /*key*/) {
    Of(el).dropped_ = true;
    return CC_NEWLINE;
  }

  // Reads the pasted block up to its end mark straight from the terminal and puts it into
  // the line at the cursor, line feeds and all: it runs when Enter says so.
  static unsigned char TakePaste(EditLine* el, wint_t /*key*/) {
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
    // Terminals send a pasted line end as Enter would be sent.
    std::string lines;
    lines.reserve(block.size());
    for (size_t at = 0; at < block.size(); ++at) {
      if (block[at] != '\r') {
        lines += block[at];
      } else if (at + 1 == block.size() || block[at + 1] != '\n') {
        lines += '\n';
      }
    }
    const std::wstring wide = Decode(lines);
    if (wide.empty()) return CC_NORM;
    if (el_winsertstr(el, wide.c_str()) != 0) return CC_ERROR;
    self.pasted_ = true;
    return CC_REFRESH;
  }

  static unsigned char Complete(EditLine* el, wint_t /*key*/) {
    EditlineEditor& self = Of(el);
    if (!self.completer_) return el_winsertstr(el, L"\t") == 0 ? CC_REFRESH : CC_ERROR;
    const LineInfoW* line = el_wline(el);
    const std::wstring_view before(line->buffer, static_cast<size_t>(line->cursor - line->buffer));
    const std::wstring_view after(line->cursor, static_cast<size_t>(line->lastchar - line->cursor));
    const Completion completion = self.completer_(Narrow(before), Narrow(after));
    const size_t erase = std::min(completion.erase, before.size());
    if (erase > 0) el_deletestr(el, static_cast<int>(std::min<size_t>(erase, INT_MAX)));
    if (!completion.insert.empty()) el_winsertstr(el, Widen(completion.insert).c_str());
    if (!completion.choices.empty()) {
      int columns = 0;
      if (el_get(el, EL_GETTC, "co", &columns) != 0) columns = 80;
      WriteAll(LaidOut(completion.choices, columns));
      return CC_REDISPLAY;
    }
    return erase > 0 || !completion.insert.empty() ? CC_REFRESH : CC_NORM;
  }

  std::wstring prompt_;
  EditLine* el_;
  HistoryW* history_;
  Completer completer_;
  bool pasted_ = false;
  bool dropped_ = false;
};

bool TerminalCanEdit() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

std::unique_ptr<LineEditor> LineEditor::Open(std::string_view prompt) {
  if (!TerminalCanEdit()) return nullptr;
  EditLine* el = el_init("qob", stdin, stdout, stderr);
  if (el == nullptr) return nullptr;
  HistoryW* history = history_winit();
  if (history == nullptr) {
    el_end(el);
    return nullptr;
  }
  return std::make_unique<EditlineEditor>(prompt, el, history);
}

#endif

}  // namespace qob::platform
