#pragma once
// A query's rows at a terminal that lines are edited at: held until it is known whether
// they fit the window, then written there, or through the user's pager when they are
// taller or wider than the window (or always, with \pager on).

#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/pager.h"
#include "platform/screen_cells.h"
#include "shell/session.h"

namespace qob::shell {

// The pager to use: QOB_PAGER, else PAGER, else "less -SRFX"; a variable that is set and
// empty means none.
std::optional<std::string> PagerCommand();

class PagedOutput final : private std::streambuf {
 public:
  PagedOutput(std::ostream& terminal, const Screen& screen, Paging paging);
  ~PagedOutput() override;
  PagedOutput(const PagedOutput&) = delete;
  PagedOutput& operator=(const PagedOutput&) = delete;

  std::ostream& stream() { return stream_; }
  // The pager was quit before it had everything: the rest is not wanted.
  bool gone() const { return pager_ && pager_->gone(); }
  // Writes what is still held to the terminal, or closes the pager and waits for it.
  void Finish();

 private:
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int_type overflow(int_type c) override;
  void Take(std::string_view text);
  // Measures held text; true once it does not fit.
  bool Overflows(std::string_view text);
  void Page();

  enum class State { kHolding, kTerminal, kPager };
  std::ostream& terminal_;
  size_t rows_;
  size_t columns_;
  State state_ = State::kHolding;
  std::string held_;
  size_t lines_ = 1;
  platform::CellCounter line_;
  std::unique_ptr<platform::Pager> pager_;
  std::ostream stream_;
};

}  // namespace qob::shell
