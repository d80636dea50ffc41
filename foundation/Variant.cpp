/*
 * Converts, compares and adds values whose type is known only at run time. The conversions switch
 * on the type tag and read the storage that goes with it: signed integers and scaled Currency in
 * u_.i, unsigned integers in u_.u, floats and dates in u_.d, while texts pass through the number
 * parsers. VarCompareValue settles Null, Empty, objects, arrays and texts before it falls back on
 * numbers, and the relational operators rest on it. Addition shares the same helpers. What cannot
 * be converted or ordered raises EVariantError.
 */
#include "foundation/Variant.h"

#include "foundation/FormatSettings.h"

#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <limits>

namespace trovisk {

namespace {

__extension__ typedef __int128 Int128;  // exact sums and products of 64-bit values

// Being noreturn, it can end a branch of a value-returning function without a return after it.
[[noreturn]] void Fail(const char* what) { throw EVariantError(what); }

// The number part of a text: blanks around it dropped, a leading "+" too; the
// locale decimal separator read as ".". Empty when it cannot be a number
// (words like "inf" and "nan" are no numbers here).
std::string NumberText(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return {};
  std::string t = text.substr(b, e - b + 1);
  // std::from_chars accepts a minus sign but no plus.
  if (t[0] == '+') t.erase(0, 1);
  const char dec = FormatSettings().DecimalSeparator;
  // With "," as separator "1,5" becomes "1.5". A text that already has a point is left alone, so
  // "1.234,5" keeps its comma and the parsers refuse it.
  if (dec != '.' && t.find('.') == std::string::npos) {
    size_t p = t.find(dec);
    if (p != std::string::npos) t[p] = '.';
  }
  size_t first = t.empty() ? 0 : (t[0] == '-' ? 1 : 0);
  if (first >= t.size() || !(std::isdigit(static_cast<unsigned char>(t[first])) || t[first] == '.')) return {};
  return t;
}

// The whole text must be used up: "12abc" is refused, not read as 12.
bool ParseNumber(const std::string& text, double& out) {
  std::string t = NumberText(text);
  if (t.empty()) return false;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && ptr == t.data() + t.size();
}

// Refuses "2.0" and numbers beyond 64 bits, so callers try this first and ParseNumber second.
bool ParseInteger(const std::string& text, int64_t& out) {
  std::string t = NumberText(text);
  if (t.empty()) return false;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && ptr == t.data() + t.size();
}

// Fifteen digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
std::string FormatDouble(double d, int digits = 15) {
  if (std::isnan(d)) return "NAN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", digits, d);
  std::string s = buf;
  // %G may give an exponent like 1E+20; keep it, but drop a "+" and leading zeros of the exponent.
  size_t e = s.find('E');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    // The sign is always written and padding zeros are gone: 1E-07 becomes 1E-7.
    s = mant + "E" + (neg ? "-" : "+") + exp;
  }
  return s;
}

}  // namespace

Variant::Variant(std::vector<Variant> items)
    : type_(VarType::Array), a_(std::make_shared<std::vector<Variant>>(std::move(items))) {}

// Boolean is not counted here; IsIntegral below adds it where True and False take part in
// arithmetic.
bool Variant::IsOrdinal() const {
  switch (type_) {
    case VarType::Smallint: case VarType::Integer: case VarType::Byte: case VarType::Word:
    case VarType::LongWord: case VarType::Int64: case VarType::UInt64:
      return true;
    default:
      return false;
  }
}

// Currency counts as a float although it is stored as an integer of ten-thousandths, so code that
// needs its exact value must test the type itself.
bool Variant::IsFloat() const {
  return type_ == VarType::Single || type_ == VarType::Double || type_ == VarType::Currency;
}

// A text may be TRUE or FALSE in any letter case, or a number, where "0.0" is false and "2" is
// true; other texts raise.
bool Variant::AsBoolean() const {
  switch (type_) {
    case VarType::Empty: return false;
    case VarType::Boolean: return u_.b;
    case VarType::String: {
      std::string t;
      for (char c : s_) t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (t == "TRUE") return true;
      if (t == "FALSE") return false;
      double d;
      if (ParseNumber(s_, d)) return d != 0;
      Fail("Could not convert variant of type (String) into type (Boolean)");
    }
    default:
      if (IsNumeric() || IsDate()) return AsDouble() != 0;
      Fail("Could not convert variant into type (Boolean)");
  }
}

