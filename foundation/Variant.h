#pragma once
// Variant: the dynamically typed value that carries settings, property values,
// parameter contents and display values across the system.
//
// Empty (never assigned) and Null (assigned "no value") are distinct. Integers
// keep their width, a date-time is distinct from a double although both hold
// days since 1899-12-30, and an object reference is a plain non-owning pointer.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/TObject.h"

namespace trovisk {

enum class VarType {
  Empty,
  Null,
  Smallint,  // 16-bit signed
  Integer,   // 32-bit signed
  Single,
  Double,
  Currency,  // 64-bit integer scaled by 10000
  Date,      // date-time as days since 1899-12-30
  String,    // UTF-8 text
  Boolean,
  Byte,
  Word,      // 16-bit unsigned
  LongWord,  // 32-bit unsigned
  Int64,
  UInt64,
  Array,
  Object,
};

// Raised when a value cannot be converted to the type asked for.
class EVariantError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Variant {
public:
  Variant() = default;  // Empty
  Variant(bool v) : type_(VarType::Boolean) { u_.b = v; }
  Variant(int32_t v) : type_(VarType::Integer) { u_.i = v; }
  Variant(int64_t v) : type_(VarType::Int64) { u_.i = v; }
  Variant(uint32_t v) : type_(VarType::LongWord) { u_.u = v; }
  Variant(uint64_t v) : type_(VarType::UInt64) { u_.u = v; }
  Variant(double v) : type_(VarType::Double) { u_.d = v; }
  Variant(float v) : type_(VarType::Single) { u_.d = v; }
  Variant(const char* v) : type_(VarType::String), s_(v ? v : "") {}
  Variant(std::string v) : type_(VarType::String), s_(std::move(v)) {}
  Variant(TObject* v) : type_(VarType::Object) { u_.o = v; }
  Variant(std::vector<Variant> items);

  static Variant Null() { Variant v; v.type_ = VarType::Null; return v; }
  static Variant FromDate(double days) { Variant v(days); v.type_ = VarType::Date; return v; }
  static Variant FromSmallint(int16_t x) { Variant v; v.type_ = VarType::Smallint; v.u_.i = x; return v; }
  static Variant FromByte(uint8_t x) { Variant v; v.type_ = VarType::Byte; v.u_.u = x; return v; }
  static Variant FromWord(uint16_t x) { Variant v; v.type_ = VarType::Word; v.u_.u = x; return v; }
  // A currency value given as its scaled 64-bit integer (1.5 is 15000).
  static Variant FromCurrencyScaled(int64_t scaled) { Variant v; v.type_ = VarType::Currency; v.u_.i = scaled; return v; }

  VarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsEmptyOrNull() const { return IsEmpty() || IsNull(); }
  bool IsOrdinal() const;  // integer types of any width and Boolean excluded
  bool IsFloat() const;    // Single, Double, Currency
  bool IsNumeric() const { return IsOrdinal() || IsFloat(); }
  bool IsDate() const { return type_ == VarType::Date; }
  bool IsString() const { return type_ == VarType::String; }
  bool IsBoolean() const { return type_ == VarType::Boolean; }
  bool IsArray() const { return type_ == VarType::Array; }
  bool IsObject() const { return type_ == VarType::Object; }

  // Conversions. Empty converts to 0, False or the empty text; Null and
  // texts that are no number raise EVariantError, as do arrays. A text is read
  // as a number with "." or the locale decimal separator, without thousands
  // separators.
  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  double AsDouble() const;  // also the day number of a date-time
  double AsDate() const { return AsDouble(); }
  int64_t AsCurrencyScaled() const;
  // Text form: Empty and Null give "", Booleans "True"/"False", numbers with
  // "." whatever the locale (stored texts depend on it) and up to 15
  // significant digits (7 for Single); a date-time gives its day number.
  std::string AsString() const;
  TObject* AsObject() const;
  const std::vector<Variant>& AsArray() const;
  std::vector<Variant>& AsArray();

  // Raw access without conversion (valid only for the matching type).
  const std::string& StringRef() const { return s_; }

  // Equality and order follow VarCompareValue below.
  friend bool operator==(const Variant& a, const Variant& b);
  friend bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }

private:
  VarType type_ = VarType::Empty;
  union {
    bool b;
    int64_t i;
    uint64_t u;
    double d;
    TObject* o;
  } u_{};
  std::string s_;
  std::shared_ptr<std::vector<Variant>> a_;  // shared, copied on write
};

enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

// How a relates to b:
// - Empty equals Empty and takes the other side's zero (0, the empty text,
//   False) against anything else; Null equals Null and is less than every
//   other value, Empty included.
// - Numbers of any width, date-times and Booleans (True is -1) compare by value.
// - Texts compare byte by byte, case-sensitive.
// - A text against a number or Boolean is read as that number or Boolean
//   first; a text that is none gives vrNotEqual.
// - Objects are equal when they are the same object, arrays when their items
//   are equal one by one; otherwise vrNotEqual.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);

// Order; EVariantError when the values have none (vrNotEqual).
bool operator<(const Variant& a, const Variant& b);
bool operator>(const Variant& a, const Variant& b);
bool operator<=(const Variant& a, const Variant& b);
bool operator>=(const Variant& a, const Variant& b);

// Addition: texts are joined, numbers added (a text added to a number is read
// as a number), a date-time plus a number stays a date-time, Empty adds
// nothing and Null makes the sum Null. Integers widen instead of overflowing.
// EVariantError when the values cannot be added.
Variant operator+(const Variant& a, const Variant& b);

// Delphi-style helpers that read better at call sites.
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline std::string VarToStr(const Variant& v) { return v.AsString(); }

// True when the value is exactly a date-time or a double: the values that
// XMP writes as ISO 8601 date-times. Integers, singles, currency, texts
// (also one holding a date), Booleans, arrays, Null and Empty are not.
bool IsDateVariant(const Variant& Value);

}  // namespace trovisk
