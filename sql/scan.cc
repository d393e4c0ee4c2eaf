// The conversion table of Rows::Scan. Every value kind is read into every holder kind by
// one function per holder kind; NULL is decided once, by the holder's nullability.

#include "sql/detail/scan.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/float_text.h"
#include "platform/overloaded.h"
#include "platform/sanitizer.h"
#include "platform/time_text.h"

namespace qob::sql::detail {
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
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    constexpr const char* kSigned[] = {"int8", "int16", "int32", "int64"};
    constexpr const char* kUnsigned[] = {"uint8", "uint16", "uint32", "uint64"};
    constexpr size_t kWidth = std::bit_width(sizeof(T)) - 1;  // 1, 2, 4, 8 bytes: 0..3
    return std::is_signed_v<T> ? kSigned[kWidth] : kUnsigned[kWidth];
  } else if constexpr (std::is_same_v<T, float>) {
    return "float";
  } else if constexpr (std::is_same_v<T, double>) {
    return "double";
  } else if constexpr (std::is_same_v<T, long double>) {
    return "long double";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return "string_view";
  } else {
    static_assert(std::is_same_v<T, Time>);
    return "time";
  }
}

template <class T>
Error Unsupported(const Value& value) {
  return Error(ErrorCode::kInvalidArgument, std::string("converting ") + KindName(value) + " to " +
                                                HolderName<T>() + " is unsupported");
}

template <class T>
Error Invalid(std::string_view text, const char* why) {
  return Error(ErrorCode::kInvalidArgument, "converting string \"" + std::string(text) + "\" to " +
                                                HolderName<T>() + ": " + why);
}

// The text of a text or byte value, for parsing it as a number or a boolean.
const std::string* TextOf(const Value& value) {
  if (auto* text = std::get_if<std::string>(&value)) return text;
  if (auto* bytes = std::get_if<Bytes>(&value)) return &bytes->data;
  return nullptr;
}

// A number of type N, or why the whole text is none within N's range.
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

// The As functions convert a non-NULL value into the holder kind, refusing what the
// holder cannot take unchanged.

template <class I>
Result<I> AsInteger(const Value& value) {
  if (auto* n = std::get_if<int64_t>(&value)) {
    if (std::in_range<I>(*n)) return static_cast<I>(*n);
    return Error(ErrorCode::kOutOfRange, "converting int64 " + std::to_string(*n) + " to " +
                                             HolderName<I>() + ": value out of range");
  }
  if (auto* d = std::get_if<double>(&value)) {
    // Only a whole number within range survives the trip unchanged. The bounds are powers
    // of two, which a double holds exactly.
    constexpr double kEnd = [] {
      double end = 1;
      for (int bit = 0; bit < std::numeric_limits<I>::digits; ++bit) end *= 2;
      return end;
    }();
    constexpr double kLowest = std::is_signed_v<I> ? -kEnd : 0.0;
    if (std::trunc(*d) == *d && *d >= kLowest && *d < kEnd) return static_cast<I>(*d);
    return Error(ErrorCode::kOutOfRange, "converting double " + platform::FloatText(*d) + " to " +
                                             HolderName<I>() + ": not a whole number within range");
  }
  if (auto* text = TextOf(value)) return ParseNumber<I>(*text);
  return Unsupported<I>(value);
}

template <class F>
Result<F> AsFloat(const Value& value) {
  if (auto* d = std::get_if<double>(&value)) {
    if constexpr (std::numeric_limits<F>::max() < std::numeric_limits<double>::max()) {
      if (std::isfinite(*d) && std::abs(*d) > std::numeric_limits<F>::max()) {
        return Error(ErrorCode::kOutOfRange, "converting double " + platform::FloatText(*d) +
                                                 " to " + HolderName<F>() + ": value out of range");
      }
    }
    return static_cast<F>(*d);
  }
  if (auto* n = std::get_if<int64_t>(&value)) return static_cast<F>(*n);
  if (auto* text = TextOf(value)) return ParseNumber<F>(*text);
  return Unsupported<F>(value);
}

