/*
 * Collects a query's output in a stream buffer and settles, as text arrives, whether it goes
 * straight to the terminal or through a pager. Writes to the stream reach Take, which acts on the
 * current state: while holding, it appends and measures, and the first overflow makes Page pick
 * the destination and replay the held text there. Finish comes after the last write and releases
 * text that never overflowed.
 */
#include "shell/paged_output.h"

#include <cstdlib>
#include <functional>

namespace qob::shell {
namespace {

// More than any window shows: beyond this the text is paged without measuring on.
constexpr size_t kMostHeld = size_t{1} << 20;

// A missing measure or a negative reading becomes 0, which switches off that dimension's check in
// Overflows.
size_t Dimension(const std::function<int()>& measure) {
  const int value = measure ? measure() : 0;
  return value > 0 ? static_cast<size_t>(value) : 0;
}

}  // namespace

std::optional<std::string> PagerCommand() {
  for (const char* name : {"QOB_PAGER", "PAGER"}) {
    if (const char* chosen = std::getenv(name)) {
      if (*chosen == '\0') return std::nullopt;
      return std::string(chosen);
    }
  }
  return "less -SRFX";
}

PagedOutput::PagedOutput(std::ostream& terminal, const Screen& screen, Paging paging)
    : terminal_(terminal),
      rows_(Dimension(screen.rows)),
      columns_(Dimension(screen.columns)),
      stream_(this) {
  if (paging == Paging::kOn) {
    Page();
  } else if (rows_ == 0 && columns_ == 0) {
    state_ = State::kTerminal;  // nothing to measure against
  }
}

PagedOutput::~PagedOutput() { Finish(); }

// Counts carry over between calls, so only the new text is passed in. lines_ starts at 1 for the
// line being written: with 24 rows, the 23rd line feed makes it 24 and the text no longer fits.
bool PagedOutput::Overflows(std::string_view text) {
  if (held_.size() > kMostHeld) return true;
  for (const char c : text) {
    if (c == '\n') {
      ++lines_;
      line_.Reset();
    } else {
      line_.Add(static_cast<unsigned char>(c));
    }
    // The prompt takes the window's last line.
    if ((rows_ > 0 && lines_ >= rows_) || (columns_ > 0 && line_.cells() > columns_)) return true;
  }
  return false;
}

void PagedOutput::Page() {
  if (const std::optional<std::string> command = PagerCommand()) {
    // What the shell wrote before must be on the screen before the pager takes it.
    terminal_.flush();
    pager_ = platform::Pager::Start(*command);
  }
  // The state must change before Take replays the text; still holding, Take would append and
  // measure it again.
  state_ = pager_ ? State::kPager : State::kTerminal;
  std::string held;
  held.swap(held_);
  Take(held);
}

void PagedOutput::Take(std::string_view text) {
  switch (state_) {
    case State::kHolding:
      held_ += text;
      if (Overflows(text)) Page();
      return;
    case State::kTerminal:
      terminal_.write(text.data(), static_cast<std::streamsize>(text.size()));
      return;
    case State::kPager:
      (void)pager_->Write(text);
      return;
  }
}

std::streamsize PagedOutput::xsputn(const char* text, std::streamsize count) {
  Take(std::string_view(text, static_cast<size_t>(count)));
  return count;
}

PagedOutput::int_type PagedOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  Take(std::string_view(&byte, 1));
  return c;
}

// A second call, as from the destructor, finds nothing held and no pager, and only flushes.
void PagedOutput::Finish() {
  if (state_ == State::kHolding) {
    state_ = State::kTerminal;
    Take(held_);
    held_.clear();
  }
  terminal_.flush();
  pager_.reset();
}

}  // namespace qob::shell
