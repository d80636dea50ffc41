/*
 * Turns a packet's parameter model into the bytes kept as its catalog datum and reads such bytes
 * back. Encoding saves the model to a plain stream and compresses it in blocks. Decoding first
 * sniffs for packet text, which goes to the XML layer; other data is unpacked as blocks and, if
 * that fails, as a model stream compressed whole. Both of these unpacked forms pass through one
 * loader, which counts the items before it builds the model. A datum that cannot be read ends in
 * one place, which empties the model, records the reason and raises.
 */
#include "catalog/uCatalogXMPDatum.h"

#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

#include "foundation/CompressedBlocks.h"
#include "metadata/XMPTextDecoding.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {

namespace {

// Reads a byte range in place.
class TViewBuf : public std::streambuf {
public:
  // The cast is needed because setg takes non-const pointers; only a get area is set, so the bytes
  // are not written. They are not copied either and must outlive the buffer.
  explicit TViewBuf(std::string_view Bytes) {
    char* begin = const_cast<char*>(Bytes.data());
    setg(begin, begin, begin + Bytes.size());
  }
};

// Appends to a text and refuses the bytes past Limit.
class TBoundedSink : public std::streambuf {
public:
  TBoundedSink(std::string& Out, size_t Limit) : out_(Out), limit_(Limit) {}
  bool Full = false;

protected:
  std::streamsize xsputn(const char* Bytes, std::streamsize Count) override {
    if (Count < 0) return 0;
    // All or nothing: with a limit of 10 and 8 bytes held, a write of 3 exceeds the 2 left and
    // appends none. Subtracting avoids the overflow that size plus Count could have, and cannot
    // wrap while the text starts within the limit.
    if (static_cast<size_t>(Count) > limit_ - out_.size()) {
      Full = true;
      return 0;
    }
    out_.append(Bytes, static_cast<size_t>(Count));
    return Count;
  }
  int_type overflow(int_type C) override {
    if (traits_type::eq_int_type(C, traits_type::eof())) return traits_type::not_eof(C);
    const char c = traits_type::to_char_type(C);
    return xsputn(&c, 1) == 1 ? C : traits_type::eof();
  }

private:
  std::string& out_;
  size_t limit_;
};

bool StartsAsXMPText(std::string_view Data) {
  static constexpr std::string_view kStart = "<x:xmpdata";
  if (Data.size() < kStart.size()) return false;
  for (size_t i = 0; i < kStart.size(); ++i) {
    char c = Data[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kStart[i]) return false;
  }
  return true;
}

// Counts the items of every collection in a model stream without making
// any object, so that a stream of many tiny items is refused before the
// model reader builds them. Raises EReadError where the stream is malformed.
class TItemCounter {
public:
  TItemCounter(std::string_view Data, size_t Limit) : data_(Data), reader_(Data), limit_(Limit) {}

  void Run() {
    if (reader_.ReadBytes(4) != "TPF0") throw EReadError("Invalid stream format");
    // Peeks at the byte after the signature without consuming it, since the prefix is optional. A
    // prefix of 0xF2 has bit 2 set, so an integer follows and must be read before the class name.
    if (data_.size() > 4 && (static_cast<unsigned char>(data_[4]) & 0xF0) == 0xF0) {
      const auto prefix = static_cast<unsigned char>(reader_.ReadBytes(1)[0]);
      if (prefix & 2) reader_.ReadInteger();
    }
    reader_.ReadStr();  // class
    reader_.ReadStr();  // name
    Properties(0);
  }

private:
  void Properties(int Depth) {
    while (!reader_.EndOfList()) {
      reader_.ReadStr();
      if (reader_.NextValue() == vaCollection) Collection(Depth + 1);
      else reader_.SkipValue();
    }
    reader_.ReadListEnd();
  }
  void Collection(int Depth) {
    // Bounds the recursion between the two methods: a collection at depth 64 is still walked, one
    // at 65 is refused.
    if (Depth > kMaxDepth) throw EReadError("Invalid stream format");
    reader_.ReadValue();
    while (!reader_.EndOfList()) {
      const TValueType t = reader_.NextValue();
      if (t == vaInt8 || t == vaInt16 || t == vaInt32) reader_.ReadInteger();
      reader_.ReadListBegin();
      // The count runs over the whole stream, not per collection: with a limit of 3, two
      // collections of two items fail at the fourth.
      if (++items_ > limit_) throw EReadError("it holds more than " + std::to_string(limit_) + " values");
      Properties(Depth);
    }
    reader_.ReadListEnd();
  }

