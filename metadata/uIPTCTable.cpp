/*
 * Converts between Photoshop resource blocks in a stream, the IIM datasets in a resource's data,
 * and the tags of an IPTC directory. Reading goes through ReadFromStream and then ParseIntoIFD,
 * which gathers repeated datasets into one comma text; writing goes the other way, BuildFromIFD
 * splitting that text again before WriteToStream puts out the block. The two comma-text functions
 * must therefore agree on quoting, and a resource has to be parsed in the byte order it was built
 * with.
 */
#include "metadata/uIPTCTable.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "metadata/uztTif.h"

namespace trovisk {

// ---- comma texts -------------------------------------------------------------

std::string IPTCCommaText(const std::vector<std::string>& Items) {
  std::string text;
  for (size_t i = 0; i < Items.size(); ++i) {
    if (i) text += ',';
    const std::string& item = Items[i];
    // Quotes are needed where the splitter would break the item or take a quote as grouping: New
    // York is enclosed, while sea stays bare.
    if (item.find_first_of(" ,\"") == std::string::npos) {
      text += item;
      continue;
    }
    text += '"';
    for (char c : item) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

// Each pass yields one item and takes at most one comma after it, so a,,b gives three items with
// an empty one in the middle, while a, gives just one. A quote left open runs to the end of the
// text.
std::vector<std::string> SplitIPTCCommaText(const std::string& Text) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = Text.size();
  auto separator = [](char c) { return c == ',' || c == ' '; };
  while (i < n) {
    while (i < n && (Text[i] == ' ' || (Text[i] > 0 && Text[i] < ' '))) ++i;
    if (i >= n) break;
    std::string item;
    if (Text[i] == '"') {
      ++i;
      while (i < n) {
        if (Text[i] == '"') {
          if (i + 1 < n && Text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          // The closing quote ends the grouping but not the item: characters up to the next
          // separator still join it, so "ab"c reads as abc.
          ++i;
          break;
        }
        item += Text[i++];
      }
      while (i < n && !separator(Text[i])) item += Text[i++];
    } else {
      while (i < n && !separator(Text[i])) item += Text[i++];
    }
    items.push_back(item);
    while (i < n && Text[i] == ' ') ++i;
    // The blanks before the comma are already skipped, so "a , b" gives two items and no empty one
    // between them.
    if (i < n && Text[i] == ',') ++i;
  }
  return items;
}

// ---- one resource ------------------------------------------------------------

TROVISK_PUBLISHED(TIPTCResource,
  Published("Code", &TIPTCResource::Code),
  Published("ResourceName", &TIPTCResource::ResourceName))

TROVISK_PUBLISHED(TIPTCResources)

TIPTCResource::TIPTCResource(TIPTCResource&& Source) noexcept
    : Code(Source.Code), ResourceName(std::move(Source.ResourceName)) {
  // The base part is default-constructed, so its GUID and Name are moved by hand. PreviousGUID
  // copies this object's GUID and so must follow the move.
  GUID = std::move(Source.GUID);
  PreviousGUID = GUID;
  Name = std::move(Source.Name);
  // Data is still empty here, so the swap leaves the source without bytes.
  std::swap(Data.Bytes(), Source.Data.Bytes());
}

void TIPTCResource::AssignObject(const TPersistent* Source) {
  if (Source == this) return;
  TXOMObject::AssignObject(Source);
  // From a source of another class only the base part is assigned, and Data stays as it was.
  if (auto* source = dynamic_cast<const TIPTCResource*>(Source)) {
    Data.Bytes() = source->Data.Bytes();
    Data.Seek(0);
  }
}

void TIPTCResource::DefineProperties(TFiler& Filer) {
  TXOMObject::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "DataStream",
      [this](const std::string& Bytes) {
        Data.Bytes().assign(Bytes.begin(), Bytes.end());
        Data.Seek(0);
      },
      [this] { return std::string(reinterpret_cast<const char*>(Data.Data()), static_cast<size_t>(Data.Size())); },
      Data.Size() > 0);
}

void TIPTCResource::WriteToStream(TTifStream* Stream, TTifByteOrder ByteOrder) {
  if (!Stream) return;
  Stream->Write("8BIM", 4);
  WriteTifShort(*Stream, static_cast<uint32_t>(Code), ByteOrder);
  const std::string name = ResourceName.substr(0, 255);
  const uint8_t length = static_cast<uint8_t>(name.size());
  Stream->Write(&length, 1);
  Stream->Write(name.data(), length);
  const uint8_t zero = 0;
  // The length byte counts toward the even size: an empty name takes 2 bytes with its pad, a
  // 3-byte name takes 4 without one.
  if ((1 + length) % 2 != 0) Stream->Write(&zero, 1);
  // The size is that of the data itself; the pad byte only follows it.
  WriteTifLong(*Stream, static_cast<uint32_t>(Data.Size()), ByteOrder);
  Stream->Write(Data.Data(), Data.Size());
  if (Data.Size() % 2 != 0) Stream->Write(&zero, 1);
  Data.Seek(0);
}

void TIPTCResource::BuildFromIFD(TTifIFD* IPTCIFD, TTifByteOrder ByteOrder) {
  if (!IPTCIFD) return;
  Data.Clear();
  // A repeatable dataset is held as one tag whose value is the comma text of
  // its items; each item becomes a dataset of its own. The directory itself
  // is left as it is: splitting its tags in place would make the next build
  // split an item such as "New York" again at its blank.
  struct Dataset {
    int32_t Number;
    std::vector<uint8_t> Bytes;
  };
  std::vector<Dataset> datasets;
  const TTifTags& tags = IPTCIFD->Tags;
  for (int i = 0; i < tags.Count(); ++i) {
    const TTifTag* tag = tags[i];
    if (tag->DataFormat != tdfAsciiString) continue;
    if (tag->IsRepeatable()) {
      const Variant value = tag->GetValue();
      const std::string text = value.IsNull() ? std::string() : value.AsString();
      const std::vector<std::string> items = text.empty() ? std::vector<std::string>{} : SplitIPTCCommaText(text);
      // An empty text falls through to the push below and still yields one dataset, made from the
      // tag's raw bytes.
      if (!items.empty()) {
        for (const std::string& item : items) datasets.push_back({tag->TagNumber, {item.begin(), item.end()}});
        continue;
      }
    }
    datasets.push_back({tag->TagNumber, tag->Data.Bytes()});
  }
  // The sort must be stable so that the items of one repeatable dataset keep their order.
  std::stable_sort(datasets.begin(), datasets.end(),
                   [](const Dataset& a, const Dataset& b) { return a.Number < b.Number; });
  std::vector<uint8_t> out;
  for (Dataset& dataset : datasets) {
    // Trailing zeros, such as the NUL that ends a TIFF ASCII value, are not written as part of the
    // text.
    std::vector<uint8_t>& bytes = dataset.Bytes;
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    out.push_back(0x1C);
    out.push_back(0x02);
    out.push_back(static_cast<uint8_t>(dataset.Number));
    // Sizes that do not fit the 2-byte field use the extended form: the high
    // bit set and the count of length bytes, then a 4-byte length.
    const uint64_t size = bytes.size();
    // The limit is 32767 because bit 15 marks the extended form: 40000 is 0x9C40, which
    // ParseIntoIFD would take for a count of length bytes. In Motorola order it is written as 80
    // 04 00 00 9C 40.
    if (size > static_cast<uint64_t>(IIMMaxStandardSize)) {
      if (size > 0xFFFFFFFFu) TifFail("IPTC dataset too large.");
      TTifMemoryStream field;
      WriteTifShort(field, 0x8004, ByteOrder);
      WriteTifLong(field, static_cast<uint32_t>(size), ByteOrder);
      out.insert(out.end(), field.Bytes().begin(), field.Bytes().end());
    } else {
      TTifMemoryStream field;
      WriteTifShort(field, static_cast<uint32_t>(size), ByteOrder);
      out.insert(out.end(), field.Bytes().begin(), field.Bytes().end());
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  // Two zero bytes close the data, and a third makes the size even where needed: a single 4-byte
  // text gives 5 + 4 + 2 = 11, so 12 bytes are stored.
  out.push_back(0);
  out.push_back(0);
  if (out.size() % 2 != 0) out.push_back(0);
  Data.Write(out.data(), static_cast<int64_t>(out.size()));
  Data.Seek(0);
}

void TIPTCResource::ParseIntoIFD(TTifIFD* IPTCIFD, TTifByteOrder ByteOrder) {
  if (!IPTCIFD) return;
  const std::vector<uint8_t>& data = Data.Bytes();
  const size_t n = data.size();
  size_t pos = 0;
  auto number = [&](size_t at, int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
      const uint8_t b = at + static_cast<size_t>(i) < n ? data[at + static_cast<size_t>(i)] : 0;
      if (ByteOrder == tboMotorola) v = v << 8 | b;
      else v |= static_cast<uint64_t>(b) << (8 * i);
    }
    return v;
  };
  // Holds tag pointers while more tags are added, so it relies on Tags.Add leaving earlier tags
  // where they are.
  std::map<int, std::pair<TTifTag*, std::vector<std::string>>> repeated;
  // Looks for the next marker each time, so stray bytes between datasets are passed over. A
  // dataset that was read is skipped as a whole, so marker bytes inside its text do not start a
  // new one.
  while (pos + 1 < n) {
    size_t hit = pos;
    while (hit + 1 < n && !(data[hit] == 0x1C && (data[hit + 1] == 0x02 || data[hit + 1] == 0x01))) ++hit;
    if (hit + 1 >= n) break;
    const int record = data[hit + 1];
    const int dataset = hit + 2 < n ? data[hit + 2] : 0;
    uint64_t size = number(hit + 3, 2);
    size_t start = hit + 5;
    if (size & 0x8000) {
      // Extended form: the low bits count the length bytes that follow.
      const int lengthBytes = static_cast<int>(size & 0x7FFF);
      if (lengthBytes < 1 || lengthBytes > 8) {
        // Only the 5-byte header is passed over, and the scan goes on right behind it. More than 8
        // length bytes would not fit the 64-bit size.
        pos = start;
        continue;
      }
      size = number(start, lengthBytes);
      start += static_cast<size_t>(lengthBytes);
    }
    // Has to precede the next line, where n - start would wrap around for a start past the end. A
    // size that is too large is then cut to the bytes left.
    if (start > n) break;
    if (size > n - start) size = n - start;
    pos = start + static_cast<size_t>(size);
    if (record == 1) {
      // Of the envelope only the character set of the texts is kept here.
      if (dataset == 90)
        IPTCIFD->CharacterSet.assign(reinterpret_cast<const char*>(data.data() + start), static_cast<size_t>(size));
      continue;
    }
    if (dataset < 1 || size < 1) continue;
    const std::string text(reinterpret_cast<const char*>(data.data() + start), static_cast<size_t>(size));
    auto addTag = [&]() {
      TTifTag* tag = IPTCIFD->Tags.Add();
      tag->TagNumber = dataset;
      tag->DataFormat = tdfAsciiString;
      tag->Components = static_cast<int32_t>(size);
      tag->Data.Write(text.data(), static_cast<int64_t>(text.size()));
      tag->Data.Seek(0);
      return tag;
    };
    // A bare tag with just its number set tells whether the dataset is repeatable, before anything
    // is added to the directory.
    TTifTag probe;
    probe.TagNumber = dataset;
    if (probe.IsRepeatable()) {
      // Items are gathered and the comma texts set once at the end, so many
      // occurrences cost no more than one pass.
      auto found = repeated.find(dataset);
      if (found == repeated.end()) {
        TTifTag* existing = IPTCIFD->FindTag(dataset);
        // Items already in the directory are kept and come first. A new tag holds only the first
        // text until the last loop sets the whole comma text.
        std::vector<std::string> items;
        if (existing) {
          const Variant value = existing->GetValue();
          items = SplitIPTCCommaText(value.IsNull() ? std::string() : value.AsString());
        } else {
          existing = addTag();
        }
        found = repeated.emplace(dataset, std::make_pair(existing, std::move(items))).first;
      }
      found->second.second.push_back(text);
    } else {
      addTag();
    }
  }
  for (auto& [number, entry] : repeated) entry.first->SetValue(Variant(IPTCCommaText(entry.second)));
}

// ---- the resource list -------------------------------------------------------

TIPTCResource* TIPTCResources::FindResource(int32_t Code) const {
  // When several resources share a code, the first one is returned.
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Code == Code) return GetItem(i);
  return nullptr;
}

void TIPTCResources::ReadFromStream(TTifStream& Stream, TTifByteOrder ByteOrder) {
  for (;;) {
    const int64_t blockStart = Stream.Position();
    char signature[4] = {};
    if (Stream.Read(signature, 4) != 4 || std::memcmp(signature, "8BIM", 4) != 0) {
      Stream.Seek(blockStart);
      return;
    }
    uint32_t code = 0;
    ReadTifShort(Stream, code, ByteOrder);
    uint8_t length = 0;
    Stream.Read(&length, 1);
    std::string name(length, '\0');
    if (length) Stream.Read(name.data(), length);
    if ((1 + length) % 2 != 0) Stream.Seek(Stream.Position() + 1);
    uint32_t size = 0;
    ReadTifLong(Stream, size, ByteOrder);
    // A block of size 0 is passed over and adds no resource.
    if (size > 0) {
      // A block announcing more than the stream holds ends the list.
      if (!RangeInside(Stream.Position(), size, Stream.Size())) {
        Stream.Seek(blockStart);
        return;
      }
      // The resource is added and its buffer sized only after the range check, so a false size
      // cannot cause a huge allocation.
      TIPTCResource* resource = Add();
      resource->Code = static_cast<int32_t>(code);
      resource->ResourceName = name;
      std::vector<uint8_t>& bytes = resource->Data.Bytes();
      bytes.resize(size);
      Stream.ReadExact(bytes.data(), size);
      // The pad byte is not counted in size, so it is skipped on its own to reach the next
      // signature.
      if (size % 2 != 0) Stream.Seek(Stream.Position() + 1);
      resource->Data.Seek(0);
    } else if (!RangeInside(Stream.Position(), 0, Stream.Size())) {
      Stream.Seek(blockStart);
      return;
    }
  }
}

void TIPTCResources::WriteToStream(TTifStream* Stream, TTifByteOrder ByteOrder) {
  if (!Stream) return;
  for (int i = 0; i < Count(); ++i) GetItem(i)->WriteToStream(Stream, ByteOrder);
}

}  // namespace trovisk
