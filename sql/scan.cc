// The conversion table of Rows::Scan. Every value kind is read into every holder kind by
// one function per holder kind; NULL is decided once, by the holder's nullability.

#include "sql/detail/scan.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "platform/float_text.h"
#include "platform/overloaded.h"
#include "platform/time_text.h"

namespace sql::detail {
namespace {

using platform::Overloaded;

// Names of kinds as error messages use them.
const char* KindName(const Value& value) {
  static constexpr const char* kNames[] = {"NULL",  "int64",  "double", "bool",
                                           "bytes", "string", "time"};
  return kNames[value.index()];
}

template <class T>
constexpr const char* HolderName() {
  if constexpr (std::is_same_v<T, bool>) return "bool";
  if constexpr (std::is_same_v<T, int64_t>) return "int64";
  if constexpr (std::is_same_v<T, double>) return "double";
  if constexpr (std::is_same_v<T, std::string>) return "string";
  if constexpr (std::is_same_v<T, Time>) return "time";
}

template <class T>
Error Unsupported(const Value& value) {
  return Error(std::string("converting ") + KindName(value) + " to " + HolderName<T>() +
               " is unsupported");
}

template <class T>
Error Invalid(std::string_view text, const char* why) {
  return Error("converting string \"" + std::string(text) + "\" to " + HolderName<T>() + ": " +
               why);
}

// The text of a text or byte value, for parsing it as a number or a boolean.
const std::string* TextOf(const Value& value) {
  if (auto* text = std::get_if<std::string>(&value)) return text;
  if (auto* bytes = std::get_if<Bytes>(&value)) return &bytes->data;
  return nullptr;
}

template <class N>
Result<N> ParseNumber(std::string_view text) {
  std::string_view digits = text;
  // from_chars takes no plus sign; a minus sign after it would make "+-1" valid.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  N number{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec == std::errc::result_out_of_range) return Invalid<N>(text, "value out of range");
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return Invalid<N>(text, "invalid syntax");
  }
  return number;
}

Result<bool> ParseBool(std::string_view text) {
  auto is = [&](std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  if (text == "1" || is("true")) return true;
  if (text == "0" || is("false")) return false;
  return Invalid<bool>(text, "invalid syntax");
}

// The As<T> functions convert a non-NULL value into the holder kind T.
template <class T>
Result<T> As(const Value& value);

template <>
Result<int64_t> As<int64_t>(const Value& value) {
  if (auto* n = std::get_if<int64_t>(&value)) return *n;
  if (auto* d = std::get_if<double>(&value)) {
    // Only a whole number within range survives the trip unchanged.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (std::trunc(*d) == *d && *d >= -kLimit && *d < kLimit) return static_cast<int64_t>(*d);
    return Error("converting double " + platform::FloatText(*d) +
                 " to int64: not a whole number within range");
  }
  if (auto* text = TextOf(value)) return ParseNumber<int64_t>(*text);
  return Unsupported<int64_t>(value);
}

template <>
Result<double> As<double>(const Value& value) {
  if (auto* d = std::get_if<double>(&value)) return *d;
  if (auto* n = std::get_if<int64_t>(&value)) return static_cast<double>(*n);
  if (auto* text = TextOf(value)) return ParseNumber<double>(*text);
  return Unsupported<double>(value);
}

template <>
Result<bool> As<bool>(const Value& value) {
  if (auto* b = std::get_if<bool>(&value)) return *b;
  if (auto* n = std::get_if<int64_t>(&value)) {
    if (*n == 0 || *n == 1) return *n == 1;
    return Error("converting int64 " + std::to_string(*n) + " to bool: not 0 or 1");
  }
  if (auto* text = TextOf(value)) return ParseBool(*text);
  return Unsupported<bool>(value);
}

template <>
Result<std::string> As<std::string>(const Value& value) {
  return std::visit(
      Overloaded{
          [&](Null) -> Result<std::string> { return Unsupported<std::string>(value); },
          [](int64_t n) -> Result<std::string> { return std::to_string(n); },
          [](double d) -> Result<std::string> { return platform::FloatText(d); },
          [](bool b) -> Result<std::string> { return std::string(b ? "true" : "false"); },
          [](const Bytes& b) -> Result<std::string> { return b.data; },
          [](const std::string& s) -> Result<std::string> { return s; },
          [](const Time& t) -> Result<std::string> {
            return platform::FullTimeText(t.instant, t.zone);
          },
      },
      value);
}

template <>
Result<Time> As<Time>(const Value& value) {
  if (auto* t = std::get_if<Time>(&value)) return *t;
  return Unsupported<Time>(value);
}

// The value itself when it is already of the holder's kind (text and bytes both count as
// text), so that the common case skips the conversion table and the Result it builds for
// every column of every row. Copying it into a holder kept across rows also reuses the
// holder's buffer, so text stops allocating once the holder has room for the longest.
template <class T>
const T* SameKind(const Value& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return TextOf(value);
  } else {
    return std::get_if<T>(&value);
  }
}

template <class T>
Error ScanNullable(const Value& value, std::optional<T>& holder) {
  if (std::holds_alternative<Null>(value)) {
    holder.reset();
    return {};
  }
  if (const T* same = SameKind<T>(value)) {
    if (holder)
      *holder = *same;
    else
      holder.emplace(*same);
    return {};
  }
  auto converted = As<T>(value);
  if (!converted.ok()) return converted.error();
  holder = std::move(*converted);
  return {};
}

template <class T>
Error ScanPlain(const Value& value, T& holder) {
  if (std::holds_alternative<Null>(value)) return Unsupported<T>(value);
  if (const T* same = SameKind<T>(value)) {
    holder = *same;
    return {};
  }
  auto converted = As<T>(value);
  if (!converted.ok()) return converted.error();
  holder = std::move(*converted);
  return {};
}

Error ScanRaw(const Value& value, RawBytes& holder, std::string& scratch) {
  if (std::holds_alternative<Null>(value)) {
    holder.reset();
    return {};
  }
  if (auto* text = TextOf(value)) {
    holder = std::string_view(*text);
    return {};
  }
  auto text = As<std::string>(value);
  if (!text.ok()) return text.error();
  scratch = std::move(*text);
  holder = std::string_view(scratch);
  return {};
}

}  // namespace

Error ScanValue(const Value& value, const ScanTarget& target, std::string& scratch) {
  return std::visit(
      Overloaded{
          [&](RawBytes* holder) { return ScanRaw(value, *holder, scratch); },
          [&](Value* holder) {
            *holder = value;
            return Error();
          },
          [&]<class T>(std::optional<T>* holder) { return ScanNullable(value, *holder); },
          [&]<class T>(T* holder) { return ScanPlain(value, *holder); },
      },
      target);
}

}  // namespace sql::detail
