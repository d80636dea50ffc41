/*
 * Turns persistent objects into a tagged binary stream and back, compresses such streams with
 * zlib, and converts them to and from a readable text form. In the binary form each property is a
 * name followed by a type tag and its data, and a zero byte ends a list. TWriter and TReader find
 * the properties through the class's published list and then through DefineProperties. The text
 * converters work on tags alone and need no model classes; they share TReader and TWriter, so a
 * change to a value's layout must be made in both of those and then suits both forms.
 */
#include "objectmodel/ModelFile.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/omPublicText.h"
#include "objectmodel/OM.h"
#include "objectmodel/XOM.h"

namespace trovisk {

namespace {

// Limit for the recursive code: WriteProperties, SkipValue and ReadCollection stop beyond 32
// levels, the text converters beyond 4 * 32 = 128 because they count objects and brackets
// separately. Without it, deeply nested input or objects that own each other in a circle would
// recurse until the stack ran out.
constexpr int kMaxDepth = 32;

[[noreturn]] void ReadError(const std::string& m) { throw EReadError(m); }
[[noreturn]] void StreamReadError() { ReadError("Stream read error"); }
[[noreturn]] void InvalidValue() { ReadError("Invalid property value"); }

// Writes the low bytes first, whatever the machine's own byte order. A negative number cast to
// uint64_t keeps its two's complement bits, so -2 in two bytes becomes FE FF, and 300 becomes 2C
// 01.
void PutLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// 80-bit extended: 64-bit mantissa with explicit integer bit, 15-bit exponent biased by 16383, sign.
void DoubleToExtended(double d, unsigned char out[10]) {
  uint64_t mant = 0;
  uint16_t se = 0;
  // The sign is taken from the sign bit, not by comparing with zero, so -0.0 keeps its sign.
  if (std::signbit(d)) se = 0x8000;
  if (std::isnan(d)) {
    se |= 0x7FFF;
    mant = 0xC000000000000000ull;
  } else if (std::isinf(d)) {
    se |= 0x7FFF;
    mant = 0x8000000000000000ull;
  } else if (d != 0) {
    int e;
    double m = std::frexp(std::fabs(d), &e);  // m in [0.5, 1)
    // frexp yields m below 1, so scaling by 2^64 puts the leading one into bit 63, the explicit
    // integer bit. For 1.0, m is 0.5 and e is 1: the mantissa becomes 2^63 and the exponent field
    // 1 - 1 + 16383 = 0x3FFF. The 53 significant bits of a double fit without loss.
    mant = static_cast<uint64_t>(std::ldexp(m, 64));
    se |= static_cast<uint16_t>(e - 1 + 16383);
  }
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(mant >> (8 * i));
  out[8] = static_cast<unsigned char>(se & 0xFF);
  out[9] = static_cast<unsigned char>(se >> 8);
}

// Reverses DoubleToExtended: the mantissa counts as an integer, so the exponent is lowered by the
// bias and by another 63. For 1.0 that is 2^63 * 2^(16383 - 16383 - 63) = 1. With the highest
// exponent, shifting out the integer bit tells infinity (nothing left) from NaN. Mantissas with
// more than 53 significant bits are rounded to a double.
double ExtendedToDouble(const unsigned char in[10]) {
  uint64_t mant = 0;
  for (int i = 0; i < 8; ++i) mant |= static_cast<uint64_t>(in[i]) << (8 * i);
  uint16_t se = static_cast<uint16_t>(in[8] | (in[9] << 8));
  bool neg = se & 0x8000;
  int exp = se & 0x7FFF;
  double v;
  if (exp == 0 && mant == 0)
    v = 0;
  else if (exp == 0x7FFF)
    v = (mant << 1) ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  else
    v = std::ldexp(static_cast<double>(mant), exp - 16383 - 63);
  return neg ? -v : v;
}

// General float text with up to 15 significant digits and "." as separator.
std::string FloatGeneral(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", v);
  std::string s = buf;
  // the class library writes exponents as E+NN / E-NN without padding to three
  return s;
}

// Fixed notation, 16 significant digits, 18 decimals (the text form of Extended).
std::string FloatFixed18(double v) {
  if (!std::isfinite(v)) return FloatGeneral(v);
  char buf[64];
  // Rounding through text first fixes which 16 digits count. Printing 18 decimals then shows
  // binary remainders, which the loop below clears: 0.1 prints as 0.100000000000000006, the
  // leading zero is not counted, 1 is the first digit, and the final 6 is the eighteenth, so it
  // becomes 0.
  std::snprintf(buf, sizeof buf, "%.15e", v);  // 16 significant digits
  double rounded = std::strtod(buf, nullptr);
  // From 1e16 on, the whole part alone has more than 16 digits, so zeroing digits would no longer
  // be plain fixed notation; the general form is used instead.
  if (std::fabs(rounded) >= 1e16) return FloatGeneral(v);
  // digits of the rounded value, zero beyond the 16th
  std::snprintf(buf, sizeof buf, "%.18f", rounded);
  std::string s = buf;
  int sig = 0;
  bool started = false;
  for (char& c : s) {
    if (c < '0' || c > '9') continue;
    if (!started && c == '0') continue;
    started = true;
    if (++sig > 16) c = '0';
  }
  return s;
}

}  // namespace

// ---- text conversions -------------------------------------------------------

std::string Utf16ToUtf8(const std::u16string& t) {
  std::string r;
  for (size_t i = 0; i < t.size(); ++i) {
    uint32_t c = t[i];
    // A high unit followed by a low one forms a single code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. A surrogate without its partner becomes U+FFFD, since UTF-8 has no
    // valid form for it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(c, r);
  }
  return r;
}

// Malformed input does not stop the conversion: each byte that starts no complete sequence becomes
// one U+FFFD, and decoding resumes at the very next byte. E2 82 at the end of the text therefore
// yields two replacement characters. The original bytes cannot be recovered from the result, which
// is why WriteString compares a round trip before it uses the wide form.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string r;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    int n;
    if (c < 0x80) { cp = c; n = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 3; }
    else { r += u'\uFFFD'; ++i; continue; }
    if (i + n >= s.size() + (n == 0 ? 1 : 0) && n > 0 && i + n > s.size() - 1 + 1) { r += u'\uFFFD'; ++i; continue; }
    bool ok = true;
    for (int k = 1; k <= n; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if (!ok) { r += u'\uFFFD'; ++i; continue; }
    i += static_cast<size_t>(n) + 1;
    // Code points above 0xFFFF need two units: 0x1F600 less 0x10000 is 0xF600, whose upper bits
    // give D83D and whose lower ten give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r += static_cast<char16_t>(0xD800 + (cp >> 10));
      r += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      r += static_cast<char16_t>(cp);
    }
  }
  return r;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // The leads C0 and C1 could only encode ASCII in two bytes, so they are refused. Longer
    // sequences are judged by their lead and continuation bytes, not by the code point they decode
    // to.
    if (n < 0 || (n == 1 && c < 0xC2)) return false;
    if (i + static_cast<size_t>(n) >= s.size() && n > 0) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(n) + 1;
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view s) {
  static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  if (IsAscii(s)) return std::string(s);
  std::u16string w;
  // Only 0x80 to 0x9F go through the table: 0x80 takes high[0], 0x20AC. From 0xA0 on, byte and
  // code point are equal, so 0xE9 becomes U+00E9. Positions without a character hold 0xFFFD.
  for (unsigned char c : s) w += c >= 0x80 && c < 0xA0 ? high[c - 0x80] : static_cast<char16_t>(c);
  return Utf16ToUtf8(w);
}

