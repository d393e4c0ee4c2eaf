#include "driver/detail/interpolate.h"

#include <algorithm>
#include <variant>

#include "absl/time/civil_time.h"
#include "driver/detail/literals.h"
#include "platform/float_text.h"
#include "platform/numbers.h"
#include "platform/overloaded.h"

namespace qob {

namespace {

using platform::AppendInteger;
using platform::Overloaded;

// The instant that stands for "no date": year 1, January 1, 00:00:00 UTC.
const absl::Time kZeroInstant =
    absl::FromCivil(absl::CivilSecond(1, 1, 1, 0, 0, 0), absl::UTCTimeZone());

// "[104 105]": each byte's value in decimal.
void AppendByteList(std::string& buf, std::string_view bytes) {
  buf.push_back('[');
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) buf.push_back(' ');
    AppendInteger(buf, static_cast<unsigned char>(bytes[i]));
  }
  buf.push_back(']');
}

class LiteralWriter {
 public:
  LiteralWriter(std::string& buf, const InterpolationSettings& settings)
      : buf_(buf),
        settings_(settings),
        noBackslashEscapes_((settings.status & kStatusNoBackslashEscapes) != 0) {}

  // Appends the literal of `arg`; only a time can fail, with the year error.
  sql::Error Write(const sql::ArgValue& arg) {
    sql::Error err;
    std::visit(
        Overloaded{
            [&](sql::Null) { buf_.append("NULL"); },
            [&](int64_t v) { AppendInteger(buf_, v); },
            [&](uint64_t v) { AppendInteger(buf_, v); },
            [&](double v) { platform::AppendFloat(buf_, v); },
            [&](bool v) { buf_.push_back(v ? '1' : '0'); },
            [&](const sql::Bytes& v) { AppendByteList(buf_, v.data); },
            [&](sql::NullBytes) { buf_.append("NULL"); },
            [&](const sql::RawJSON& v) { Quoted(v.data, escapeBytesQuotes, escapeBytesBackslash); },
            [&](const std::string& v) { Quoted(v, escapeStringQuotes, escapeStringBackslash); },
            [&](const sql::Time& v) { err = WriteTime(v.instant); },
        },
        arg);
    return err;
  }

 private:
  using Escape = void (*)(std::string&, std::string_view);

  void Quoted(std::string_view v, Escape quotes, Escape backslash) {
    buf_.push_back('"');
    (noBackslashEscapes_ ? quotes : backslash)(buf_, v);
    buf_.push_back('"');
  }

  // Times are written as the wall clock of the connection's location, whatever zone the
  // caller attached to them.
  sql::Error WriteTime(absl::Time instant) {
    if (instant == kZeroInstant) {
      buf_.append("'0000-00-00'");
      return {};
    }
    buf_.push_back('"');
    if (sql::Error err = appendDateTime(buf_, instant, settings_.loc.zone)) return err;
    buf_.push_back('"');
    return {};
  }

  std::string& buf_;
  const InterpolationSettings& settings_;
  const bool noBackslashEscapes_;
};

}  // namespace

sql::Result<std::string> interpolateParams(std::string_view query, std::span<const sql::Arg> args,
                                           const InterpolationSettings& settings) {
  // Every "?" counts, also inside quotes or comments: the statement is not parsed.
  if (static_cast<size_t>(std::count(query.begin(), query.end(), '?')) != args.size()) {
    return sql::ErrSkip;
  }

  std::string buf;
  buf.reserve(query.size());
  LiteralWriter writer(buf, settings);
  size_t pos = 0;
  for (const sql::Arg& arg : args) {
    const size_t placeholder = query.find('?', pos);
    buf.append(query.substr(pos, placeholder - pos));
    if (sql::Error err = writer.Write(arg.value())) return err;
    // A NULL argument is always let through; an absent byte string is measured.
    if (!std::holds_alternative<sql::Null>(arg.value()) &&
        static_cast<int64_t>(buf.size()) > settings.maxAllowedPacket) {
      return sql::ErrSkip;
    }
    pos = placeholder + 1;
  }
  buf.append(query.substr(pos));
  return buf;
}

}  // namespace qob
