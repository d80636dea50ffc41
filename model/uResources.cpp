#include "model/uResources.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "foundation/omPublicText.h"
#include "objectmodel/ModelEngine.h"

namespace trovisk {

TROVISK_PUBLISHED(THTMLResource,
  Published("ResourceName", &THTMLResource::GetResourceName, &THTMLResource::SetResourceName),
  Published("Picture", &THTMLResource::Picture),
  Published("DisplayHeight", &THTMLResource::DisplayHeight),
  Published("Extension", &THTMLResource::Extension),
  Published("StreamSize", &THTMLResource::GetStreamSize))

TROVISK_PUBLISHED(THTMLResources)

void THTMLResource::AssignObject(const TPersistent* Source) {
  inherited::AssignObject(Source);
  if (auto* other = dynamic_cast<const THTMLResource*>(Source); other && other != this) Data = other->Data;
}

void THTMLResource::DefineProperties(TFiler& Filer) {
  inherited::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "ResourceData", [this](const std::string& Bytes) { Data.append(Bytes); },
      [this] {
        // The stored length is 32-bit: more would corrupt the file.
        if (Data.size() > std::numeric_limits<uint32_t>::max()) throw EWriteError("Stream write error");
        return Data;
      },
      true);
}

int32_t THTMLResource::GetStreamSize() const {
  return static_cast<int32_t>(std::min<size_t>(Data.size(), std::numeric_limits<int32_t>::max()));
}

THTMLResource* THTMLResources::GetItem(int Index) const {
  auto* item = dynamic_cast<THTMLResource*>(TXOMClass::GetItem(Index));
  if (!item) throw EInvalidCast();
  return item;
}

THTMLResource* THTMLResources::FindByName(std::string_view Name) {
  const std::string key = FoldCase(Name);
  std::lock_guard guard(CollectionLock());
  for (int i = 0; i < Count(); ++i)
    if (FoldCase(GetItem(i)->GetResourceName()) == key) return GetItem(i);
  return nullptr;
}

}  // namespace trovisk