// ---- streams -------------------------------------------------------------------

void TModelStream::Write(std::string_view Bytes) {
  // A position beyond the end is legal; the gap is filled with zero bytes.
  if (Position > Data.size()) Data.resize(Position, '\0');
  // Bytes that fall on existing data replace it and the rest is appended. With 10 bytes of data
  // and Position 8, writing 5 bytes replaces 2, appends 3 and leaves Position at 13.
  size_t overlap = std::min(Bytes.size(), Data.size() - Position);
  Data.replace(Position, overlap, Bytes.substr(0, overlap));
  Data.append(Bytes.substr(overlap));
  Position += Bytes.size();
}

// ---- writer ---------------------------------------------------------------------

void TWriter::WriteStr(std::string_view s) {
  // One length byte precedes the text, so anything past 255 bytes is cut off. An empty string is a
  // lone zero byte, the same byte EndOfList looks for; that is how sets are closed and why a
  // property name must not be empty.
  size_t n = std::min<size_t>(s.size(), 255);
  out_ += static_cast<char>(n);
  out_.append(s.substr(0, n));
}

// Picks the narrowest signed form that holds the value: 127 takes one byte of data, 200 takes two
// (C8 00). The chosen tag thus depends on the value and not on the property's type, and readers
// must accept every width.
void TWriter::WriteInteger(int64_t v) {
  if (v >= -128 && v <= 127) {
    WriteValue(vaInt8);
    PutLE(out_, static_cast<uint64_t>(v), 1);
  } else if (v >= -32768 && v <= 32767) {
    WriteValue(vaInt16);
    PutLE(out_, static_cast<uint64_t>(v), 2);
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    WriteValue(vaInt32);
    PutLE(out_, static_cast<uint64_t>(v), 4);
  } else {
    WriteValue(vaInt64);
    PutLE(out_, static_cast<uint64_t>(v), 8);
  }
}

void TWriter::WriteFloat(double v) {
  WriteValue(vaExtended);
  unsigned char b[10];
  DoubleToExtended(v, b);
  out_.append(reinterpret_cast<char*>(b), 10);
}

void TWriter::WriteSingle(float v) {
  WriteValue(vaSingle);
  uint32_t u;
  std::memcpy(&u, &v, 4);
  PutLE(out_, u, 4);
}

// The integer counts ten-thousandths: 12.5 is passed as 125000, and ReadFloat divides by 10000
// again.
void TWriter::WriteCurrency(int64_t scaled) {
  WriteValue(vaCurrency);
  PutLE(out_, static_cast<uint64_t>(scaled), 8);
}

void TWriter::WriteDate(double v) {
  WriteValue(vaDate);
  uint64_t u;
  std::memcpy(&u, &v, 8);
  PutLE(out_, u, 8);
}

void TWriter::WriteString(std::string_view s) {
  std::u16string w = Utf8ToUtf16(s);
  // The shorter form wins: UTF-8 unless the text is mostly outside ASCII.
  // Bytes that are no valid UTF-8 would not survive the wide form, so they
  // go out as they are.
  if (s.size() < 2 * w.size() || Utf16ToUtf8(w) != s) {
    WriteUTF8Line(s);
    return;
  }
  // Equal length goes wide too: two letters of two UTF-8 bytes each are 4 bytes against 2 * 2. One
  // ASCII letter plus one such letter is 3 against 4 and has already left as UTF-8. An empty
  // string also arrives here, as a wide string with count 0. The count is in UTF-16 units, not
  // bytes.
  WriteValue(vaWString);
  PutLE(out_, w.size(), 4);
  for (char16_t c : w) PutLE(out_, c, 2);
}

void TWriter::WriteUTF8Line(std::string_view s) {
  // Only ASCII may use the two untagged string forms, because ReadStringOfType takes their bytes
  // for Windows-1252 and would convert UTF-8 a second time. ASCII reads the same either way.
  if (IsAscii(s)) {
    if (s.size() <= 255) {
      WriteValue(vaString);
      WriteStr(s);
    } else {
      WriteValue(vaLString);
      PutLE(out_, s.size(), 4);
      out_.append(s);
    }
    return;
  }
  WriteValue(vaUTF8String);
  PutLE(out_, s.size(), 4);
  out_.append(s);
}

void TWriter::WriteIdent(std::string_view id) {
  // These four words have tags of their own and carry no text. They match in any case, and
  // ReadIdent returns them in one fixed spelling, so "TRUE" comes back as "True".
  if (SameText(id, "False")) WriteValue(vaFalse);
  else if (SameText(id, "True")) WriteValue(vaTrue);
  else if (SameText(id, "Null")) WriteValue(vaNull);
  else if (SameText(id, "nil")) WriteValue(vaNil);
  else {
    WriteValue(vaIdent);
    WriteStr(id);
  }
}

void TWriter::WriteBinary(std::string_view bytes) {
  WriteValue(vaBinary);
  PutLE(out_, bytes.size(), 4);
  out_.append(bytes);
}

void TWriter::WriteVariant(const Variant& v) {
  switch (v.Type()) {
    case VarType::Empty: WriteValue(vaNil); break;
    case VarType::Null: WriteValue(vaNull); break;
    case VarType::Smallint: case VarType::Integer: case VarType::Byte: case VarType::Word:
      // The narrow integer types share WriteInteger, so the exact type is not kept: a Byte is read
      // back as a 32-bit integer.
      WriteInteger(v.AsInt64());
      break;
    // Written with 8 bytes even when the value is small, because ReadVariant takes the vaInt64 tag
    // as the sign of a 64-bit variant. WriteInteger would shrink 5 to one byte and lose that.
    case VarType::LongWord: case VarType::Int64: case VarType::UInt64: {
      int64_t x = v.AsInt64();
      WriteValue(vaInt64);
      PutLE(out_, static_cast<uint64_t>(x), 8);
      break;
    }
    case VarType::Single: WriteSingle(static_cast<float>(v.AsDouble())); break;
    case VarType::Double: WriteFloat(v.AsDouble()); break;
    case VarType::Currency: WriteCurrency(v.AsCurrencyScaled()); break;
    case VarType::Date: WriteDate(v.AsDouble()); break;
    case VarType::String: WriteString(v.StringRef()); break;
    case VarType::Boolean: WriteBoolean(v.AsBoolean()); break;
    default: throw EWriteError("Stream write error");
  }
}

namespace {

// Writes the records a persistent object streams itself.
class TWriteFiler : public TFiler {
public:
  TWriteFiler(TWriter& w, std::string prefix) : w_(w), prefix_(std::move(prefix)) {}
  void DefineProperty(const std::string& Name, const std::function<void(TReader&)>&,
                      const std::function<void(TWriter&)>& WriteData, bool HasData) override {
    // A record without data leaves no trace in the stream. The name has to be written before the
    // callback runs, as the callback appends its value directly behind it.
    if (!HasData || !WriteData) return;
    w_.WriteStr(prefix_ + Name);
    WriteData(w_);
  }
  void DefineBinaryProperty(const std::string& Name, const std::function<void(const std::string&)>&,
                            const std::function<std::string()>& WriteData, bool HasData) override {
    if (!HasData || !WriteData) return;
    w_.WriteStr(prefix_ + Name);
    w_.WriteBinary(WriteData());
  }

private:
  TWriter& w_;
  std::string prefix_;
};

// Defaults are held as ordinals while property values arrive as variants, so booleans and
// enumerations are brought to a number before the two are compared.
int OrdinalOf(const TPropInfo& p, const Variant& v) {
  if (p.IsBooleanType) return v.AsBoolean() ? 1 : 0;
  if (p.EnumNames) return detail::EnumOrdinalFromVariant(*p.EnumNames, v);
  return 0;
}

}  // namespace

