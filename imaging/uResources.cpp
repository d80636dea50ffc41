/*
 * Implements resources that carry a name and raw bytes, the list that finds them by name, and the
 * folding that lets names match in any case. Folded strings decide which names are equal, both in
 * the list's lookup here and in the cache's name index, so a change to the folding changes both.
 * Renaming a resource tells the list that holds it, after the new name is in place. The bytes are
 * copied on assignment and stored as a binary property.
 */
#include "imaging/uResources.h"

#include <QChar>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "objectmodel/ModelFile.h"

namespace trovisk {

TROVISK_PUBLISHED(THTMLResource,
  Published("ResourceName", &THTMLResource::GetResourceName, &THTMLResource::SetResourceName),
  Published("Picture", &THTMLResource::Picture),
  Published("DisplayHeight", &THTMLResource::DisplayHeight),
  Published("Extension", &THTMLResource::Extension),
  Published("StreamSize", &THTMLResource::GetStreamSize))

TROVISK_PUBLISHED(THTMLResources)

namespace {

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when the
// byte starts none.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  const size_t left = s.size() - i;
  // The lead starts at 0xC2, since 0xC0 and 0xC1 could only begin overlong forms. The test of left
  // comes before b(1), so nothing past the end is read. C3 89 gives 3 << 6 | 9 = 0xC9.
  if (c >= 0xC2 && c <= 0xDF && left >= 2 && Continuation(b(1))) {
    cp = char32_t(c & 0x1F) << 6 | (b(1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && left >= 3 && Continuation(b(1)) && Continuation(b(2))) {
    if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F)) return 0;  // overlong, surrogate
    cp = char32_t(c & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && left >= 4 && Continuation(b(1)) && Continuation(b(2)) && Continuation(b(3))) {
    if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F)) return 0;  // overlong, beyond U+10FFFF
    cp = char32_t(c & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 | char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    return 4;
  }
  return 0;
}

// Inverse of DecodeUtf8; the limits are the points where a sequence needs one more byte. 0xE9
// becomes C3 A9.
void EncodeUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// One code point folds to one code point, so a sharp s does not match "ss". The byte length may
// still change, which makes the reserved size only an estimate.
std::string FoldResourceName(std::string_view Name) {
  std::string out;
  out.reserve(Name.size());
  for (size_t i = 0; i < Name.size();) {
    const auto c = static_cast<unsigned char>(Name[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    if (size_t n = DecodeUtf8(Name, i, cp)) {
      EncodeUtf8(QChar::toCaseFolded(cp), out);
      i += n;
    } else {
      // Only one byte is consumed, so decoding starts afresh at the next: FF 41 gives FF 61.
      out += static_cast<char>(c);  // not UTF-8: kept as it is
      ++i;
    }
  }
  return out;
}

// Names are compared exactly here, so a change of case alone is still a rename. The new name is
// stored before the list is told, because the cache reads it back from the item. A resource
// outside such a list just changes its name.
void THTMLResource::SetResourceName(const std::string& Value) {
  if (Value == ResourceName_) return;
  std::string old = std::move(ResourceName_);
  ResourceName_ = Value;
  if (auto* list = dynamic_cast<THTMLResources*>(Collection())) list->ResourceRenamed(this, old);
}

void THTMLResource::AssignObject(const TPersistent* Source) {
  inherited::AssignObject(Source);
  if (auto* other = dynamic_cast<const THTMLResource*>(Source); other && other != this) Data = other->Data;
}

void THTMLResource::DefineProperties(TFiler& Filer) {
  inherited::DefineProperties(Filer);
  // The reader appends, so bytes that arrive in several calls join up; whatever Data held before
  // the load stays in front of them.
  Filer.DefineBinaryProperty(
      "ResourceData", [this](const std::string& Bytes) { Data.append(Bytes); },
      [this] {
        // The stored length is 32-bit: more would corrupt the file.
        if (Data.size() > std::numeric_limits<uint32_t>::max()) throw EWriteError("Stream write error");
        return Data;
      },
      true);
}

// Capped to the range of the published 32-bit property: 3000000000 bytes report as 2147483647.
int32_t THTMLResource::GetStreamSize() const {
  return static_cast<int32_t>(std::min<size_t>(Data.size(), std::numeric_limits<int32_t>::max()));
}

// A null entry fails the cast as well and so throws too.
THTMLResource* THTMLResources::GetItem(int Index) const {
  auto* item = dynamic_cast<THTMLResource*>(TXOMClass::GetItem(Index));
  if (!item) throw EInvalidCast();
  return item;
}

// Folds one name after another until one matches, so the first in list order wins and the cost
// grows with the list. TCache replaces this with its index.
THTMLResource* THTMLResources::FindByName(std::string_view Name) {
  const std::string key = FoldResourceName(Name);
  std::lock_guard guard(CollectionLock());
  for (int i = 0; i < Count(); ++i)
    if (FoldResourceName(GetItem(i)->GetResourceName()) == key) return GetItem(i);
  return nullptr;
}

}  // namespace trovisk
