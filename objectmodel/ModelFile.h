#pragma once
// Model files: the binary component stream of a model (signature "TPF0",
// property records with typed values, collections), its whole-stream zlib
// compression, and its text form both ways. Files come from outside (shared
// frame designs, upload records read back from a server): the reader bounds
// every length by the bytes left, limits nesting and the inflated size, and
// creates nothing but the items of the model's own collections.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "objectmodel/Persistent.h"

namespace trovisk {

class TComponent;

// Errors of component streams (messages as the class library words them).
class EFilerError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EFilerError {
public:
  using EFilerError::EFilerError;
};
class EWriteError : public EFilerError {
public:
  using EFilerError::EFilerError;
};
// zlib failures.
class ECompressionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum TValueType : uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,
  vaCurrency = 16,
  vaDate = 17,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20,
};

// A memory stream: what models write to and read from.
class TModelStream {
public:
  std::string Data;
  size_t Position = 0;
  size_t Size() const { return Data.size(); }
  void Write(std::string_view Bytes);  // at Position, which moves on
  void Clear() { Data.clear(); Position = 0; }
};

// Writes values of a component stream.
class TWriter {
public:
  explicit TWriter(std::string& Out) : out_(Out) {}
  void WriteValue(TValueType Value) { out_ += static_cast<char>(Value); }
  void WriteStr(std::string_view ShortString);  // length byte, cut to 255
  void WriteInteger(int64_t Value);             // the smallest of Int8, Int16, Int32, Int64
  void WriteBoolean(bool Value) { WriteValue(Value ? vaTrue : vaFalse); }
  void WriteFloat(double Value);  // Extended
  void WriteSingle(float Value);
  void WriteCurrency(int64_t Scaled);
  void WriteDate(double Value);
  // A text property: String, LongString, UTF8String or WideString by its content.
  void WriteString(std::string_view Utf8);
  // A line of a text list: String/LongString when ASCII, else UTF8String.
  void WriteUTF8Line(std::string_view Utf8);
  void WriteIdent(std::string_view Ident);  // False, True, nil and Null take their codes
  void WriteListBegin() { WriteValue(vaList); }
  void WriteListEnd() { WriteValue(vaNull); }
  void WriteBinary(std::string_view Bytes);
  void WriteVariant(const Variant& Value);
  void WriteRaw(std::string_view Bytes) { out_.append(Bytes); }

  // The signature and the whole root component.
  void WriteRootComponent(const TComponent& Root);
  // The property records of Instance, names prefixed by Prefix.
  void WriteProperties(const TPersistent& Instance, const std::string& Prefix);

private:
  void WriteProperty(const TPersistent& Instance, const TPropInfo& Prop, const std::string& Prefix);
  void WriteCollection(const class TOMClass& Collection);
  void WriteDefined(const TPersistent& Instance, const std::string& Prefix);
  std::string& out_;
  int depth_ = 0;
};

// Reads values of a component stream; every failure raises EReadError. The
// data must outlive the reader.
class TReader {
public:
  explicit TReader(std::string_view Data) : data_(Data) {}
  TValueType ReadValue();
  TValueType NextValue() const;
  void CheckValue(TValueType Value);
  std::string ReadStr();
  int64_t ReadInteger();  // Int8, Int16, Int32 or Int64
  bool ReadBoolean();
  double ReadFloat();  // Extended, Single, Currency, Date or an integer
  std::string ReadString();  // UTF-8 from String, LongString, WideString or UTF8String
  std::string ReadIdent();
  void ReadListBegin() { CheckValue(vaList); }
  void ReadListEnd() { CheckValue(vaNull); }
  // True at the end marker; the next byte may also be the length of a
  // property name (any value), so it is not checked as a value type.
  bool EndOfList() const;
  std::string ReadBinary();
  Variant ReadVariant();
  void SkipValue();
  bool AtEnd() const { return pos_ >= data_.size(); }
  size_t Position() const { return pos_; }

  // Reads the root component into Root.
  void ReadRootComponent(TComponent& Root);

  // Raw pieces for the text conversion.
  std::string ReadBytes(size_t Count);
  uint32_t ReadUInt32();
  double ReadExtendedRaw();
  float ReadSingleRaw();
  int64_t ReadInt64Raw();
  std::string ReadStringOfType(TValueType Type);  // after its value byte

private:
  void ReadProperty(TPersistent& Root, TPersistent& Instance);
  void ReadPropValue(TPersistent& Instance, const TPropInfo& Prop);
  void ReadCollection(class TOMClass& Collection);
  void Need(size_t Count) const;
  std::string_view data_;
  size_t pos_ = 0;
  int depth_ = 0;
};

// The component stream of Root.
std::string WriteComponentStream(const TComponent& Root);
// Reads Data into Root.
void ReadComponentStream(std::string_view Data, TComponent& Root);

// The text form of a component stream and back.
std::string ObjectBinaryToText(std::string_view Binary);
std::string ObjectTextToBinary(std::string_view Text);

// Whole-stream zlib (level 1, window 15, memory level 8).
std::string CompressModelStream(std::string_view Data);
// Largest component stream read (inflated or plain).
inline constexpr size_t kMaxModelSize = 64u * 1024u * 1024u;
// Inflates at most Limit bytes; a longer result is refused.
std::string DecompressModelStream(std::string_view Data, size_t Limit = kMaxModelSize);

// Text conversions of the string kinds.
std::string Utf16ToUtf8(const std::u16string& Text);
std::u16string Utf8ToUtf16(std::string_view Text);
std::string Windows1252ToUtf8(std::string_view Text);
// True when Text is well-formed UTF-8 (no overlong two-byte forms, no cut
// last character).
bool IsValidUtf8(std::string_view Text);

}  // namespace trovisk