void TWriter::WriteDefined(const TPersistent& Instance, const std::string& Prefix) {
  TWriteFiler filer(*this, Prefix);
  // DefineProperties serves reading and writing and is therefore not const. TWriteFiler uses only
  // the write callbacks.
  const_cast<TPersistent&>(Instance).DefineProperties(filer);
}

void TWriter::WriteProperties(const TPersistent& Instance, const std::string& Prefix) {
  if (++depth_ > kMaxDepth) throw EWriteError("Stream write error");
  // Published properties come first, in list order, then the records the object streams itself.
  // Prefix is empty for a root or a collection item and ends in a dot for a nested object.
  for (const TPropInfo* p : Instance.ClassType()->Properties()) WriteProperty(Instance, *p, Prefix);
  WriteDefined(Instance, Prefix);
  --depth_;
}

// The layout is the collection tag, then for each item a list of its properties closed by a zero
// byte, then one more zero byte for the whole. Item property names carry no prefix, since each
// item is read as a root of its own.
void TWriter::WriteCollection(const TOMClass& c) {
  WriteValue(vaCollection);
  for (int i = 0; i < c.Count(); ++i) {
    WriteListBegin();
    WriteProperties(*c.GetItem(i), "");
    WriteListEnd();
  }
  WriteListEnd();
}

void TWriter::WriteProperty(const TPersistent& o, const TPropInfo& p, const std::string& prefix) {
  if (!p.Get && !p.GetMethod) return;
  // A property without a setter could not be read back, except an owned object, which is filled in
  // place.
  if (!p.HasSetter() && !(p.Kind == tkClass && p.OwnedObject)) return;
  // Whatever is left out, here or by the default tests below, keeps on reading the value the
  // target object already has. A declared default must therefore match what the constructor sets.
  if (!p.IsStored(o)) return;
  const std::string name = prefix + p.Name;
  switch (p.Kind) {
    case tkInteger: case tkInt64: {
      int64_t v = p.Get(o).AsInt64();
      // An integer is left out only against a declared default; without one, zero is written. A
      // 64-bit property has no such test and leaves out zero.
      if (p.Kind == tkInteger && p.Default && *p.Default == v) return;
      if (p.Kind == tkInt64 && v == 0) return;
      WriteStr(name);
      if (p.Idents)
        for (const TIdentEntry& e : *p.Idents)
          if (e.Value == v) {
            WriteIdent(e.Name);
            return;
          }
      WriteInteger(v);
      return;
    }
    case tkChar: {
      std::string s = p.Get(o).AsString();
      WriteStr(name);
      WriteString(s.substr(0, 1));
      return;
    }
    case tkEnumeration: {
      Variant v = p.Get(o);
      if (p.Default && *p.Default == OrdinalOf(p, v)) return;
      WriteStr(name);
      WriteIdent(v.AsString());
      return;
    }
    case tkSet: {
      uint32_t bits = detail::SetBitsFromVariant(p.EnumNames ? *p.EnumNames : detail::BooleanNames(), p.Get(o));
      if (p.Default && static_cast<uint32_t>(*p.Default) == bits) return;
      WriteStr(name);
      WriteValue(vaSet);
      for (int i = 0; i < 32; ++i)
        if ((bits >> i) & 1u) WriteStr(p.EnumNames ? detail::EnumNameOf(*p.EnumNames, i) : std::to_string(i));
      WriteStr("");
      return;
    }
    case tkFloat: {
      double v = p.Get(o).AsDouble();
      if (v == 0) return;
      WriteStr(name);
      WriteFloat(v);
      return;
    }
    case tkString: case tkLString: case tkWString: {
      std::string s = p.Get(o).AsString();
      if (s.empty()) return;
      WriteStr(name);
      WriteString(s);
      return;
    }
    case tkVariant: {
      Variant v = p.Get(o);
      if (v.IsEmpty()) return;
      WriteStr(name);
      WriteVariant(v);
      return;
    }
    case tkMethod: {
      TPublishedMethod m = p.GetMethod ? p.GetMethod(o) : TPublishedMethod{};
      if (!m || m.Name.empty()) return;
      WriteStr(name);
      WriteIdent(m.Name);
      return;
    }
    case tkClass: {
      TPersistent* obj = p.GetObject(o);
      if (!obj) return;
      // A component is a reference and is stored by name only; without a name nothing could
      // identify it, so it is left out. Other objects are treated as parts of this one.
      if (auto* comp = dynamic_cast<TComponent*>(obj)) {
        if (comp->Name.empty()) return;
        WriteStr(name);
        WriteIdent(comp->Name);
        return;
      }
      // A nested object gets no record of its own: its properties join the owner's list under
      // dotted names such as "OpenDialogSettings.Filter". A collection writes its own properties
      // this way first and its items afterwards under the plain name.
      WriteProperties(*obj, name + ".");
      if (auto* coll = dynamic_cast<TOMClass*>(obj)) {
        WriteStr(name);
        WriteCollection(*coll);
      }
      return;
    }
    default:
      return;
  }
}

void TWriter::WriteRootComponent(const TComponent& Root) {
  out_ += "TPF0";
  WriteStr(Root.ClassName());
  WriteStr(Root.Name);
  WriteProperties(Root, "");
  // The first end closes the properties, the second the list of child objects. Both are needed
  // even when empty, as ReadRootComponent expects the two.
  WriteListEnd();
  WriteListEnd();  // no child components
}

std::string WriteComponentStream(const TComponent& Root) {
  std::string out;
  TWriter w(out);
  w.WriteRootComponent(Root);
  return out;
}

// ---- reader ----------------------------------------------------------------------

void TReader::Need(size_t n) const {
  // Compares with what is left instead of adding n to pos_, which could wrap around for a huge
  // length taken from the stream. This relies on pos_ not passing the end, so each read calls Need
  // or makes an equal test before it advances.
  if (n > data_.size() - pos_) StreamReadError();
}

TValueType TReader::ReadValue() {
  Need(1);
  auto v = static_cast<uint8_t>(data_[pos_++]);
  if (v > vaUTF8String) InvalidValue();
  return static_cast<TValueType>(v);
}

// Looks at the tag without consuming it, so a caller can choose a method that reads the tag
// itself, such as ReadInteger. Calling ReadValue first and then such a method would take a data
// byte for a tag.
TValueType TReader::NextValue() const {
  if (pos_ >= data_.size()) StreamReadError();
  auto v = static_cast<uint8_t>(data_[pos_]);
  if (v > vaUTF8String) InvalidValue();
  return static_cast<TValueType>(v);
}

// Only looks: the zero byte stays in place and the caller must still consume it, normally with
// ReadListEnd. Running out of data is an error, not an end.
bool TReader::EndOfList() const {
  if (pos_ >= data_.size()) StreamReadError();
  return data_[pos_] == 0;
}