int64_t Variant::AsInt64() const {
  switch (type_) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return u_.b ? -1 : 0;  // Delphi's True converts to -1
    case VarType::Smallint: case VarType::Integer: case VarType::Int64: return u_.i;
    case VarType::Byte: case VarType::Word: case VarType::LongWord: return static_cast<int64_t>(u_.u);
    case VarType::UInt64:
      if (u_.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) Fail("Integer overflow");
      return static_cast<int64_t>(u_.u);
    // Under the default rounding mode halves go to the even neighbour: a stored 25000 is 2.5 and
    // gives 2.
    case VarType::Currency: return static_cast<int64_t>(std::nearbyint(static_cast<double>(u_.i) / 10000.0));
    case VarType::Single: case VarType::Double: case VarType::Date: {
      double r = std::nearbyint(u_.d);
      // Written as a negated range test so that NaN fails too. The upper bound is 2^63, one past
      // the largest int64_t, hence the strict comparison.
      if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) Fail("Integer overflow");
      return static_cast<int64_t>(r);
    }
    case VarType::String: {
      int64_t i;
      // Read as an integer first, because a double would lose digits: "9007199254740993" would
      // come back ending in 2. A text like "2.5" takes the second way and rounds to 2.
      if (ParseInteger(s_, i)) return i;
      double d;
      if (ParseNumber(s_, d)) return Variant(d).AsInt64();
      Fail("Could not convert variant of type (String) into type (Int64)");
    }
    default:
      Fail("Could not convert variant into type (Int64)");
  }
}

// 4294967295 gives -1, while 4294967296 and -2147483649 raise.
int32_t Variant::AsInteger() const {
  int64_t v = AsInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    // Unsigned 32-bit values wrap like a cast; anything wider overflows.
    if (v >= 0 && v <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
      return static_cast<int32_t>(static_cast<uint32_t>(v));
    Fail("Integer overflow");
  }
  return static_cast<int32_t>(v);
}

// Other types go through the signed conversion, so -1 wraps to 18446744073709551615 and a Double
// of 2^63 or more raises.
uint64_t Variant::AsUInt64() const {
  if (type_ == VarType::UInt64) return u_.u;
  return static_cast<uint64_t>(AsInt64());
}

double Variant::AsDouble() const {
  switch (type_) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return u_.b ? -1 : 0;
    case VarType::Smallint: case VarType::Integer: case VarType::Int64: return static_cast<double>(u_.i);
    case VarType::Byte: case VarType::Word: case VarType::LongWord: case VarType::UInt64:
      return static_cast<double>(u_.u);
    case VarType::Currency: return static_cast<double>(u_.i) / 10000.0;
    case VarType::Single: case VarType::Double: case VarType::Date: return u_.d;
    case VarType::String: {
      double d;
      if (ParseNumber(s_, d)) return d;
      Fail("Could not convert variant of type (String) into type (Double)");
    }
    default:
      Fail("Could not convert variant into type (Double)");
  }
}

// The amount in ten-thousandths: 1.25 gives 12500, and digits past the fourth decimal are rounded
// away.
int64_t Variant::AsCurrencyScaled() const {
  if (type_ == VarType::Currency) return u_.i;
  return static_cast<int64_t>(std::nearbyint(AsDouble() * 10000.0));
}

std::string Variant::AsString() const {
  switch (type_) {
    case VarType::Empty: case VarType::Null: return {};
    case VarType::Boolean: return u_.b ? "True" : "False";
    case VarType::Smallint: case VarType::Integer: case VarType::Int64: return std::to_string(u_.i);
    case VarType::Byte: case VarType::Word: case VarType::LongWord: case VarType::UInt64:
      return std::to_string(u_.u);
    case VarType::Currency: return FormatDouble(static_cast<double>(u_.i) / 10000.0);
    // A Single holds about seven digits; with fifteen, 0.1 would print as 0.100000001490116.
    case VarType::Single: return FormatDouble(static_cast<float>(u_.d), 7);
    case VarType::Double: case VarType::Date: return FormatDouble(u_.d);
    case VarType::String: return s_;
    case VarType::Array: Fail("Could not convert variant of type (Array) into type (String)");
    case VarType::Object: Fail("Could not convert variant of type (Object) into type (String)");
  }
  return {};
}

// Empty and Null give nullptr, while a number or text raises instead of passing for "no object".
TObject* Variant::AsObject() const {
  if (type_ == VarType::Object) return u_.o;
  if (IsEmptyOrNull()) return nullptr;
  Fail("Variant does not hold an object");
}

const std::vector<Variant>& Variant::AsArray() const {
  if (type_ != VarType::Array) Fail("Variant is not an array");
  return *a_;
}

