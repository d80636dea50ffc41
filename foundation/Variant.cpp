#include "foundation/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace trovisk {

namespace {

[[noreturn]] void Fail(const char* what) { throw EVariantError(what); }

// Parses a whole text as a number in the C locale; blanks around it are allowed.
bool ParseNumber(const std::string& text, double& out) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last;
}

bool ParseInteger(const std::string& text, int64_t& out) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last;
}

std::string FormatDouble(double d) {
  if (std::isnan(d)) return "NAN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", d);
  std::string s = buf;
  // %G may give an exponent like 1E+20; keep it, but drop a "+" and leading zeros of the exponent.
  size_t e = s.find('E');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    s = mant + "E" + (neg ? "-" : "+") + exp;
  }
  return s;
}

}  // namespace

Variant::Variant(std::vector<Variant> items)
    : type_(VarType::Array), a_(std::make_shared<std::vector<Variant>>(std::move(items))) {}

bool Variant::IsOrdinal() const {
  switch (type_) {
    case VarType::Smallint: case VarType::Integer: case VarType::Byte: case VarType::Word:
    case VarType::LongWord: case VarType::Int64: case VarType::UInt64:
      return true;
    default:
      return false;
  }
}

bool Variant::IsFloat() const {
  return type_ == VarType::Single || type_ == VarType::Double || type_ == VarType::Currency;
}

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
    case VarType::Currency: return static_cast<int64_t>(std::nearbyint(static_cast<double>(u_.i) / 10000.0));
    case VarType::Single: case VarType::Double: case VarType::Date: {
      double r = std::nearbyint(u_.d);
      if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) Fail("Integer overflow");
      return static_cast<int64_t>(r);
    }
    case VarType::String: {
      int64_t i;
      if (ParseInteger(s_, i)) return i;
      double d;
      if (ParseNumber(s_, d)) return Variant(d).AsInt64();
      Fail("Could not convert variant of type (String) into type (Int64)");
    }
    default:
      Fail("Could not convert variant into type (Int64)");
  }
}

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
    case VarType::Single: return FormatDouble(static_cast<float>(u_.d));
    case VarType::Double: case VarType::Date: return FormatDouble(u_.d);
    case VarType::String: return s_;
    case VarType::Array: Fail("Could not convert variant of type (Array) into type (String)");
    case VarType::Object: Fail("Could not convert variant of type (Object) into type (String)");
  }
  return {};
}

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
  if (a_.use_count() > 1) a_ = std::make_shared<std::vector<Variant>>(*a_);
  return *a_;
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.IsEmpty() || b.IsEmpty() || a.IsNull() || b.IsNull()) return a.type_ == b.type_;
  if (a.IsString() && b.IsString()) return a.s_ == b.s_;
  if (a.IsBoolean() && b.IsBoolean()) return a.u_.b == b.u_.b;
  if (a.IsObject() || b.IsObject()) return a.IsObject() && b.IsObject() && a.u_.o == b.u_.o;
  if (a.IsArray() || b.IsArray()) return a.IsArray() && b.IsArray() && *a.a_ == *b.a_;
  bool an = a.IsNumeric() || a.IsDate(), bn = b.IsNumeric() || b.IsDate();
  if (an && bn) {
    if (a.IsOrdinal() && b.IsOrdinal()) {
      if (a.type_ == VarType::UInt64 || b.type_ == VarType::UInt64) return a.AsUInt64() == b.AsUInt64();
      return a.AsInt64() == b.AsInt64();
    }
    return a.AsDouble() == b.AsDouble();
  }
  // Mixed text and number: compare as texts, which is what the callers' values were typed as.
  try {
    return a.AsString() == b.AsString();
  } catch (const EVariantError&) {
    return false;
  }
}

}  // namespace trovisk