void TReader::CheckValue(TValueType v) {
  if (ReadValue() != v) InvalidValue();
}

std::string TReader::ReadBytes(size_t n) {
  Need(n);
  std::string r(data_.substr(pos_, n));
  pos_ += n;
  return r;
}

std::string TReader::ReadStr() {
  Need(1);
  size_t n = static_cast<unsigned char>(data_[pos_++]);
  return ReadBytes(n);
}

uint32_t TReader::ReadUInt32() {
  Need(4);
  uint32_t v = 0;
  // The cast to unsigned char comes first because a plain char may be signed: FF would otherwise
  // widen to FFFFFFFF and overwrite the higher bytes.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
  pos_ += 4;
  return v;
}

int64_t TReader::ReadInt64Raw() {
  Need(8);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
  pos_ += 8;
  return static_cast<int64_t>(v);
}

double TReader::ReadExtendedRaw() {
  Need(10);
  unsigned char b[10];
  std::memcpy(b, data_.data() + pos_, 10);
  pos_ += 10;
  return ExtendedToDouble(b);
}

float TReader::ReadSingleRaw() {
  uint32_t u = ReadUInt32();
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

int64_t TReader::ReadInteger() {
  switch (ReadValue()) {
    // The signed cast restores negative values: the byte FE is read as -2.
    case vaInt8: Need(1); return static_cast<int8_t>(data_[pos_++]);
    case vaInt16: {
      Need(2);
      auto v = static_cast<int16_t>(static_cast<unsigned char>(data_[pos_]) | (static_cast<unsigned char>(data_[pos_ + 1]) << 8));
      pos_ += 2;
      return v;
    }
    case vaInt32: return static_cast<int32_t>(ReadUInt32());
    case vaInt64: return ReadInt64Raw();
    default: InvalidValue();
  }
}

bool TReader::ReadBoolean() {
  TValueType v = ReadValue();
  if (v == vaTrue) return true;
  if (v == vaFalse) return false;
  InvalidValue();
}

double TReader::ReadFloat() {
  switch (NextValue()) {
    case vaExtended: ReadValue(); return ReadExtendedRaw();
    case vaSingle: ReadValue(); return ReadSingleRaw();
    case vaCurrency: ReadValue(); return static_cast<double>(ReadInt64Raw()) / 10000.0;
    case vaDate: {
      ReadValue();
      int64_t u = ReadInt64Raw();
      double d;
      std::memcpy(&d, &u, 8);
      return d;
    }
    // A whole number is accepted for a floating-point property, since the text form "5" becomes an
    // integer in the stream. ReadInteger consumes the tag itself, so it is not read here.
    case vaInt8: case vaInt16: case vaInt32: case vaInt64: return static_cast<double>(ReadInteger());
    default: InvalidValue();
  }
}

// The tag must already have been consumed; t says how the bytes are to be understood. The two
// plain forms are converted from Windows-1252, the UTF-8 form is returned unchecked, and the wide
// form is joined from 16-bit units.
std::string TReader::ReadStringOfType(TValueType t) {
  switch (t) {
    case vaString: {
      std::string s = ReadStr();
      if (IsAscii(s)) return s;  // the common case needs no conversion
      return Windows1252ToUtf8(s);
    }
    case vaLString: return Windows1252ToUtf8(ReadBytes(ReadUInt32()));
    case vaUTF8String: return ReadBytes(ReadUInt32());
    case vaWString: {
      uint32_t n = ReadUInt32();
      // Dividing the remaining size avoids an overflow of 2 * n, and testing before reserve keeps
      // a false count from causing a huge allocation. The loop can then read without further
      // tests.
      if (n > (data_.size() - pos_) / 2) StreamReadError();
      std::u16string w;
      w.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        w += static_cast<char16_t>(static_cast<unsigned char>(data_[pos_]) | (static_cast<unsigned char>(data_[pos_ + 1]) << 8));
        pos_ += 2;
      }
      return Utf16ToUtf8(w);
    }
    default: InvalidValue();
  }
}

std::string TReader::ReadString() { return ReadStringOfType(ReadValue()); }

std::string TReader::ReadIdent() {
  switch (ReadValue()) {
    case vaIdent: return ReadStr();
    case vaFalse: return "False";
    case vaTrue: return "True";
    case vaNil: return "nil";
    case vaNull: return "Null";
    default: InvalidValue();
  }
}

std::string TReader::ReadBinary() {
  CheckValue(vaBinary);
  return ReadBytes(ReadUInt32());
}

Variant TReader::ReadVariant() {
  switch (NextValue()) {
    case vaNil: ReadValue(); return Variant();
    case vaNull: ReadValue(); return Variant::Null();
    // The tag's width decides the variant's type: up to four bytes make a 32-bit integer, eight
    // bytes a 64-bit one, even if the number is small.
    case vaInt8: case vaInt16: case vaInt32: return Variant(static_cast<int32_t>(ReadInteger()));
    case vaInt64: return Variant(ReadInteger());
    case vaExtended: return Variant(ReadFloat());
    case vaSingle: ReadValue(); return Variant(ReadSingleRaw());
    case vaCurrency: ReadValue(); return Variant::FromCurrencyScaled(ReadInt64Raw());
    case vaDate: return Variant::FromDate(ReadFloat());
    case vaString: case vaLString: case vaWString: case vaUTF8String: return Variant(ReadString());
    case vaFalse: case vaTrue: return Variant(ReadBoolean());
    default: InvalidValue();
  }
}

// Moves past one value of any tag without interpreting it. Each case must consume exactly what the
// matching write method produces, because the next property name is expected right behind it.
void TReader::SkipValue() {
  if (++depth_ > kMaxDepth) ReadError("Invalid stream format");
  switch (ReadValue()) {
    case vaNull: case vaFalse: case vaTrue: case vaNil: break;
    case vaList: while (!EndOfList()) SkipValue(); ReadValue(); break;
    case vaInt8: ReadBytes(1); break;
    case vaInt16: ReadBytes(2); break;
    case vaInt32: case vaSingle: ReadBytes(4); break;
    case vaInt64: case vaCurrency: case vaDate: ReadBytes(8); break;
    case vaExtended: ReadBytes(10); break;
    case vaString: case vaIdent: ReadStr(); break;
    case vaBinary: case vaLString: case vaUTF8String: ReadBytes(ReadUInt32()); break;
    case vaWString: {
      uint32_t n = ReadUInt32();
      if (n > (data_.size() - pos_) / 2) StreamReadError();
      ReadBytes(2 * static_cast<size_t>(n));
      break;
    }
    case vaSet: while (!ReadStr().empty()) {} break;
    case vaCollection:
      while (!EndOfList()) {
        // An item may carry an index before its list; it has no further use here.
        if (NextValue() == vaInt8 || NextValue() == vaInt16 || NextValue() == vaInt32) ReadInteger();
        CheckValue(vaList);
        while (!EndOfList()) {
          ReadStr();
          SkipValue();
        }
        ReadValue();
      }
      ReadValue();
      break;
  }
  --depth_;
}