std::vector<Variant>& Variant::AsArray() {
  if (type_ != VarType::Array) Fail("Variant is not an array");
  // Copy on write: when the vector is shared, this Variant takes its own copy before handing out a
  // reference that can change it. A reference from an earlier call may therefore point to the
  // vector the other holder keeps.
  if (a_.use_count() > 1) a_ = std::make_shared<std::vector<Variant>>(*a_);
  return *a_;
}

namespace {

using Rel = TVariantRelationship;

template <typename T>
Rel Order(const T& x, const T& y) {
  return x < y ? Rel::vrLessThan : y < x ? Rel::vrGreaterThan : Rel::vrEqual;
}

bool IsIntegral(const Variant& v) { return v.IsOrdinal() || v.IsBoolean(); }
bool IsNumberLike(const Variant& v) { return v.IsNumeric() || v.IsDate() || v.IsBoolean(); }

// Exact integer value of an ordinal or Boolean, wide enough for UInt64.
Int128 WideInteger(const Variant& v) {
  // Taken apart from the rest because AsInt64 raises for values above the signed maximum.
  if (v.Type() == VarType::UInt64) return static_cast<Int128>(v.AsUInt64());
  return v.AsInt64();
}

Rel CompareNumbers(const Variant& a, const Variant& b) {
  // Integers are compared exactly; as doubles, 9007199254740993 and 9007199254740992 would be
  // equal.
  if (IsIntegral(a) && IsIntegral(b)) return Order(WideInteger(a), WideInteger(b));
  double x = a.AsDouble(), y = b.AsDouble();
  // NaN has no order, so it is unequal even to itself.
  if (std::isnan(x) || std::isnan(y)) return Rel::vrNotEqual;
  return Order(x, y);
}

// A text against a number or Boolean: read the text as the other's kind.
Rel CompareTextWith(const Variant& text, const Variant& other, bool textFirst) {
  Variant converted;
  if (other.IsBoolean()) {
    try {
      converted = Variant(text.AsBoolean());
    } catch (const EVariantError&) {
      return Rel::vrNotEqual;
    }
  } else {
    int64_t i;
    double d;
    if (ParseInteger(text.StringRef(), i)) converted = Variant(i);
    else if (ParseNumber(text.StringRef(), d)) converted = Variant(d);
    else return Rel::vrNotEqual;
  }
  // The operands keep their original sides, or less and greater would swap. The text "10" is
  // greater than the number 9 here, though it sorts before the text "9".
  return textFirst ? CompareNumbers(converted, other) : CompareNumbers(other, converted);
}

// What Empty stands for beside another value: the empty text, False or 0. The result is never
// Empty, so the recursion in VarCompareValue goes only one level deeper for it.
Variant ZeroLike(const Variant& v) {
  if (v.IsString()) return Variant(std::string());
  if (v.IsBoolean()) return Variant(false);
  return Variant(int32_t{0});
}

bool IsNarrowInteger(const Variant& v) {
  switch (v.Type()) {
    case VarType::Smallint: case VarType::Integer: case VarType::Byte: case VarType::Word: case VarType::Boolean:
      return true;
    default:
      return false;
  }
}

}  // namespace

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  if (a.IsEmpty() && b.IsEmpty()) return Rel::vrEqual;
  // Null is tested before Empty and sorts below everything else, Empty included.
  if (a.IsNull() || b.IsNull()) {
    if (a.IsNull() && b.IsNull()) return Rel::vrEqual;
    return a.IsNull() ? Rel::vrLessThan : Rel::vrGreaterThan;
  }
  if (a.IsEmpty() || b.IsEmpty()) {
    const Variant& other = a.IsEmpty() ? b : a;
    if (other.IsObject() || other.IsArray()) return Rel::vrNotEqual;
    // Empty against 5 compares 0 with 5 and gives less; the operands stay on their sides.
    return a.IsEmpty() ? VarCompareValue(ZeroLike(other), other) : VarCompareValue(other, ZeroLike(other));
  }
  if (a.IsObject() || b.IsObject())
    return a.IsObject() && b.IsObject() && a.AsObject() == b.AsObject() ? Rel::vrEqual : Rel::vrNotEqual;
  if (a.IsArray() || b.IsArray()) {
    // Arrays are either equal or not, with no order between them; a different length settles it
    // before any element is read.
    if (!a.IsArray() || !b.IsArray() || a.AsArray().size() != b.AsArray().size()) return Rel::vrNotEqual;
    for (size_t i = 0; i < a.AsArray().size(); ++i)
      if (VarCompareValue(a.AsArray()[i], b.AsArray()[i]) != Rel::vrEqual) return Rel::vrNotEqual;
    return Rel::vrEqual;
  }
  if (a.IsString() && b.IsString()) {
    // Compares byte by byte, so case matters and "B" comes before "a".
    int c = a.StringRef().compare(b.StringRef());
    return c < 0 ? Rel::vrLessThan : c > 0 ? Rel::vrGreaterThan : Rel::vrEqual;
  }
  if (a.IsBoolean() && b.IsBoolean()) return Order(a.AsBoolean(), b.AsBoolean());
  if (a.IsString()) return CompareTextWith(a, b, true);
  if (b.IsString()) return CompareTextWith(b, a, false);
  if (IsNumberLike(a) && IsNumberLike(b)) return CompareNumbers(a, b);
  return Rel::vrNotEqual;
}

