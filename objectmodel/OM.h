#pragma once
// The bottom layer of the object model: persistent objects with a GUID
// identity and links to other objects, collections that own objects of one
// item class, models saved and loaded whole, relation queries and the trash
// bin.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objectmodel/ModelFile.h"
#include "objectmodel/Persistent.h"
#include "objectmodel/PublicTypes.h"

namespace trovisk {

class TOMClass;
class TOMModel;
class TOMProp;

// A new object identity: 32 upper-case hexadecimal digits.
std::string NewObjectGUID();
// A new GUID in the braced 38-character form {8-4-4-4-12}.
std::string NewBracedGUID();
// A stream reader's note that the next object made on this thread takes its
// identity from the stream (it is given a new one after its properties were
// read when the stream held none). Cleared by that object or by false.
void ExpectIdentityFromStream(bool Value);
// The framework time stamp (the zero date-time, taken under the framework's lock).
double FrameworkTimeStamp();

// A component: a named persistent object with an owner that frees it.
class TComponent : public TPersistent {
  TROVISK_CLASS(TComponent, TPersistent)
public:
  explicit TComponent(TComponent* Owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* GetOwner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }
  virtual void SetName(const std::string& Value) { Name = Value; }
  // The loaded notification of a component read from a stream.
  virtual void Loaded() {}

  std::string Name;
  int32_t Tag = 0;

private:
  TComponent* owner_;
  std::vector<TComponent*> components_;
};

class TOMObject : public TPersistent {
  TROVISK_CLASS(TOMObject, TPersistent)
public:
  TOMObject();
  ~TOMObject() override;
  TOMObject(const TOMObject&) = delete;
  TOMObject& operator=(const TOMObject&) = delete;

  void AfterConstruction() override;
  void BeforeDestruction() override;
  // Copies with AssignObject, so that a collection's SetItem works.
  void Assign(const TPersistent& Source) override;

  // Membership of a collection.
  TOMClass* Collection() const { return collection_; }
  int Index() const;
  // Leaves the present collection (if any) and joins Value (if any).
  void SetCollection(TOMClass* Value);
  // Moves the object to NewIndex within its collection.
  void SetIndex(int NewIndex);

  virtual std::string GetText() const { return Name; }
  virtual void SetText(const std::string& Text) { SetName(Text); }
  virtual void SetName(const std::string& Value) { Name = Value; }
  virtual void SetSourceGUID(const std::string& Value);
  virtual void SetTargetGUID(const std::string& Value);
  virtual void SetTarget2GUID(const std::string& Value);
  virtual TOMClass* GetOMClass() const { return collection_; }
  virtual void AssignObject(const TPersistent* Source);
  virtual void SetLinks(TOMObject* Source, TOMObject* Target, TOMObject* Target2);
  virtual void MarkDeleted() { State = omDeleted; }
  virtual void Modify(TObject* Sender, TOMProp* Prop);
  // None or the trash bin destroys the object; any other class takes it over.
  virtual void MoveTo(TOMClass* Class);
  virtual TOMObject* CopyTo(TOMClass* Class);
  virtual TOMObject* CopyIdentityTo(TOMClass* Class);

  void SetGUID(const std::string& Value);
  TOMObject* GetSource();
  TOMObject* GetTarget();
  TOMObject* GetTarget2();

  std::string PreviousGUID;
  std::string GUID;
  std::string Name;
  std::string SourceGUID;
  std::string TargetGUID;
  std::string Target2GUID;
  TOMObject* Origin = nullptr;  // not owned
  TObjectState State = omCreated;
  double CreatedAt = 0;
  double ModifiedAt = 0;

protected:
  // Cached link objects (not owned).
  TOMObject* source_ = nullptr;
  TOMObject* target_ = nullptr;
  TOMObject* target2_ = nullptr;

private:
  friend class TOMClass;
  TOMObject* Resolve(TOMObject*& cache, const std::string& guid, int which);
  TOMClass* collection_ = nullptr;
};

class TOMClass : public TPersistent {
  TROVISK_CLASS(TOMClass, TPersistent)
public:
  TOMClass(const TClassInfo& ItemClass, std::string Name, uint8_t Flags = 0, TPersistent* Owner = nullptr);
  ~TOMClass() override;  // frees the items
  TOMClass(const TOMClass&) = delete;
  TOMClass& operator=(const TOMClass&) = delete;

  const TClassInfo& ItemClass() const { return *itemClass_; }
  TPersistent* GetOwner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }

  virtual TOMObject* GetItem(int Index) const;
  // The item at Index is assigned from Item; the item object itself stays.
  virtual void SetItem(int Index, TOMObject* Item);
  virtual TOMClass* SetLinkClasses(TOMClass* Source, TOMClass* Target, TOMClass* Target2);
  virtual void ObjectCreated(TObject* Sender, TOMObject* Obj);
  virtual void ObjectChanged(TObject* Sender, TOMObject* Obj, TOMProp* Prop);
  virtual void ObjectDestroying(TObject* Sender, TOMObject* Obj);
  virtual TOMObject* FindByGUID(std::string_view GUID) const;
  virtual TOMModel* GetModel() const;
  virtual TOMObject* Add();
  virtual void MergeChanges(TOMClass* ChangeSet);
  virtual void CommitChanges(TOMClass* Target);
  // Name and link classes, not the items.
  void Assign(const TPersistent& Source) override;

  // A new item (as Add) placed at Index.
  virtual TOMObject* Insert(int Index);
  // Frees the item at Index (through its deletion checks).
  void Delete(int Index) { GetItem(Index)->Free(); }
  int IndexOf(const TOMObject* Item) const;
  // Frees every item.
  void ClearItems();
  // Forgets the owner (it is going away first).
  void DetachOwner() { owner_ = nullptr; }

  std::string GUID;
  std::string Name;
  TOMClass* SourceClass = nullptr;
  TOMClass* TargetClass = nullptr;
  TOMClass* Target2Class = nullptr;
  uint8_t Flags = 0;

protected:
  // A new item of the item class, joined to this collection, after its
  // after-construction step.
  TOMObject* NewItem();
  // Hooks of the item list.
  virtual void ItemInserted(TOMObject* Item) {}
  virtual void ItemRemoved(TOMObject* Item) {}
  // The items at A and B trade places (valid, distinct indexes).
  void SwapItems(int A, int B);

private:
  friend class TOMObject;
  void InsertItem(TOMObject* Item);
  void RemoveItem(TOMObject* Item);
  void MoveItem(int CurIndex, int NewIndex);

  const TClassInfo* itemClass_;
  TPersistent* owner_;
  std::vector<TOMObject*> items_;
};

class TOMModel : public TComponent {
  TROVISK_CLASS(TOMModel, TComponent)
public:
  explicit TOMModel(TComponent* Owner = nullptr);

  // A missing file changes nothing; others may read the file meanwhile.
  virtual void LoadFromFile(const std::string& FileName);
  // A plain model file; it replaces the former file only once complete.
  virtual void SaveToFile(const std::string& FileName);
  // Writes the component stream at the stream's position.
  virtual void SaveToStream(TModelStream& Stream);
  virtual std::string SaveToText();
  // A new stream holding the model, positioned at 0.
  virtual std::unique_ptr<TModelStream> CreateStream();
  virtual void LoadFromText(const std::string& Text);
  // Reads the stream from position 0. A stream that fails to load leaves the
  // model as it was (a fresh instance reads it first).
  virtual void LoadFromStream(TModelStream& Stream);

  std::string Description;
  TOMDataType OMDataType = dtSystem;
  bool Modified = false;
};

// Relation queries over live collections.
class TOMService {
public:
  std::string NewGUID() { return NewBracedGUID(); }
  void CopyObjects(TOMClass* Source, TOMClass* Dest, TOMObject* From);
  void MoveAllObjects(TOMClass* Source, TOMClass* Dest);
  void AddMissing(TOMClass* Source, TOMClass* Dest);
  // Copies of the targets linked from Obj (recursively: their targets too;
  // an object already collected is not followed again, so cycles end).
  void CollectTargets(TOMClass* Relation, TOMObject* Obj, bool Recursive, TOMClass* Dest);
  void CollectSources(TOMClass* Relation, TOMObject* Obj, bool Recursive, TOMClass* Dest);
  void SelectRelations(TOMClass* Relation, TOMObject* Source, TOMObject* Target, TOMObject* Target2, TOMClass* Dest);
};

TOMService& OMService();

// Model file helpers: loads Data (a component stream) into Model after a
// trial load into a fresh instance of its class; writes Bytes to FileName
// through a temporary file in the same folder, keeping "<name>.~bu~" as the
// backup while the former file is replaced. Failures raise.
void LoadModelData(TComponent& Model, std::string_view Data);
void ReplaceFileContents(const std::string& FileName, const std::string& Bytes);
std::string ReadModelFile(const std::string& FileName);
// The collection named "Trashbin": objects moved there are destroyed.
TOMClass* TrashBin();

}  // namespace trovisk