namespace {

// Finds the handler of one record among the properties an object streams itself.
class TReadFiler : public TFiler {
public:
  TReadFiler(TReader& r, std::string name) : r_(r), name_(std::move(name)) {}
  void DefineProperty(const std::string& Name, const std::function<void(TReader&)>& ReadData,
                      const std::function<void(TWriter&)>&, bool) override {
    // The object offers all its records on each call, and only the first whose name matches, in
    // any case, reads from the stream. The others must not touch it. The caller has to ask Found
    // afterwards, since no match is not an error at this point.
    if (found_ || !SameText(Name, name_) || !ReadData) return;
    found_ = true;
    ReadData(r_);
  }
  void DefineBinaryProperty(const std::string& Name, const std::function<void(const std::string&)>& ReadData,
                            const std::function<std::string()>&, bool) override {
    if (found_ || !SameText(Name, name_) || !ReadData) return;
    found_ = true;
    ReadData(r_.ReadBinary());
  }
  bool Found() const { return found_; }

private:
  TReader& r_;
  std::string name_;
  bool found_ = false;
};

}  // namespace

void TReader::ReadCollection(TOMClass& c) {
  ReadValue();  // vaCollection
  if (++depth_ > kMaxDepth) ReadError("Invalid stream format");
  // Existing items are removed only when the stream brings at least one; an empty collection
  // leaves them in place. A TXOMClass is emptied through its own Clear.
  if (!EndOfList()) {
    if (auto* x = dynamic_cast<TXOMClass*>(&c))
      x->Clear();
    else
      c.ClearItems();
  }
  while (!EndOfList()) {
    TValueType t = NextValue();
    if (t == vaInt8 || t == vaInt16 || t == vaInt32) ReadInteger();
    CheckValue(vaList);
    // The item's identity is in the stream: none is made only to be replaced.
    ExpectIdentityFromStream(true);
    TOMObject* item = nullptr;
    try {
      item = c.Add();
    } catch (...) {
      // The expectation must be withdrawn on failure too, or it would still be set for objects
      // created later.
      ExpectIdentityFromStream(false);
      throw;
    }
    ExpectIdentityFromStream(false);
    // Supplies an identity when the stream had none. As a destructor it runs after the item's
    // properties have been read and also when one of them throws, so the item does not stay in the
    // collection without a GUID. The order matters: PreviousGUID falls back on the GUID that the
    // line before may have just made.
    struct Identity {
      TOMObject* item;
      ~Identity() {
        if (item->GUID.empty()) item->SetGUID(NewObjectGUID());
        if (item->PreviousGUID.empty()) item->PreviousGUID = item->GUID;
      }
    } identity{item};
    while (!EndOfList()) ReadProperty(*item, *item);
    ReadListEnd();
  }
  ReadListEnd();
  --depth_;
}

void TReader::ReadPropValue(TPersistent& o, const TPropInfo& p) {
  switch (p.Kind) {
    case tkInteger: case tkInt64: {
      // A name is looked up without regard to case and set as its number; an unknown name is an
      // error. A property without a name table does not accept identifiers and fails at the tag
      // test below.
      if (NextValue() == vaIdent && p.Idents) {
        std::string id = ReadIdent();
        for (const TIdentEntry& e : *p.Idents)
          if (SameText(e.Name, id)) {
            p.Set(o, Variant(e.Value));
            return;
          }
        InvalidValue();
      }
      TValueType t = NextValue();
      // Eight-byte integers are refused for a 32-bit property by their tag, even if the number
      // would fit.
      if (t != vaInt8 && t != vaInt16 && t != vaInt32 && !(t == vaInt64 && p.Kind == tkInt64)) InvalidValue();
      int64_t v = ReadInteger();
      if (p.Kind == tkInteger) {
        if (v < INT32_MIN || v > INT32_MAX) InvalidValue();
        p.Set(o, Variant(static_cast<int32_t>(v)));
      } else {
        p.Set(o, Variant(v));
      }
      return;
    }
    case tkChar: {
      std::string s = ReadString();
      p.Set(o, Variant(s));
      return;
    }
    case tkEnumeration: {
      TValueType t = NextValue();
      if (t != vaIdent && t != vaFalse && t != vaTrue) InvalidValue();
      std::string id = ReadIdent();
      try {
        // Set resolves the name to a value. Its EPropertyError becomes the same read error that a
        // wrong tag gives, so callers have one kind of failure to handle.
        p.Set(o, Variant(id));
      } catch (const EPropertyError&) {
        InvalidValue();
      }
      return;
    }
    case tkSet: {
      CheckValue(vaSet);
      std::string text;
      // Members are gathered into one text, such as "fsBold,fsItalic", until the empty string that
      // ends the set. An empty set yields an empty text, which clears the property.
      for (;;) {
        std::string m = ReadStr();
        if (m.empty()) break;
        if (!text.empty()) text += ',';
        text += m;
      }
      try {
        p.Set(o, Variant(text));
      } catch (const EPropertyError&) {
        InvalidValue();
      }
      return;
    }
    case tkFloat: {
      double d = ReadFloat();
      p.Set(o, p.IsDate ? Variant::FromDate(d) : Variant(d));
      return;
    }
    case tkString: case tkLString: case tkWString: {
      TValueType t = NextValue();
      if (t != vaString && t != vaLString && t != vaWString && t != vaUTF8String) InvalidValue();
      p.Set(o, Variant(ReadString()));
      return;
    }
    case tkVariant: p.Set(o, ReadVariant()); return;
    case tkMethod: {
      // methods are bound by the program, not by files
      TValueType t = NextValue();
      if (t != vaIdent && t != vaNil) InvalidValue();
      // The name is not used but has to be consumed, or the next property would start in the
      // middle of this one.
      ReadIdent();
      return;
    }
    case tkClass: {
      TValueType t = NextValue();
      if (t == vaCollection) {
        auto* c = dynamic_cast<TOMClass*>(p.GetObject(o));
        if (!c) InvalidValue();
        ReadCollection(*c);
        return;
      }
      if (t == vaNil) {
        ReadValue();
        // An owned object is not replaced by nil: the value is consumed and the object stays as it
        // is.
        if (!p.OwnedObject && p.Set) p.Set(o, Variant(static_cast<TObject*>(nullptr)));
        return;
      }
      if (t == vaIdent) {  // a component reference: models hold none to resolve
        ReadIdent();
        return;
      }
      InvalidValue();
    }
    default:
      InvalidValue();
  }
}

void TReader::ReadProperty(TPersistent& Root, TPersistent& Instance) {
  std::string path = ReadStr();
  try {
    // Walks the dotted path from Instance: for "OpenDialogSettings.Filter" the first part leads to
    // the nested object, which becomes the target, and the last part is the property to read
    // there. Root is used only to name the component in errors.
    TPersistent* target = &Instance;
    size_t start = 0;
    for (;;) {
      size_t dot = path.find('.', start);
      std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (dot == std::string::npos) {
        // The last part is tried as a settable property, then as an owned collection filled in
        // place, and finally as a record the target streams itself. The last step also takes
        // published names without a setter, so an object can read those through DefineProperties.
        if (const TPropInfo* p = target->ClassType()->FindProperty(part); p && p->HasSetter()) {
          ReadPropValue(*target, *p);
        } else if (p && p->Kind == tkClass && p->OwnedObject && NextValue() == vaCollection) {
          ReadPropValue(*target, *p);
        } else {
          TReadFiler filer(*this, part);
          target->DefineProperties(filer);
          if (!filer.Found()) throw EPropertyError("Property " + part + " does not exist");
        }
        return;
      }
      const TPropInfo* p = target->ClassType()->FindProperty(part);
      TPersistent* next = p && p->Kind == tkClass ? p->GetObject(*target) : nullptr;
      if (!next) throw EPropertyError("Property " + part + " does not exist");
      target = next;
      start = dot + 1;
    }
  } catch (const EReadError&) {
    // Read errors pass unchanged, so one from a nested ReadProperty does not get a second path put
    // before it. Other exceptions are wrapped below to say which property failed, as in "Error
    // reading Main.Width: ...".
    throw;
  } catch (const std::exception& e) {
    std::string root;
    if (auto* c = dynamic_cast<TComponent*>(&Root)) root = c->Name;
    throw EReadError("Error reading " + root + (root.empty() ? "" : ".") + path + ": " + e.what());
  }
}