bool operator==(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == Rel::vrEqual; }

namespace {

Rel Ordered(const Variant& a, const Variant& b) {
  Rel r = VarCompareValue(a, b);
  // Ordering is stricter than equality: for two different objects == is false, but < raises.
  if (r == Rel::vrNotEqual) Fail("Invalid variant operation");
  return r;
}

}  // namespace

bool operator<(const Variant& a, const Variant& b) { return Ordered(a, b) == Rel::vrLessThan; }
bool operator>(const Variant& a, const Variant& b) { return Ordered(a, b) == Rel::vrGreaterThan; }
bool operator<=(const Variant& a, const Variant& b) { return Ordered(a, b) != Rel::vrGreaterThan; }
bool operator>=(const Variant& a, const Variant& b) { return Ordered(a, b) != Rel::vrLessThan; }

Variant operator+(const Variant& a, const Variant& b) {
  // The order of these tests decides mixed cases: Null with Empty gives Null, and Empty plus an
  // array gives that array back, since Empty is handled before arrays are refused.
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  if (a.IsObject() || b.IsObject() || a.IsArray() || b.IsArray()) Fail("Invalid variant operation");
  // Only two texts are joined: "1" + "2" is "12", but "1" + 2 is 3.
  if (a.IsString() && b.IsString()) return Variant(a.StringRef() + b.StringRef());
  // A text added to a number is read as a number.
  auto number = [](const Variant& v) -> Variant {
    if (!v.IsString()) return v;
    int64_t i;
    double d;
    if (ParseInteger(v.StringRef(), i)) return Variant(i);
    if (ParseNumber(v.StringRef(), d)) return Variant(d);
    Fail("Could not convert variant of type (String) into type (Double)");
  };
  const Variant x = number(a), y = number(b);
  if (x.IsDate() || y.IsDate()) return Variant::FromDate(x.AsDouble() + y.AsDouble());
  if (IsIntegral(x) && IsIntegral(y)) {
    // 128 bits hold the sum of any two 64-bit values, so the range tests below see the true
    // result. True counts as -1.
    Int128 sum = WideInteger(x) + WideInteger(y);
    // Two narrow operands give a 32-bit result while it fits: 2147483647 + 1 becomes an Int64.
    // Past Int64 comes UInt64, and past that a Double.
    if (IsNarrowInteger(x) && IsNarrowInteger(y) && sum >= INT32_MIN && sum <= INT32_MAX)
      return Variant(static_cast<int32_t>(sum));
    if (sum >= INT64_MIN && sum <= INT64_MAX) return Variant(static_cast<int64_t>(sum));
    if (sum >= 0 && sum <= static_cast<Int128>(UINT64_MAX)) return Variant(static_cast<uint64_t>(sum));
    return Variant(static_cast<double>(sum));
  }
  // Two integers have returned above, so at least one side is Currency when this holds. The sum is
  // made in ten-thousandths: 1.25 + 2 adds 12500 and 20000. A Double on either side makes the
  // result a Double.
  const bool currency = (x.Type() == VarType::Currency || IsIntegral(x)) &&
                        (y.Type() == VarType::Currency || IsIntegral(y));
  if (currency) return Variant::FromCurrencyScaled(x.AsCurrencyScaled() + y.AsCurrencyScaled());
  return Variant(x.AsDouble() + y.AsDouble());
}

// A plain Double passes as well, so true does not mean that the value carries the Date type.
bool IsDateVariant(const Variant& Value) {
  return Value.Type() == VarType::Date || Value.Type() == VarType::Double;
}

}  // namespace trovisk