  static constexpr int kMaxDepth = 64;
  std::string_view data_;
  TReader reader_;
  size_t limit_;
  size_t items_ = 0;
};

// Loads the packet's model from a plain model stream.
void LoadModel(std::string_view Stream, TXMP& XMP, size_t Values) {
  // Counting comes before the model is cleared, so a stream refused here leaves the model as it
  // was.
  TItemCounter(Stream, Values).Run();
  TModelStream s;
  s.Data.assign(Stream);
  XMP.Model->ClearClasses();
  XMP.Model->LoadFromStream(s, false);
}

// A bound's size as a reason gives it: in megabytes where it is whole ones.
std::string SizeText(size_t Bytes) {
  if (Bytes % (1u << 20) == 0) return std::to_string(Bytes >> 20) + " MB";
  return std::to_string(Bytes) + " bytes";
}

[[noreturn]] void Refuse(TXMP& XMP, const std::string& Why) {
  // Built before ReadError is assigned, because Why may refer to that very field.
  const std::string message = "The XMP packet stored in the catalog cannot be read: " + Why;
  XMP.Model->ClearClasses();
  XMP.ReadError = message;
  throw EXMPDatumError(message);
}

}  // namespace

std::string EncodeXMPDatum(TXMP& XMP) {
  XMP.Model->RenumberGUIDs(XMPDatumRootGUID);
  TModelStream plain;
  XMP.Model->SaveToStream(plain, false);
  TViewBuf in(plain.Data);
  std::istream source(&in);
  std::string datum;
  TBoundedSink out(datum, SIZE_MAX);
  std::ostream dest(&out);
  if (!CompressStreamBlocks(source, dest, kCatalogCompressionLevel, {}, nullptr, kCatalogBlockSize))
    throw EXMPError("The XMP packet could not be compressed for the catalog.");
  return datum;
}

TXMPDatumForm DecodeXMPDatum(std::string_view Data, TXMP& XMP, const TXMPDatumBounds& Bounds) {
  XMP.FileName.clear();
  XMP.ReadError.clear();
  if (StartsAsXMPText(Data)) {
    // Sniffed as a packet's text already, whatever the case of its first
    // element: the XML layer reads it.
    if (Data.size() > Bounds.TextSize) Refuse(XMP, "the text is larger than the largest packet read.");
    try {
      XMP.Document->LoadFromString(XMPTextToUtf8(Data), XMPMaxDepth);
    } catch (const std::exception& e) {
      // Text that fails is refused at once; the compressed forms are not tried.
      Refuse(XMP, e.what());
    }
    XMP.ReadDocument("");
    if (XMP.ReadFailed()) Refuse(XMP, XMP.ReadError);
    return TXMPDatumForm::Text;
  }
  std::string why;
  try {
    TViewBuf in(Data);
    std::istream source(&in);
    std::string plain;
    TBoundedSink out(plain, Bounds.ModelSize);
    std::ostream dest(&out);
    if (!DecompressStreamBlocks(source, dest, kCatalogBlockSize, nullptr, {}))
      throw EXMPError(out.Full ? "its blocks unpack to more than " + SizeText(Bounds.ModelSize)
                               : std::string("its blocks do not decompress"));
    LoadModel(plain, XMP, Bounds.Values);
    return TXMPDatumForm::Blocks;
  } catch (const std::exception& e) {
    // Kept so that the final refusal can name both failures. A model partly loaded by this attempt
    // does no harm, as the loader clears it before loading again.
    why = e.what();
  }
  try {
    LoadModel(DecompressModelStream(Data, Bounds.ModelSize), XMP, Bounds.Values);
    return TXMPDatumForm::CompressedModel;
  } catch (const std::exception& e) {
    Refuse(XMP, "it is neither XMP text nor a packet model (" + why + "; " + e.what() + ").");
  }
}

}  // namespace trovisk