void TReader::ReadRootComponent(TComponent& Root) {
  Need(4);
  if (data_.substr(0, 4) != "TPF0") ReadError("Invalid stream format");
  pos_ = 4;
  Need(1);
  auto prefix = static_cast<unsigned char>(data_[pos_]);
  // A byte with all four upper bits set is a flags byte; any other value is already the length of
  // the class name and must stay unread for ReadStr. Bit 2 announces a position, which is consumed
  // and dropped.
  if ((prefix & 0xF0) == 0xF0) {
    ++pos_;
    if (prefix & 2) ReadInteger();
  }
  ReadStr();  // the class name: a file of another model class is read all the same
  Root.SetName(ReadStr());
  while (!EndOfList()) ReadProperty(Root, Root);
  ReadListEnd();
  if (!EndOfList()) ReadError("Invalid stream format");  // models have no child components
  ReadListEnd();
  // Called last, when all properties have their values. An error on the way leaves the component
  // partly filled and without this call.
  Root.Loaded();
}

void ReadComponentStream(std::string_view Data, TComponent& Root) {
  TReader r(Data);
  r.ReadRootComponent(Root);
}

// ---- compression -------------------------------------------------------------------

std::string CompressModelStream(std::string_view data) {
  z_stream z{};
  // Level 1 favours speed over size, and 15 window bits without an offset give the zlib header
  // that inflateInit expects.
  if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw ECompressionError("zlib: deflate");
  // deflateBound is the upper limit for this input, so one call with Z_FINISH has room to
  // complete. Any result but Z_STREAM_END is therefore an error and not a request for more space.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  size_t n = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw ECompressionError("zlib: deflate");
  out.resize(n);
  return out;
}

