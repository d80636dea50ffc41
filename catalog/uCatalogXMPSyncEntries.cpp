// The two entries of the sync: an item's catalog data written into its
// packets (and those of its versions), and its packets read back into the
// catalog.
#include <filesystem>

#include "catalog/uCatalogEngine.h"
#include "catalog/uCatalogXMP.h"
#include "catalog/uCatalogXMPSync.h"
#include "catalog/ztDataModule.h"
#include "catalog/ztDataModuleOps.h"
#include "macro/uMacroParserParams.h"
#include "model/uWallSchedImageItem.h"
#include "objectmodel/uEventScripts.h"
#include "platform/FileAccess.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk::catalog {

namespace {

// Moves rating, label, keywords, categories and version links between catalog rows and XMP
// packets, in both directions. Writing gathers the keywords, settles on the main item, fills one
// packet for it, derives the packets of its versions from that one and saves the main packet last.
// Reading goes through the main item and then its versions, saves the row of each, applies the
// categories and stores the packet. Both directions work on freshly loaded items, so the results
// are copied back to the caller's object when the GUIDs match, and the in-sync mark is set near
// the end.
bool HasModule(TCatalogContext* Context) { return Context && Context->DataModule; }

void Fire(const char* Event, TPersistent* Object, const char* Name) {
  if (TZTIScriptEvents* events = GlobalScriptEvents()) events->FireEvent(Event, nullptr, Object, Name);
}

// The item is online and its writable XMP file exists and may be written.
bool HasWritableXMPFile(const TCatalogItem* Item) {
  if (!Item->IsOnline()) return false;
  const std::string file = Item->GetWritableXMPFileName();
  // With the error code, a path that cannot be examined makes exists return false instead of
  // throwing.
  std::error_code ec;
  return !file.empty() && std::filesystem::exists(file, ec) && !IsReadOnlyForUser(file);
}

// A member of a structure element, made when missing as a text named and
// identified by its qualified name.
TMacroParam* TextMember(TMacroParam* Element, const std::string& Command) {
  if (TMacroParam* found = Element->CustomParams->FindByCommand(Command, false)) return found;
  return Element->AddCustomParam(Command, Command, etDefault, dtString, ptVariable, Variant(std::string()));
}

// The packet's property, added from the definitions when missing.
TMacroParam* DefinedProperty(TXMP* XMP, const char* URI, const char* Name) {
  // Tries what the packet has, then its own defined properties, then the shared definition model.
  // The result is null when none of them knows the name, so callers test it.
  if (TMacroParam* found = XMP->FindProperty(URI, Name)) return found;
  if (TMacroParam* added = XMP->AddDefinedProperty(Name)) return added;
  TMacroParam* definition = TXMP::FindParamInModel(XMPDefinitionModel, URI, Name);
  return definition ? XMP->AddProperty(definition, false) : nullptr;
}

bool HasElement(const TMacroParam* Array, const std::string& Text) {
  return Array->ArrayContent->FindByContent(Variant(Text), true) != nullptr;
}

// Accepts null, so the result of SetPropertyValue or a missing dc:subject can be passed on without
// a test.
void Index(TCatalogContext* Context, const TCatalogItem* Item, const TMacroParam* Param) {
  if (Param) StoreXMPIndexValue(Context, Item, Param);
}

// Rating and label of Item into the packet, indexed for Item.
void WriteRatingAndLabel(TCatalogContext* Context, TXMP* XMP, const TCatalogItem* Item) {
  // Written even when the rating is 0 or the label is empty, so a value cleared in the catalog
  // also replaces the older one in the packet.
  Index(Context, Item, XMP->SetPropertyValue(XMPNamespaceXap, "xap:Rating", Variant(Item->Rating)));
  Index(Context, Item, XMP->SetPropertyValue(XMPNamespaceXap, "xap:Label", Variant(Item->ztLabel)));
}

void TakeFileState(TCatalogItem* Item, const TCatalogItem* From) {
  // WriteItemToXMP calls this for the main item and for its versions; the GUID test lets the
  // caller's item take the state of its own row and no other.
  if (Item->GUID != From->GUID) return;
  Item->InSync = From->InSync;
  Item->FileStamp = From->FileStamp;
  Item->FileSize = From->FileSize;
}

// One version's packet written from its main item's.
void WriteVersionPacket(TCatalogContext* Context, TCatalogItem* Item, const TCatalogItem* Source, TCatalogItem* V,
                        const TXMPSyncWriteSettings* Settings, bool CatalogOnly, bool FromCatalog,
                        const TMacroParam* TagStructure, const TMacroParam* Keywords, const TStringList& List) {
  TXMP packet(false);
  packet.SetUseDefinitions(false);
  packet.ResetValues();
  // The version's own packet is the base, so properties not touched below keep their values. Its
  // zcs group is then dropped and rebuilt, which is why the links and the structure are added
  // after that.
  LoadCatalogItemXMP(Context, V, &packet, FromCatalog);
  while (TMacroParam* group = packet.Model->Params->FindByCommand("zcs", false)) group->Free();
  // Rating and label are the version's own; from the main item come the structure and the
  // keywords.
  WriteRatingAndLabel(Context, &packet, V);
  packet.SetPropertyValue(XMPNamespaceZCS, "zcs:ImageRef", Variant(V->GUID));
  if (TMacroParam* link = DefinedProperty(&packet, XMPNamespaceZCS, "zcs:MainVersionFile")) {
    TextMember(link, "zcs:MainRef")->ParamContent = Variant(Source->GUID);
    TextMember(link, "zcs:FileName")->ParamContent = Variant(Source->FileName);
  }
  if (TMacroParam* kinds = DefinedProperty(&packet, XMPNamespaceZCS, "zcs:VersionPlaceHolders")) {
    // Emptied first, so kinds the version no longer has do not stay. The loop relies on the enum
    // values running without gaps from 0 to kPlaceHolderTypeCount - 1.
    kinds->ArrayContent->Clear();
    for (int t = 0; t < kPlaceHolderTypeCount; ++t) {
      const auto type = static_cast<TCatalogVersionPlaceHolderType>(t);
      if (V->PlaceHolders.Has(type)) kinds->AddArrayElement(Variant(std::string(PlaceHolderTypeName(type))));
    }
  }
  if (TagStructure) packet.AddProperty(const_cast<TMacroParam*>(TagStructure), true);
  TMacroParam* subject = packet.FindProperty(XMPNamespaceDC, "dc:subject");
  // Under ksReplace, or when the version has no keywords yet, the main item's property is taken
  // over as a whole. Otherwise the version keeps its own keywords and gets those it lacks: sea
  // plus the list sea, sun gives sea, sun.
  if (Settings->ReplaceKeywords == ksReplace || !subject) {
    while (TMacroParam* old = packet.FindProperty(XMPNamespaceDC, "dc:subject")) old->Free();
    subject = Keywords ? packet.AddProperty(const_cast<TMacroParam*>(Keywords), true) : nullptr;
  } else {
    for (const std::string& keyword : List)
      if (!HasElement(subject, keyword)) subject->AddArrayElement(Variant(keyword));
  }
  Index(Context, V, subject);
  SaveItemXMP(Context, V, &packet, false, CatalogOnly);
  // The item counts as in sync when the save marked it so, or when the packet was meant for the
  // file and that file is there and writable. A write to the catalog alone does not set the mark
  // by itself.
  if (V->InSync || (!CatalogOnly && HasWritableXMPFile(V))) SetCatalogItemInSync(Context, V, true, false);
  TakeFileState(Item, V);
}

// ReadItemFromXMP; with ReplaceCategories the item's categories go once its
// packet was read without error, before the packet's are applied.
void ReadItem(TCatalogContext* Context, TCatalogItem* Item, const TXMPSyncReadSettings* Settings, TXMP* Given,
              bool ReplaceCategories) {
  if (!HasModule(Context) || !Item || !Settings) return;
  try {
    TOwned<TImageItem> image = Make<TImageItem>();
    Item->AssignToImageItem(image.get(), false);
    std::unique_ptr<TXMP> owned;
    TXMP* packet = Given;
    if (!packet) {
      owned = std::make_unique<TXMP>(true);
      owned->SetUseDefinitions(false);
      owned->CompareIPTC = true;
      std::error_code ec;
      // With the picture offline or its file gone there is nothing to read; the return comes
      // before the first change to Item, so the catalog keeps its values.
      if (!image->IsOnline() || !std::filesystem::exists(image->GetFileName(), ec)) return;
      owned->Open(image->GetXMPFileName(), image->GetMetadataFileName(), image->CanWriteMetadata());
      packet = owned.get();
    }
    // A packet that could not be read stands for nothing: the catalog keeps
    // what it has.
    if (packet->ReadFailed()) return;
    // The mapped fields go into the image item first and from there into Item. Rating and label
    // follow from the packet directly and so have the last word.
    image->ReadMappedFieldsFromXMP(packet);
    Item->AssignFromImageItem(image.get(), true);
    Variant value;
    packet->GetPropertyValue(XMPNamespaceXap, "xap:Rating", value);
    // A value that is no rating leaves the item's rating alone, whereas an empty label below
    // clears the item's label.
    if (std::optional<int> rating = XMPRatingValue(value)) Item->Rating = *rating;
    packet->GetPropertyValue(XMPNamespaceXap, "xap:Label", value);
    Item->ztLabel = value.IsEmptyOrNull() ? std::string() : value.AsString();
    image->SetPhotoDate(-1);
    image->RefreshFileInfo(false);
    Item->DateTimeStamp = image->GetPhotoDate();
    Item->FileStamp = image->FileStamp;
    Item->FileSize = image->FileSize;
    // The fields are saved before the category steps, because SetItemKeywords reloads a row from
    // the catalog by its GUID and would otherwise work from the old values.
    SaveCatalogItem(Context, Item, false);
    // Done before the packet's categories are applied; afterwards it would remove the links just
    // made.
    if (ReplaceCategories) {
      TOwned<TCatalogItemProps> props = dm::NewPropList();
      LoadItemCategories(Context, Item, props.get(), false, false);
      for (int i = 0; i < props->GetViewCount(); ++i)
        RemoveItemCategory(Context, Item, props->GetItem(i), false, true);
    }
    if (Settings->ReadZCS) ReadZCSFromXMP(Context, Item, packet);
    if (Settings->ReplaceLabels != ksNone) ReadKeywordsFromXMP(Context, Item, packet, Settings);
    StoreItemXMPInCatalog(Context, Item, packet);
    SetCatalogItemInSync(Context, Item, true, false);
    // Reached only when the steps above went through: an early return or an exception skips both
    // the in-sync mark and the event.
    Fire(OnItemReadFromMeta, Item, "Item");
  } catch (...) {
    // One picture that cannot be read leaves the rest of its stack to be read.
  }
}

bool ReadStack(TCatalogContext* Context, TCatalogItem* Item, const TXMPSyncReadSettings* Settings, TObject* XMP,
               bool ReplaceCategories) {
  if (!HasModule(Context) || !Item) return false;
  TXMP* given = dynamic_cast<TXMP*>(XMP);
  // A given packet is Item's own: the rest of its stack keeps its values and
  // stored packets (each would take Item's rating, label and packet).
  const auto reads = [&](const TCatalogItem* Member) { return !given || Member->GUID == Item->GUID; };
  TOwned<TCatalogItem> main = Make<TCatalogItem>();
  // Item may be a version, so the stack is entered through its main item, whichever member the
  // caller holds.
  GetMainItem(Context, Item, main.get());
  if (reads(main.get())) ReadItem(Context, main.get(), Settings, given, ReplaceCategories);
  // The work was done on another object of the same row. Without the copy the caller would go on
  // with the values from before the read.
  if (main->GUID == Item->GUID) Item->AssignObject(main.get());
  TOwned<TCatalogItems> versions = dm::NewItemList();
  if (GetCatalogItemVersions(Context, main.get(), versions.get()))
    for (int i = 0; i < versions->GetViewCount(); ++i) {
      TCatalogItem* version = versions->GetItem(i);
      if (!reads(version)) continue;
      // Versions are read after the main item and merge their keywords into it, so the removal of
      // old categories is not repeated for them.
      ReadItem(Context, version, Settings, given, false);
      if (version->GUID == Item->GUID) Item->AssignObject(version);
    }
  // True says that the stack was gone through, not that a packet was read: offline pictures and
  // unreadable packets are passed over silently.
  return true;
}

}  // namespace

