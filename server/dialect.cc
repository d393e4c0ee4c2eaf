/*
 * Rewrites a statement in one pass from left to right. Run looks at the character under pos_ and
 * hands a token that starts there to its handler; other characters are copied as they are. A
 * handler starts with pos_ on the opening character and leaves it just past the token, or at the
 * end of the text when the token is unterminated, so quotes or comment marks inside a token do not
 * start another one. The result gathers in out_.
 */
#include "server/dialect.h"

#include <optional>

namespace qob::server {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, std::string_view bytes) {
  // Unsigned, because a byte above 0x7F in a signed char would give a negative index; 0x6B becomes
  // "6B".
  for (unsigned char byte : bytes) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
  }
}

void AppendSqliteText(std::string& out, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    out += "CAST(X'";
    AppendHex(out, text);
    out += "' AS TEXT)";
    return;
  }
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

char Unescape(char c) {
  switch (c) {
    case '0':
      return '\0';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'b':
      return '\b';
    case 'Z':
      return '\x1A';
    default:
      return c;  // \" \' \\ and any other character stand for themselves
  }
}

class Rewriter {
 public:
  explicit Rewriter(std::string_view in) : in_(in) { out_.reserve(in.size() + 16); }

  std::string Run() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c == '"') {
        DoubleQuotedText();
      } else if (c == '`') {
        BackquotedName();
      } else if (c == '\'') {
        CopySqliteText();
      } else if (c == '[') {
        Bracket();
      } else if (Starts("--")) {
        CopyThrough("\n");
      } else if (Starts("/*")) {
        CopyThrough("*/");
      } else {
        out_ += c;
        ++pos_;
      }
    }
    return std::move(out_);
  }

 private:
  bool Starts(std::string_view token) const { return in_.substr(pos_).starts_with(token); }

  void CopyRest() {
    out_ += in_.substr(pos_);
    pos_ = in_.size();
  }

  // Copies up to and including `end`, or to the end of the statement.
  void CopyThrough(std::string_view end) {
    size_t found = in_.find(end, pos_ + end.size());
    if (found == std::string_view::npos) return CopyRest();
    size_t stop = found + end.size();
    out_ += in_.substr(pos_, stop - pos_);
    pos_ = stop;
  }

  // 'text' reads the same in both dialects: copied with its doubled quotes.
  void CopySqliteText() {
    size_t i = pos_ + 1;
    for (;;) {
      i = in_.find('\'', i);
      if (i == std::string_view::npos) return CopyRest();
      // A doubled quote stands for one quote inside the text, so 'it''s' ends at its fourth quote,
      // not at its second.
      if (i + 1 < in_.size() && in_[i + 1] == '\'') {
        i += 2;
        continue;
      }
      break;
    }
    out_ += in_.substr(pos_, i + 1 - pos_);
    pos_ = i + 1;
  }

  void DoubleQuotedText() {
    // The decoded text is held apart and reaches out_ once the closing quote is found, so an
    // unterminated token can still be copied with its escapes untouched.
    std::string text;
    for (size_t i = pos_ + 1; i < in_.size(); ++i) {
      char c = in_[i];
      if (c == '\\') {
        if (++i == in_.size()) break;
        text += Unescape(in_[i]);
      } else if (c == '"') {
        if (i + 1 < in_.size() && in_[i + 1] == '"') {
          text += '"';
          ++i;
          continue;
        }
        AppendSqliteText(out_, text);
        pos_ = i + 1;
        return;
      } else {
        text += c;
      }
    }
    CopyRest();
  }

  void BackquotedName() {
    std::string name;
    for (size_t i = pos_ + 1; i < in_.size(); ++i) {
      if (in_[i] != '`') {
        name += in_[i];
      } else if (i + 1 < in_.size() && in_[i + 1] == '`') {
        name += '`';
        ++i;
      } else {
        out_ += '"';
        for (char c : name) {
          // Double quotes need doubling in the new form: `a"b` becomes "a""b".
          if (c == '"') out_ += '"';
          out_ += c;
        }
        out_ += '"';
        pos_ = i + 1;
        return;
      }
    }
    CopyRest();
  }

  // "[104 105]": decimal byte values separated by spaces; gives the bytes and the
  // length of the token, or nothing when the brackets hold anything else.
  std::optional<std::pair<std::string, size_t>> ByteList() const {
    std::string bytes;
    size_t i = pos_ + 1;
    for (;;) {
      while (i < in_.size() && in_[i] == ' ') ++i;
      if (i == in_.size()) return std::nullopt;
      // Brackets with nothing or just spaces inside pass as an empty list and become X''. For [104
      // 105] the length is 9, brackets included.
      if (in_[i] == ']') return std::pair{bytes, i + 1 - pos_};
      unsigned value = 0;
      size_t digits = 0;
      for (; i < in_.size() && in_[i] >= '0' && in_[i] <= '9'; ++i, ++digits) {
        value = value * 10 + static_cast<unsigned>(in_[i] - '0');
        // Tested after each digit, so value stays at 2559 or below and a long run of digits cannot
        // overflow it.
        if (value > 255) return std::nullopt;
      }
      if (digits == 0) return std::nullopt;
      if (i < in_.size() && in_[i] != ' ' && in_[i] != ']') return std::nullopt;
      bytes += static_cast<char>(value);
    }
  }

  void Bracket() {
    auto list = ByteList();
    if (!list) return CopyThrough("]");  // SQLite's [name]
    out_ += "X'";
    AppendHex(out_, list->first);
    out_ += '\'';
    pos_ += list->second;
  }

  // Views the caller's text, so a Rewriter must not outlive it; Run moves out_ away and serves one
  // call.
  std::string_view in_;
  size_t pos_ = 0;
  std::string out_;
};

}  // namespace

std::string RewriteForSqlite(std::string_view statement) { return Rewriter(statement).Run(); }

}  // namespace qob::server