std::string DecompressModelStream(std::string_view data, size_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw ECompressionError("zlib: inflate");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char chunk[10240];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw ECompressionError(rc == Z_DATA_ERROR ? "zlib: data error" : "zlib: inflate error");
    }
    out.append(chunk, sizeof chunk - z.avail_out);
    // Tested after every chunk, so input that expands enormously stops at most one chunk of 10240
    // bytes beyond the limit instead of filling memory.
    if (out.size() > limit) {
      inflateEnd(&z);
      throw ECompressionError("zlib: the model is too large");
    }
    // All input is used, the output buffer still has room and the end mark has not come: nothing
    // more can follow. With a full buffer, zlib may still hold output, so the loop goes round
    // again.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      throw ECompressionError("zlib: data error");  // truncated
    }
  } while (rc != Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// ---- text form: binary to text ------------------------------------------------------

namespace {

// Walks the stream tag by tag and appends text, without creating objects or knowing their classes.
// level_ is both the indentation and the nesting guard, so each Deeper needs its matching
// decrement.
class TBinToText {
public:
  explicit TBinToText(std::string_view bin) : r_(bin) {}
  std::string Run() {
    if (r_.ReadBytes(4) != "TPF0") ReadError("Invalid stream format");
    ConvertObject();
    return out_;
  }

private:
  void Indent() { out_.append(2 * static_cast<size_t>(level_), ' '); }
  void NewLine() {
    out_ += "\r\n";
    Indent();
  }
  void Deeper() {
    if (++level_ > 4 * kMaxDepth) ReadError("Invalid stream format");
  }

  void ConvertObject() {
    unsigned flags = 0;
    int64_t pos = 0;
    bool hasPos = false;
    // The first byte is the prefix flags or the class name's length, which
    // may be any value: it is no value type.
    std::string first = r_.ReadBytes(1);
    auto b = static_cast<unsigned char>(first[0]);
    std::string className;
    // The same test as in ReadRootComponent, but here the byte has been consumed, so without flags
    // it is used directly as the class name's length.
    if ((b & 0xF0) == 0xF0) {
      flags = b & 0x0F;
      if (flags & 2) {
        pos = r_.ReadInteger();
        hasPos = true;
      }
      className = r_.ReadStr();
    } else {
      className = r_.ReadBytes(b);
    }
    std::string name = r_.ReadStr();
    Indent();
    out_ += (flags & 1) ? "inherited " : (flags & 4) ? "inline " : "object ";
    if (!name.empty()) out_ += name + ": ";
    out_ += className;
    if (hasPos) out_ += " [" + std::to_string(pos) + "]";
    out_ += "\r\n";
    Deeper();
    while (!r_.EndOfList()) ConvertProperty();
    r_.ReadListEnd();
    while (!r_.EndOfList()) ConvertObject();
    r_.ReadListEnd();
    --level_;
    Indent();
    out_ += "end\r\n";
  }

  void ConvertProperty() {
    Indent();
    out_ += r_.ReadStr();
    out_ += " = ";
    ConvertValue();
    out_ += "\r\n";
  }

  // Writes runs of printable characters in quotes and the others as #codes: it's becomes
  // 'it'#39's'. With wide set, everything above 127 becomes a code as well, so that text stays
  // pure ASCII. Lines are broken after 64 source characters, counted from k; the quotes and the
  // digits of codes do not count.
  void ConvertString(const std::u16string& s, bool wide) {
    const size_t L = s.size();
    if (L == 0) {
      out_ += "''";
      return;
    }
    const size_t lineLength = 64;
    size_t i = 0;
    Deeper();
    if (L > lineLength) NewLine();
    size_t k = i;
    do {
      bool lineBreak = false;
      char16_t c = s[i];
      bool printable = c >= u' ' && c != u'\'' && (!wide || c <= 127);
      if (printable) {
        size_t j = i;
        do {
          ++i;
        } while (!(i >= L || s[i] < u' ' || s[i] == u'\'' || (wide && s[i] > 127) || (i - k) >= lineLength));
        if (i - k >= lineLength) lineBreak = true;
        out_ += '\'';
        out_ += Utf16ToUtf8(s.substr(j, i - j));
        out_ += '\'';
      } else {
        out_ += '#';
        out_ += std::to_string(static_cast<unsigned>(c));
        ++i;
        if (i - k >= lineLength) lineBreak = true;
      }
      // The " +" promises a further part, so it is written only while characters remain;
      // TTextToBin would fail on a trailing one.
      if (lineBreak && i < L) {
        out_ += " +";
        NewLine();
        k = i;
      }
    } while (i < L);
    --level_;
  }

  void ConvertValue() {
    TValueType t = r_.NextValue();
    switch (t) {
      case vaList:
        r_.ReadValue();
        out_ += '(';
        Deeper();
        while (!r_.EndOfList()) {
          NewLine();
          ConvertValue();
        }
        r_.ReadListEnd();
        --level_;
        out_ += ')';
        break;
      case vaInt8: case vaInt16: case vaInt32: case vaInt64:
        out_ += std::to_string(r_.ReadInteger());
        break;
      case vaExtended:
        r_.ReadValue();
        out_ += FloatFixed18(r_.ReadExtendedRaw());
        break;
      case vaSingle:
        r_.ReadValue();
        // The letters s, c and d record the type, so that TTextToBin can choose the same tag
        // again. Without a suffix the number would come back as an extended value or an integer.
        out_ += FloatGeneral(r_.ReadSingleRaw()) + "s";
        break;
      case vaCurrency:
        r_.ReadValue();
        // The stored ten-thousandths are shown undivided: 12.5 appears as 125000c. TTextToBin does
        // not scale either, and the two must stay in step.
        out_ += FloatGeneral(static_cast<double>(r_.ReadInt64Raw())) + "c";
        break;
      case vaDate: {
        double d = r_.ReadFloat();
        out_ += FloatGeneral(d) + "d";
        break;
      }
      case vaString: case vaLString: {
        r_.ReadValue();
        std::string s = t == vaString ? r_.ReadStr() : r_.ReadBytes(r_.ReadUInt32());
        std::u16string w;
        // Each byte becomes the character with the same code; the Windows-1252 table is not
        // applied on this path.
        for (unsigned char c : s) w += static_cast<char16_t>(c);
        ConvertString(w, false);
        break;
      }
      case vaWString: case vaUTF8String:
        r_.ReadValue();
        ConvertString(Utf8ToUtf16(r_.ReadStringOfType(t)), true);
        break;
      case vaIdent: case vaFalse: case vaTrue: case vaNil: case vaNull:
        out_ += r_.ReadIdent();
        break;
      case vaBinary: {
        std::string bytes = r_.ReadBinary();
        out_ += '{';
        Deeper();
        // From 32 bytes on, the data starts on a line of its own, with 32 bytes or 64 hex digits
        // to a line. Shorter data stays between the braces on the property's line.
        bool multi = bytes.size() >= 32;
        static const char hex[] = "0123456789ABCDEF";
        for (size_t i = 0; i < bytes.size(); i += 32) {
          if (multi) NewLine();
          for (size_t k = i; k < std::min(bytes.size(), i + 32); ++k) {
            out_ += hex[static_cast<unsigned char>(bytes[k]) >> 4];
            out_ += hex[static_cast<unsigned char>(bytes[k]) & 15];
          }
        }
        --level_;
        out_ += '}';
        break;
      }
      case vaSet: {
        r_.ReadValue();
        out_ += '[';
        bool first = true;
        for (;;) {
          std::string m = r_.ReadStr();
          if (m.empty()) break;
          if (!first) out_ += ", ";
          out_ += m;
          first = false;
        }
        out_ += ']';
        break;
      }
      case vaCollection:
        r_.ReadValue();
        out_ += '<';
        Deeper();
        while (!r_.EndOfList()) {
          NewLine();
          out_ += "item";
          // The number before an item's list is optional, so the tag is only looked at;
          // ConvertValue then reads and prints it inside brackets.
          TValueType n = r_.NextValue();
          if (n == vaInt8 || n == vaInt16 || n == vaInt32) {
            out_ += " [";
            ConvertValue();
            out_ += ']';
          }
          out_ += "\r\n";
          r_.CheckValue(vaList);
          Deeper();
          while (!r_.EndOfList()) ConvertProperty();
          r_.ReadListEnd();
          --level_;
          Indent();
          out_ += "end";
        }
        r_.ReadListEnd();
        --level_;
        out_ += '>';
        break;
      default:
        InvalidValue();
    }
  }

  TReader r_;
  std::string out_;
  int level_ = 0;
};

// ---- text form: text to binary ----------------------------------------------------------

class TTextToBin {
public:
  explicit TTextToBin(std::string_view text) : s_(text), w_(out_) {}
  std::string Run() {
    out_ += "TPF0";
    ConvertObject();
    return out_;
  }

private:
  [[noreturn]] void Error(const std::string& what) {
    throw EReadError(what + " on line " + std::to_string(line_));
  }
  // Everything up to the space character counts as blank, zero bytes included, so a '\0' from Peek
  // can only mean the end of the text. Line breaks are counted here for the error messages.
  void SkipBlanks() {
    while (p_ < s_.size() && static_cast<unsigned char>(s_[p_]) <= ' ') {
      if (s_[p_] == '\n') ++line_;
      ++p_;
    }
  }
  char Peek() {
    SkipBlanks();
    return p_ < s_.size() ? s_[p_] : '\0';
  }
  void Expect(char c) {
    if (Peek() != c) Error(std::string("'") + c + "' expected");
    ++p_;
  }
  static bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
  static bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
  std::string Ident() {
    if (!IdentStart(Peek())) Error("Identifier expected");
    size_t a = p_;
    while (p_ < s_.size() && IdentChar(s_[p_])) ++p_;
    return std::string(s_.substr(a, p_ - a));
  }
  // Identifiers joined by dots.
  std::string DottedIdent() {
    std::string r = Ident();
    while (p_ < s_.size() && s_[p_] == '.') {
      ++p_;
      r += '.';
      r += Ident();
    }
    return r;
  }
  // Matches whole words only, so "ending" is not taken for "end", and leaves the position at the
  // word. The caller consumes it with Ident.
  bool PeekWord(std::string_view w) {
    SkipBlanks();
    if (s_.size() - p_ < w.size() || !SameText(s_.substr(p_, w.size()), w)) return false;
    return p_ + w.size() >= s_.size() || !IdentChar(s_[p_ + w.size()]);
  }
  void Deeper() {
    if (++depth_ > 4 * kMaxDepth) Error("Nesting too deep");
  }

  void ConvertObject() {
    Deeper();
    unsigned flags = 0;
    if (PeekWord("inherited")) flags = 1;
    else if (PeekWord("inline")) flags = 4;
    else if (!PeekWord("object")) Error("'object' expected");
    Ident();
    // The first identifier is taken for the class until a colon shows that it was the object's
    // name: "object Main: TForm" against "object TForm".
    std::string name, cls = Ident();
    if (Peek() == ':') {
      ++p_;
      name = cls;
      cls = Ident();
    }
    int64_t pos = 0;
    if (Peek() == '[') {
      ++p_;
      pos = Integer();
      Expect(']');
      flags |= 2;
    }
    // A plain object gets no flags byte. An inherited one with a position has flags 1 | 2, written
    // as F3 with the position behind it, which is the order ConvertObject of TBinToText reads.
    if (flags) {
      out_ += static_cast<char>(0xF0 | flags);
      if (flags & 2) w_.WriteInteger(pos);
    }
    w_.WriteStr(cls);
    w_.WriteStr(name);
    while (!PeekWord("end") && !PeekWord("object") && !PeekWord("inherited") && !PeekWord("inline")) {
      if (p_ >= s_.size()) Error("'end' expected");
      ConvertProperty();
    }
    w_.WriteListEnd();
    // Once the first child object has begun, only further objects or "end" are accepted;
    // properties have to come before the children.
    while (!PeekWord("end")) {
      if (p_ >= s_.size()) Error("'end' expected");
      ConvertObject();
    }
    w_.WriteListEnd();
    Ident();  // end
    --depth_;
  }

  void ConvertProperty() {
    w_.WriteStr(DottedIdent());
    Expect('=');
    ConvertValue();
  }

  int64_t Integer() {
    SkipBlanks();
    size_t a = p_;
    bool neg = false;
    if (p_ < s_.size() && (s_[p_] == '-' || s_[p_] == '+')) neg = s_[p_++] == '-';
    if (p_ < s_.size() && s_[p_] == '$') {
      ++p_;
      size_t b = p_;
      while (p_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
      // Sixteen hex digits fill 64 bits, and the cast keeps the bits: $FFFFFFFFFFFFFFFF is -1.
      // More digits are refused before stoull could overflow.
      if (b == p_ || p_ - b > 16) Error("Invalid number");
      uint64_t v = std::stoull(std::string(s_.substr(b, p_ - b)), nullptr, 16);
      return neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    }
    size_t b = p_;
    while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
    if (b == p_) {
      p_ = a;
      Error("Integer expected");
    }
    try {
      return std::stoll(std::string(s_.substr(a, p_ - a)));
    } catch (const std::exception&) {
      Error("Invalid number");
    }
  }

  void Number() {
    SkipBlanks();
    size_t a = p_;
    // s_[p_] can be read without a test because ConvertValue comes here only after Peek has
    // returned a digit, a sign or "$".
    if (s_[p_] == '-' || s_[p_] == '+') ++p_;
    if (p_ < s_.size() && s_[p_] == '$') {
      p_ = a;
      w_.WriteInteger(Integer());
      return;
    }
    // A decimal point or an exponent makes the value a float; without them it is written as an
    // integer, even for a property that holds a float. ReadFloat accepts that.
    bool isFloat = false;
    while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
    if (p_ < s_.size() && s_[p_] == '.') {
      isFloat = true;
      ++p_;
      while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      isFloat = true;
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '-' || s_[p_] == '+')) ++p_;
      while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
    }
    std::string text(s_.substr(a, p_ - a));
    char suffix = p_ < s_.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(s_[p_]))) : '\0';
    // The suffix is tested before isFloat because it decides the type alone: "5s" is a single
    // although it has no point.
    if (suffix == 's' || suffix == 'd' || suffix == 'c') {
      ++p_;
      double v = std::strtod(text.c_str(), nullptr);
      if (suffix == 's') w_.WriteSingle(static_cast<float>(v));
      else if (suffix == 'd') w_.WriteDate(v);
      else w_.WriteCurrency(static_cast<int64_t>(std::llround(v)));
      return;
    }
    if (isFloat) {
      w_.WriteFloat(std::strtod(text.c_str(), nullptr));
      return;
    }
    try {
      w_.WriteInteger(std::stoll(text));
    } catch (const std::exception&) {
      Error("Invalid number");
    }
  }

  // Quoted parts and #codes, joined across " +".
  std::u16string StringValue() {
    std::u16string r;
    for (;;) {
      SkipBlanks();
      bool any = false;
      // Parts must touch to belong together, as in 'it'#39's'. After a blank only a "+" continues
      // the string, otherwise the value ends there.
      while (p_ < s_.size() && (s_[p_] == '\'' || s_[p_] == '#')) {
        any = true;
        if (s_[p_] == '\'') {
          ++p_;
          std::string part;
          for (;;) {
            if (p_ >= s_.size() || s_[p_] == '\n') Error("Unterminated string");
            if (s_[p_] == '\'') {
              if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
                part += '\'';
                p_ += 2;
                continue;
              }
              ++p_;
              break;
            }
            part += s_[p_++];
          }
          // Quoted text is turned into UTF-16 so that it can be mixed with codes, which are single
          // units. #55357#56832 thus puts D83D and DE00 side by side, and converting the finished
          // string joins them into one character.
          r += Utf8ToUtf16(part);
        } else {
          ++p_;
          int64_t code = Integer();
          if (code < 0 || code > 0xFFFF) Error("Invalid character code");
          r += static_cast<char16_t>(code);
        }
      }
      if (!any) Error("String expected");
      if (Peek() != '+') break;
      ++p_;
    }
    return r;
  }

  void ConvertValue() {
    char c = Peek();
    if (c == '\'' || c == '#') {
      // WriteString chooses the tag anew from the content. A trip through the text form can
      // therefore keep the characters and still change the string's tag.
      w_.WriteString(Utf16ToUtf8(StringValue()));
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '$') {
      Number();
    } else if (IdentStart(c)) {
      w_.WriteIdent(DottedIdent());
    } else if (c == '[') {
      ++p_;
      w_.WriteValue(vaSet);
      if (Peek() != ']') {
        for (;;) {
          char d = Peek();
          // Numbers are allowed because WriteProperty writes bit numbers for a set without member
          // names. Both kinds are stored as strings.
          if (std::isdigit(static_cast<unsigned char>(d))) w_.WriteStr(std::to_string(Integer()));
          else w_.WriteStr(Ident());
          if (Peek() == ']') break;
          Expect(',');
        }
      }
      Expect(']');
      w_.WriteStr("");
    } else if (c == '(') {
      ++p_;
      Deeper();
      w_.WriteListBegin();
      while (Peek() != ')') {
        // At the end of the text Peek returns '\0', which is not the closing bracket, so the loop
        // is entered once more and this test turns the missing bracket into an error.
        if (p_ >= s_.size()) Error("')' expected");
        ConvertValue();
      }
      ++p_;
      w_.WriteListEnd();
      --depth_;
    } else if (c == '{') {
      ++p_;
      std::string bytes;
      // Holds the first digit of a pair, or -1 between pairs. For 4A it is 4 and then gives the
      // byte 0x4A. Blanks and line breaks may fall anywhere, even inside a pair; a digit left over
      // at the end is an error.
      int nibble = -1;
      for (;;) {
        if (p_ >= s_.size()) Error("'}' expected");
        char h = s_[p_++];
        if (h == '}') break;
        if (static_cast<unsigned char>(h) <= ' ') {
          if (h == '\n') ++line_;
          continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(h))) Error("Invalid binary value");
        int v = std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::toupper(h) - 'A' + 10;
        if (nibble < 0) nibble = v;
        else {
          bytes += static_cast<char>((nibble << 4) | v);
          nibble = -1;
        }
      }
      if (nibble >= 0) Error("Invalid binary value");
      w_.WriteBinary(bytes);
    } else if (c == '<') {
      ++p_;
      Deeper();
      w_.WriteValue(vaCollection);
      while (Peek() != '>') {
        if (!PeekWord("item")) Error("'item' expected");
        Ident();
        if (Peek() == '[') {
          ++p_;
          w_.WriteInteger(Integer());
          Expect(']');
        }
        w_.WriteListBegin();
        while (!PeekWord("end")) {
          if (p_ >= s_.size()) Error("'end' expected");
          ConvertProperty();
        }
        Ident();
        w_.WriteListEnd();
      }
      ++p_;
      w_.WriteListEnd();
      --depth_;
    } else {
      Error("Invalid property value");
    }
  }

  std::string_view s_;
  size_t p_ = 0;
  int line_ = 1;
  int depth_ = 0;
  // Both the direct additions to out_ and the calls on w_ append to this one string, so the order
  // of the statements is the order of the bytes. w_ refers to it, which ties the two to the same
  // object.
  std::string out_;
  TWriter w_;
};

}  // namespace

// Only the root object is converted; the result ends with its "end", and bytes behind it are not
// looked at. ObjectTextToBinary stops in the same way.
std::string ObjectBinaryToText(std::string_view Binary) { return TBinToText(Binary).Run(); }

std::string ObjectTextToBinary(std::string_view Text) { return TTextToBin(Text).Run(); }

}  // namespace trovisk