Result<bool> AsBool(const Value& value) {
  if (auto* b = std::get_if<bool>(&value)) return *b;
  if (auto* n = std::get_if<int64_t>(&value)) {
    if (*n == 0 || *n == 1) return *n == 1;
    return Error(ErrorCode::kOutOfRange,
                 "converting int64 " + std::to_string(*n) + " to bool: not 0 or 1");
  }
  if (auto* text = TextOf(value)) return ParseBool(*text);
  return Unsupported<bool>(value);
}

Result<std::string> AsText(const Value& value) {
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

Result<Time> AsTime(const Value& value) {
  if (auto* t = std::get_if<Time>(&value)) return *t;
  return Unsupported<Time>(value);
}

template <class T>
Result<T> As(const Value& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return AsBool(value);
  } else if constexpr (std::is_integral_v<T>) {
    return AsInteger<T>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return AsFloat<T>(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return AsText(value);
  } else {
    return AsTime(value);
  }
}

template <class T, class Variant>
constexpr bool kIsAlternative = false;
template <class T, class... Alternatives>
constexpr bool kIsAlternative<T, std::variant<Alternatives...>> =
    (std::is_same_v<T, Alternatives> || ...);

// The value itself when it is already of the holder's kind (text and bytes both count as
// text), so that the common case skips the conversion table and the Result it builds for
// every column of every row. Copying it into a holder kept across rows also reuses the
// holder's buffer, so text stops allocating once the holder has room for the longest.
template <class T>
const T* SameKind(const Value& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return TextOf(value);
  } else if constexpr (kIsAlternative<T, Value>) {
    return std::get_if<T>(&value);
  } else {
    return nullptr;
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

// RawBytes takes NULL as nullopt; a plain std::string_view refuses it.
template <class View>
Error ScanView(const Value& value, View& holder, RowViews& views, size_t column) {
  if (std::holds_alternative<Null>(value)) {
    if constexpr (std::is_same_v<View, RawBytes>) {
      holder.reset();
      return {};
    } else {
      return Unsupported<std::string_view>(value);
    }
  }
  if (auto* text = TextOf(value)) {
    holder = views.Of(*text);
    return {};
  }
  auto text = AsText(value);
  if (!text.ok()) return text.error();
  holder = views.OfMade(column, std::move(*text));
  return {};
}

}  // namespace

std::string_view RowViews::Of(const std::string& text) {
  if constexpr (platform::kAddressSanitizer) return Block(text);
  return text;
}

std::string_view RowViews::OfMade(size_t column, std::string text) {
  if constexpr (platform::kAddressSanitizer) return Block(text);
  made_[column] = std::move(text);
  return made_[column];
}

std::string_view RowViews::Block(std::string_view bytes) {
  auto block = std::make_unique_for_overwrite<char[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), block.get());
  blocks_.push_back(std::move(block));
  return {blocks_.back().get(), bytes.size()};
}

void RowViews::EndRow() { blocks_.clear(); }

Error ScanValue(const Value& value, const ScanTarget& target, RowViews& views, size_t column) {
  return std::visit(
      Overloaded{
          [&](Value* holder) {
            *holder = value;
            return Error();
          },
          [&](RawBytes* holder) { return ScanView(value, *holder, views, column); },
          [&](std::string_view* holder) { return ScanView(value, *holder, views, column); },
          [&]<class T>(std::optional<T>* holder) { return ScanNullable(value, *holder); },
          [&]<class T>(T* holder) { return ScanPlain(value, *holder); },
      },
      ScanTargetAccess::Holder(target));
}

const char* ViewHolderName(const ScanTarget& target) {
  const auto& holder = ScanTargetAccess::Holder(target);
  if (std::holds_alternative<RawBytes*>(holder)) return "RawBytes";
  if (std::holds_alternative<std::string_view*>(holder)) return "string_view";
  return nullptr;
}

}  // namespace qob::sql::detail