// ---- writing ----

void SyncCatalogItemToXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMPSyncWriteSettings* Settings,
                          bool CatalogOnly, bool FromCatalog) {
  if (!HasModule(Context) || !Item || !Settings) return;
  std::string treeName;
  // "none" leaves the tree name empty and so gives no prefix. An empty setting, or a GUID without
  // a name, falls back to the keyword tree.
  if (Settings->StoreCategoryGUID != "none") {
    if (Settings->StoreCategoryGUID.empty() ||
        !Context->DataModule->GetCategoryName(Settings->StoreCategoryGUID, treeName) || treeName.empty())
      treeName = Context->KeywordTree->Name;
  }
  // The dot belongs to the prefix: a tree named Places gives "Places.", which the path
  // Places.Italy starts with and Placeshop.Italy does not.
  const std::string prefix = treeName.empty() ? std::string() : treeName + ".";
  TStringList list;
  const bool withList = Settings->ReplaceKeywords != ksNone;
  if (withList) CollectItemKeywords(Context, Item, Settings, prefix, &list);
  // A null list tells WriteItemToXMP that none was collected, while an empty one means that the
  // item has no keywords.
  WriteItemToXMP(Context, Item, Settings, CatalogOnly, FromCatalog, true, withList ? &list : nullptr);
}

void WriteItemToXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMPSyncWriteSettings* Settings,
                    bool CatalogOnly, bool FromCatalog, bool WithVersions, const TStringList* Keywords) {
  if (!HasModule(Context) || !Item || !Settings) return;
  TOwned<TCatalogItem> source = Make<TCatalogItem>();
  // When versions are to be written, a version is exchanged for its main item. Failing that, the
  // row is looked up by file and medium, and if there is none either, Item itself is the source.
  if (!(WithVersions && IsVersion(Context, Item) && GetMainItem(Context, Item, source.get())) &&
      !FindAnyCatalogItem(Context, Item->FileName, Item->MediumType, Item->MediumName, Item->MediumSerial, phtNone,
                          false, source.get()))
    source->AssignObject(Item);

  TXMP packet(false);
  packet.SetUseDefinitions(false);
  // Filled with the identity of the source for the OnImageMetaUpdated event; the packet is not
  // built from it.
  TOwned<TImageItem> image = Make<TImageItem>();
  image->SetGUID(source->GUID);
  image->SetFileName(source->FileName);
  image->SetMediumType(source->MediumType);
  image->SetMediumName(source->MediumName);
  image->SetMediumSerial(source->MediumSerial);
  LoadCatalogItemXMP(Context, source.get(), &packet, FromCatalog);

  const TXMPSyncKeywordSetting mode = Settings->ReplaceKeywords;
  TMacroParam* subject = nullptr;
  TStringList list;
  // With ksNone the keywords, the zcs data and the versions stay untouched and just rating and
  // label are written; the in-sync mark is not set below either.
  if (mode != ksNone) {
    subject = DefinedProperty(&packet, XMPNamespaceDC, "dc:subject");
    if (Keywords) list = *Keywords;
    else GetItemCategoryNames(Context, source.get(), &list, false);
    if (subject) {
      // With sea in the packet and the list sea, sun, sun, ksMerge ends with sea, sun, since the
      // second sun is found among the elements. ksReplace empties the array first and writes the
      // list as it stands, repeats included.
      if (mode == ksReplace) subject->ArrayContent->Clear();
      for (const std::string& keyword : list)
        if (mode != ksMerge || !HasElement(subject, keyword)) subject->AddArrayElement(Variant(keyword));
    }
    // Has to come before zcs:SubVersions is added below, as it drops the whole zcs group of the
    // packet.
    if (Settings->WriteZCS) WriteZCSCore(Context, &packet, source.get());
  }
  WriteRatingAndLabel(Context, &packet, source.get());
  Index(Context, source.get(), subject);

  TOwned<TCatalogItems> versions = dm::NewItemList();
  if (WithVersions && mode != ksNone && GetCatalogItemVersions(Context, source.get(), versions.get())) {
    // This and subject point into the main packet, which stays alive through the loop. It is null
    // when the packet has no structure, and WriteVersionPacket then adds none.
    const TMacroParam* tags = packet.FindProperty(XMPNamespaceZCS, "zcs:TagStructure");
    TMacroParam* subs = DefinedProperty(&packet, XMPNamespaceZCS, "zcs:SubVersions");
    // Rebuilt from the versions the catalog has now, so that one removed since the last write does
    // not stay listed.
    if (subs) subs->ArrayContent->Clear();
    for (int i = 0; i < versions->GetViewCount(); ++i) {
      TCatalogItem* version = versions->GetItem(i);
      if (subs)
        if (TMacroParam* element = subs->AddArrayElement(Variant::Null())) {
          TextMember(element, "zcs:VersRef")->ParamContent = Variant(version->GUID);
          TextMember(element, "zcs:FileName")->ParamContent = Variant(version->FileName);
        }
      WriteVersionPacket(Context, Item, source.get(), version, Settings, CatalogOnly, FromCatalog, tags, subject,
                         list);
    }
  }
  // Saved after the loop, when the list of versions in the packet is complete.
  SaveItemXMP(Context, source.get(), &packet, false, CatalogOnly);
  if (mode != ksNone && (source->InSync || (!CatalogOnly && HasWritableXMPFile(source.get()))))
    SetCatalogItemInSync(Context, source.get(), true, false);
  TakeFileState(Item, source.get());
  Fire(OnImageMetaUpdated, image.get(), "Image");
  Fire(OnItemStoredToMeta, source.get(), "Item");
}

