#pragma once
// Display profiles: which XMP properties a detail panel shows, in which
// groups, under which captions, and which of them are only shown. A profile
// is a small model file; bound to a packet, each of its items points at the
// packet's property, and the parameter editors find the property of each of
// their controls through it.

#include <string>
#include <vector>

#include "macro/uBoundParamSource.h"
#include "objectmodel/XOM.h"

namespace trovisk {

class TMacroParam;
class TXMP;

// One property of a group: a qualified XMP name ("dc:title") or a namespace
// prefix, shown under Caption (the definition's caption when empty).
class TMetaSchemaItem : public TXOMObject {
  TROVISK_CLASS(TMetaSchemaItem, TXOMObject)
public:
  std::string Caption;
  std::string Description;
  std::string MetaProperty;
  bool IsReadOnly = false;
  // Stored with the profile; nothing here reads it.
  bool ControlledVocabulary = false;

  // Not stored. The packet's property the item is bound to (none while
  // unbound or when the definitions do not know MetaProperty): a reference
  // into the packet, valid until the packet is emptied or read again.
  TMacroParam* BoundParam = nullptr;
  // The item's definition in XMPDefinitionModel, looked up for packets that
  // do not use the definitions.
  TMacroParam* Definition = nullptr;
  // Binding made BoundParam present: the packet did not hold it.
  bool MadePresent = false;
};

class TMetaSchemaItems : public TXOMClassOf<TMetaSchemaItem> {
  TROVISK_CLASS(TMetaSchemaItems, TXOMClassOf<TMetaSchemaItem>)
public:
  explicit TMetaSchemaItems(std::string Name = "Items", uint8_t Flags = 0, TXOMModel* Owner = nullptr)
      : TXOMClassOf(std::move(Name), Flags, Owner) {}
  // The first answer over the bound items: for an item bound to a structure
  // the structure's field named PropertyName (searched through its fields),
  // for any other the bound property when its command is PropertyName; case
  // is ignored. None when no item answers.
  TMacroParam* FindBoundParam(const std::string& PropertyName) const;
  // Appends an item.
  TMetaSchemaItem* AddItem(const std::string& MetaProperty, const std::string& Caption, bool IsReadOnly);
};

// A group of items; its Text (the object's name) holds the detail panel's
// collapsed state: "Y" collapsed, "N" expanded, empty never shown.
class TMetaSchemaGroup : public TXOMObject {
  TROVISK_CLASS(TMetaSchemaGroup, TXOMObject)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;

  std::string GroupName;
  TOwned<TMetaSchemaItems> Items;
};

class TMetaSchemaGroups : public TXOMClassOf<TMetaSchemaGroup> {
  TROVISK_CLASS(TMetaSchemaGroups, TXOMClassOf<TMetaSchemaGroup>)
public:
  explicit TMetaSchemaGroups(std::string Name = "Groups", uint8_t Flags = 0, TXOMModel* Owner = nullptr)
      : TXOMClassOf(std::move(Name), Flags, Owner) {}
  // The first answer over the groups' items, in group order.
  TMacroParam* FindBoundParam(const std::string& PropertyName) const;
};

// The profile document.
class TMetaSchemaModel : public TXOMModel, public TBoundParamSource {
  TROVISK_CLASS(TMetaSchemaModel, TXOMModel)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Empties the model and reads FileName (an uncompressed model file, or a
  // compressed one); a missing or unreadable file, or no FileName, gives the
  // default profile. The file is never changed.
  void Load();
  // Empties the model and builds the default profile: six groups of 36
  // items, the group names and captions translated.
  void BuildDefault();
  // Binds every item to XMP's property, making it present (with no values
  // when new); the bound properties take the items' captions and
  // descriptions, and read-only items' properties and their fields become
  // labels. Nothing without XMP.
  virtual void BindToXMP(TXMP* XMP);
  // Unbinds every item. Called whenever the bound packet is emptied or read
  // again, so that no item keeps a reference into what is gone.
  void ClearBindings();
  // Frees the properties that binding made present and that are still empty
  // and unedited, and the namespace groups binding made that are empty then,
  // so that a save writes no empty property the picture never had; then
  // unbinds every item (bind the packet again afterwards).
  void DropUnusedBindings(TXMP& XMP);

  // The bound property (or structure field) named PropertyName.
  TMacroParam* FindBoundParam(const std::string& PropertyName) const override;

  void SetFileName(const std::string& Value) { FileName = Value; }

  TOwned<TMetaSchemaGroups> Groups;
  // The profile file; XMPProfileFileName (fixed at start-up) after construction.
  std::string FileName;

  // Appends a group named Name.
  TMetaSchemaGroup* AddGroup(const std::string& Name);

private:
  // The namespace groups (by Id) that binding made present in the packet.
  std::vector<std::string> groupsMadePresent_;
};

}  // namespace trovisk