// ---- reading ----

void SyncCatalogItemFromXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMPSyncReadSettings* Settings,
                            TObject* XMP) {
  if (!HasModule(Context) || !Item || !Settings) return;
  Item->DropCachedMetadata();
  std::string target = Settings->StoreCategoryGUID == "none" ? std::string() : Settings->StoreCategoryGUID;
  std::string treeName;
  // A GUID that names no category is treated like no target at all, so the mapping below is not
  // limited to one tree.
  if (!target.empty() && !Context->DataModule->GetCategoryName(target, treeName)) target.clear();
  // Old categories are removed just for ksReplace. A packet without keywords then leaves the main
  // item without them, since the removal does not depend on what the packet holds.
  ReadStack(Context, Item, Settings, XMP, Settings->ReplaceLabels == ksReplace);
  if (!Settings->MapDotted) return;
  TOwned<TCatalogItemProps> props = dm::NewPropList();
  // Loaded after the read, so that the keywords it has just assigned are mapped too. Categories
  // linked by the mapping are not in this list and are not mapped again.
  LoadItemCategories(Context, Item, props.get(), false, false);
  for (int i = 0; i < props->GetViewCount(); ++i) {
    TCatalogItemProp* prop = props->GetItem(i);
    std::string root;
    GetRootGUID(Context, prop, root);
    // Without a target each loaded category is tried; with one, just those whose root is that
    // tree.
    if (target.empty() || SameText(root, target)) MapDottedCategory(Context, Item, prop, treeName, Settings);
  }
  // Set once more because the mapping may have changed the links after ReadItem set the mark.
  SetCatalogItemInSync(Context, Item, true, false);
}

bool ReadCatalogItemFromXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMPSyncReadSettings* Settings,
                            TObject* XMP) {
  // Keeps the categories the item has and does no dotted mapping, unlike SyncCatalogItemFromXMP.
  return ReadStack(Context, Item, Settings, XMP, false);
}

void ReadItemFromXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMPSyncReadSettings* Settings,
                     TObject* XMP) {
  // Reads this one item without the rest of its stack. An object that is not a TXMP casts to null,
  // and the packet is then read from the picture's files.
  ReadItem(Context, Item, Settings, dynamic_cast<TXMP*>(XMP), false);
}

}  // namespace trovisk::catalog
