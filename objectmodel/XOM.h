#pragma once
// The object database every domain class derives from: extended objects
// (defaults, copying property by property, validation, the compact property
// text, referential integrity on deletion), extended collections (lock,
// limit, marks, observers, relation list), relations and models, and change
// notifications with the notify thread.
//
// A collection class of the domain:
//
//   class TFramers : public TXOMClassOf<TFramer> {
//     TROVISK_CLASS(TFramers, TXOMClassOf<TFramer>)
//   public:
//     using TXOMClassOf::TXOMClassOf;
//   };
//   TROVISK_PUBLISHED(TFramers)
//
// Objects are deleted with Free(): inside a collection that takes part in
// blocking relations it raises ERIFailed and leaves the object in place, and
// it deletes the link items of cascading relations first.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "objectmodel/OM.h"
#include "objectmodel/OMPropEngine.h"

namespace trovisk {

class TXOMObject;
class TXOMClass;
class TXOMModel;
class TXOMRelation;
class TModelClass;
class TModelRelation;
class TModelRelations;
class TXOMNotifier;
class TXOMNotifiers;

// A deletion would break referential integrity.
class ERIFailed : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Failures of the framework; Code 100 when a collection is full.
class EXOMError : public std::runtime_error {
public:
  EXOMError(const std::string& Message, int32_t Code_) : std::runtime_error(Message), Code(Code_) {}
  int32_t Code;
};

// Notification actions.
enum : uint8_t {
  naInserted = 0,
  naDeleted = 1,
  naObjectValidated = 2,
  naPropChanged = 3,
  naPropValidated = 4,
  naDestroying = 11,
};

// An observer's callback: (Sender, Obj, AClass, PropName, Action). Obj is the
// object concerned, or the collection itself for action 11. Two callbacks are
// the same when they have the same bound object and the same method.
struct TXOMNotifyEvent {
  using Code = std::function<void(TObject* Sender, TPersistent* Obj, TXOMClass* AClass, const std::string& PropName,
                                  uint8_t Action)>;
  Code Call;
  const void* Data = nullptr;
  std::string Method;

  explicit operator bool() const { return static_cast<bool>(Call); }
  bool SameAs(const TXOMNotifyEvent& o) const { return Data == o.Data && Method == o.Method; }

  // A callback bound to a member function.
  template <class C>
  static TXOMNotifyEvent Of(C* Object, void (C::*M)(TObject*, TPersistent*, TXOMClass*, const std::string&, uint8_t)) {
    TXOMNotifyEvent e;
    e.Call = [Object, M](TObject* s, TPersistent* o, TXOMClass* c, const std::string& p, uint8_t a) {
      (Object->*M)(s, o, c, p, a);
    };
    e.Data = Object;
    e.Method.assign(reinterpret_cast<const char*>(&M), sizeof M);
    return e;
  }
  // A callback from any function, identified by Data and Key.
  static TXOMNotifyEvent Bind(const void* Data, std::string Key, Code Call) {
    TXOMNotifyEvent e;
    e.Call = std::move(Call);
    e.Data = Data;
    e.Method = std::move(Key);
    return e;
  }
};

// A sort comparison: negative when Item sorts before Pivot, 0 when equal,
// positive when after.
using TXOMCompare = std::function<int(TXOMObject* Item, TXOMObject* Pivot)>;

class TXOMObject : public TOMObject {
  TROVISK_CLASS(TXOMObject, TOMObject)
public:
  TXOMObject() = default;
  ~TXOMObject() override;

  void AfterConstruction() override;
  void BeforeDestruction() override;
  // AssignIdentity, then AssignProperties(Source, Deep = true).
  void AssignObject(const TPersistent* Source) override;

  virtual void ApplyDefaults();
  virtual int GetPropCount();
  virtual TOMProp* GetProp(int Index);
  virtual void SetClassItem(int Index, TXOMObject* Item);
  virtual TOMProp* FindProp(std::string_view Name);
  virtual std::string GetDisplayText() const;
  virtual std::string GetSourceText();
  virtual std::string GetTargetText();
  virtual int32_t GetTag() const { return Tag; }
  virtual bool IsUpdated() const { return State == omUpdated; }
  // Defines the metadata of the class's properties; runs once per class.
  virtual void DefineProps() {}
  virtual TOMProp* DefineProp(const std::string& PropName, uint8_t DisplayKind);
  virtual void NotifyChange(TObject* Sender, TOMProp* Prop, uint8_t Action, bool Synchronous);
  virtual TXOMClass* GetXOMClass() const;
  virtual void RenewGUID();
  virtual TXOMObject* MoveToClass(TXOMClass* Class, bool AlwaysMove);
  virtual TXOMObject* CopyToClass(TXOMClass* Class, bool AlwaysNew);
  virtual TXOMObject* CopyIdentityToClass(TXOMClass* Class, bool AlwaysNew);
  virtual void AssignIdentity(const TPersistent* Source);
  virtual void AssignProperties(const TPersistent* Source, bool Deep);
  virtual void AssignValues(const TPersistent* Source);
  virtual void AssignKeepGUID(const TPersistent* Source);
  virtual std::string GetPropertyText();
  virtual void SetPropertyText(const std::string& Text);
  virtual bool Mark() { return Marked = true; }
  virtual bool Unmark() { return Marked = false; }
  virtual bool Validate(TObject* Sender, std::string& Msg, TOMProp* Prop);
  virtual void CollectProps(TOMProps* Dest, TPropDisplayKinds Kinds);
  virtual TOMProp* FindEngineProp(std::string_view Name);
  virtual int CountFlagProps(int Mode);
  virtual int GetRelationCount();
  virtual bool CanDelete(std::string& Msg);
  virtual bool CheckRelations8(std::string& Msg);
  virtual bool CheckRelations10(std::string& Msg);

  TXOMObject* GetOrigin() const { return dynamic_cast<TXOMObject*>(Origin); }
  void SetOrigin(TXOMObject* Value) { Origin = Value; }
  TXOMObject* GetSource() { return dynamic_cast<TXOMObject*>(TOMObject::GetSource()); }
  TXOMObject* GetTarget() { return dynamic_cast<TXOMObject*>(TOMObject::GetTarget()); }
  TXOMObject* GetTarget2() { return dynamic_cast<TXOMObject*>(TOMObject::GetTarget2()); }

  std::function<bool(TOMProp* Prop, std::string& Msg)> OnValidateProp;
  int32_t Tag = -1;
  bool Marked = false;

private:
  void CopyProps(const TPersistent* Source, bool Deep, bool SkipClasses);
  int propCount_ = -1;
};

class TXOMClass : public TOMClass {
  TROVISK_CLASS(TXOMClass, TOMClass)
public:
  // Flags: 2 own relation list, 4 own list of observers.
  TXOMClass(const TClassInfo& ItemClass, std::string Name, uint8_t Flags = 0, TXOMModel* Owner = nullptr);
  ~TXOMClass() override;

  void AfterConstruction() override;
  void BeforeDestruction() override;
  void Assign(const TPersistent& Source) override;
  void ObjectCreated(TObject* Sender, TOMObject* Obj) override;
  void ObjectChanged(TObject* Sender, TOMObject* Obj, TOMProp* Prop) override;
  void ObjectDestroying(TObject* Sender, TOMObject* Obj) override;

  TXOMObject* GetItem(int Index) const override;
  void SetItem(int Index, TOMObject* Item) override;
  virtual bool GetNotifyEnabled() const;
  virtual int GetPropCount();
  virtual TModelRelations* GetRelations();
  virtual TOMProp* GetProp(int Index);
  virtual void PutItem(int Index, TXOMObject* Item);
  virtual std::string GetDisplayText() const;
  virtual int32_t GetTag() const { return Tag; }
  virtual void SetMarked(bool Value);
  virtual void MarkItems(bool Value);
  virtual void DefineProps() {}
  virtual void Lock();
  virtual void Unlock();
  // Sorts by the named properties' values, not case-sensitive (XOMSort).
  virtual void Sort(const std::vector<std::string>& PropNames, TSortType Direction);
  virtual void SortCustom(TSortType Direction, const TXOMCompare& Compare);
  virtual void DeleteByGUID(std::string_view GUID);
  virtual void Exchange(int A, int B);
  virtual bool IsFull() const;
  TXOMObject* Add() override;
  TXOMObject* Insert(int Index) override { return static_cast<TXOMObject*>(TOMClass::Insert(Index)); }
  TXOMModel* GetXOMModel() const;
  virtual void Clear();
  virtual void AddMissingTo(TXOMClass* Dest);
  virtual bool MarkAll();
  virtual bool UnmarkAll();
  virtual int GetMarkedCount();
  virtual int GetUnmarkedCount();
  virtual void CollectProps(TOMProps* Dest, TPropDisplayKinds Kinds);
  virtual TOMProp* FindProp(std::string_view Name);
  virtual TOMProp* DefineProp(const std::string& Name, uint8_t DisplayKind);
  virtual void AddNotifier(const TXOMNotifyEvent& Callback);
  virtual void CopyNotifiers(TXOMClass* Source);
  virtual void RemoveNotifier(const TXOMNotifyEvent& Callback);
  virtual void NotifyChange(TObject* Sender, TPersistent* Obj, TXOMClass* AClass, TOMProp* Prop, uint8_t Action,
                            bool Synchronous);

  // Relation checks for objects of this collection: only flag 2 (blocking)
  // is tested; cascading acts for Flags holding 2 on relations holding 4.
  bool CheckRelations(TXOMObject* Obj, uint8_t Flags, std::string& Msg);
  void CascadeDelete(TXOMObject* Obj, uint8_t Flags);

  TXOMNotifiers* GetNotifiers() const { return notifiers_.get(); }
  TModelRelations* RelationList() const { return relations_.get(); }
  TModelClass* ModelEntry() const { return modelEntry_; }
  // The collection's lock, for callers that hold it across several calls.
  std::recursive_mutex& CollectionLock() const { return lock_; }

  int32_t MaxCount = -1;
  bool Clearing = false;
  bool NotifyEnabled = false;
  bool LockEnabled = true;
  int32_t Tag = -1;
  bool DefaultMarked = false;

private:
  friend class TXOMModel;
  friend class TXOMObject;
  mutable std::recursive_mutex lock_;
  TModelClass* modelEntry_ = nullptr;
  TOwned<TXOMNotifiers> notifiers_;
  TOwned<TModelRelations> relations_;
  int propCount_ = -1;
};

// A collection of items of T with typed access.
template <class T, class Base = TXOMClass>
class TXOMClassOf : public Base {
public:
  explicit TXOMClassOf(std::string Name = {}, uint8_t Flags = 0, TXOMModel* Owner = nullptr)
      : Base(T::ClassInfo(), std::move(Name), Flags, Owner) {}
  TXOMClassOf(const TClassInfo& ItemClass, std::string Name, uint8_t Flags = 0, TXOMModel* Owner = nullptr)
      : Base(ItemClass, std::move(Name), Flags, Owner) {}

  T* GetItem(int Index) const override { return static_cast<T*>(Base::GetItem(Index)); }
  using Base::SetItem;
  void SetItem(int Index, T* Item) { Base::SetItem(Index, Item); }
  T* Add() override { return static_cast<T*>(Base::Add()); }
  T* Insert(int Index) override { return static_cast<T*>(Base::Insert(Index)); }
  T* operator[](int Index) const { return GetItem(Index); }
};

// ---- models and relations ---------------------------------------------------

class TModelClass : public TXOMObject {
  TROVISK_CLASS(TModelClass, TXOMObject)
public:
  TXOMClass* XOMClass = nullptr;  // not owned
};

class TModelClasses : public TXOMClassOf<TModelClass> {
  TROVISK_CLASS(TModelClasses, TXOMClassOf<TModelClass>)
public:
  using TXOMClassOf::TXOMClassOf;
  TModelClass* FindEntry(const TXOMClass* Class) const;
  void ClearAll();
  void ResetClasses(bool ClearFirst);
  void SetClearing(bool Value);
};

class TModelRelation : public TXOMObject {
  TROVISK_CLASS(TModelRelation, TXOMObject)
public:
  void AssignObject(const TPersistent* Source) override;
  std::string GetDisplayText() const override { return RelationName; }

  TXOMRelation* RelationClass = nullptr;  // none of these is owned
  std::string RelationName;
  std::string FirstText;
  std::string SecondText;
  TXOMClass* SourceClass = nullptr;
  TXOMClass* TargetClass = nullptr;
  TXOMClass* Target2Class = nullptr;
  uint8_t RelationFlags = 0;  // 2 block deletion of linked objects, 4 cascade deletion of link items
};

class TModelRelations : public TXOMClassOf<TModelRelation> {
  TROVISK_CLASS(TModelRelations, TXOMClassOf<TModelRelation>)
public:
  using TXOMClassOf::TXOMClassOf;
  TModelRelation* FindRelation(const TXOMClass* Source, const TXOMClass* Target, const TXOMClass* Target2) const;
};

// A collection of link objects relating objects of up to three collections.
class TXOMRelation : public TXOMClass {
  TROVISK_CLASS(TXOMRelation, TXOMClass)
public:
  TXOMRelation(const TClassInfo& ItemClass, std::string Name, std::string FirstText_ = {},
               std::string SecondText_ = {}, TXOMModel* Owner = nullptr);
  ~TXOMRelation() override;

  virtual void Connect(TXOMClass* Source, TXOMClass* Target, TXOMClass* Target2, uint8_t Flags);
  virtual TXOMObject* FindRelated(TXOMObject* Source, TXOMObject* Target, TXOMObject* Target2);
  virtual void Unlink(TXOMObject* Source, TXOMObject* Target, TXOMObject* Target2);
  virtual bool IsRegistered() const { return Relation != nullptr; }
  void AddNotifier(const TXOMNotifyEvent& Callback) override;
  void RemoveNotifier(const TXOMNotifyEvent& Callback) override;

  TModelRelation* Relation = nullptr;
  std::string FirstText;
  std::string SecondText;
  uint8_t RelationFlags = 0;
};

class TXOMModel : public TOMModel {
  TROVISK_CLASS(TXOMModel, TOMModel)
public:
  explicit TXOMModel(TComponent* Owner = nullptr);
  ~TXOMModel() override;

  void AfterConstruction() override;
  void BeforeDestruction() override;

  virtual int32_t GetTag() const { return XTag; }
  virtual TModelClass* RegisterClass(TXOMClass* Class);
  virtual void UnregisterClass(TXOMClass* Class);
  virtual TModelRelation* AddRelation(TXOMRelation* Relation, TXOMClass* Source, TXOMClass* Target,
                                      TXOMClass* Target2);
  virtual void RemoveRelation(TXOMClass* Source, TXOMClass* Target, TXOMClass* Target2);
  virtual void DetachClassRelations(TXOMClass* Class);
  virtual void NotifyClasses(uint8_t Action, bool Synchronous);
  virtual void DefineProps() {}
  // The model as an indented XML document (XOMXml): Text joins its lines by
  // CR LF; Lines (nothing when none) receives them.
  virtual void GetXMLText(std::string& Text);
  virtual void ExportXML(TStrings* Lines);
  virtual void ClearClasses();
  // Empties every collection and runs the after-construction step of the
  // model again, so that a new document gets its default content.
  virtual void NewModel();
  virtual TXOMClass* FindClass(std::string_view Name) const;
  virtual void GetClassRelations(const TXOMClass* Class, TModelRelations* Dest, uint8_t Which);
  virtual void AddNotifierToAll(const TXOMNotifyEvent& Callback);
  virtual void RemoveNotifierFromAll(const TXOMNotifyEvent& Callback);
  virtual TOMProp* DefineProp(const std::string& Name, uint8_t DisplayKind);

  // Model files, optionally compressed as a whole with zlib. A save writes a
  // temporary file that replaces the former one only once complete, and
  // reports failures; a load retries with the opposite compression setting.
  using TOMModel::LoadFromFile;
  using TOMModel::LoadFromStream;
  using TOMModel::SaveToFile;
  using TOMModel::SaveToStream;
  virtual void SaveToFile(const std::string& FileName, bool Compressed);
  virtual void LoadFromFile(const std::string& FileName, bool Compressed);
  virtual void SaveToStream(TModelStream& Stream, bool Compressed);
  virtual void LoadFromStream(TModelStream& Stream, bool Compressed);

  TModelClasses* ModelClasses() const { return classes_.get(); }
  TModelRelations* ModelRelations() const { return relations_.get(); }

  bool Destroying = false;
  bool NotifyEnabled = true;
  int32_t XTag = -1;  // the model's own tag, read through GetTag
  int32_t ResultCode = 0;
  std::string ResultText;

private:
  TOwned<TModelClasses> classes_;
  TOwned<TModelRelations> relations_;
};

// ---- change notifications -----------------------------------------------------

// A registration of an observer, or a queued notification.
class TXOMNotifier : public TXOMObject {
  TROVISK_CLASS(TXOMNotifier, TXOMObject)
public:
  TXOMNotifyEvent Callback;
  TObject* Sender = nullptr;
  TPersistent* Obj = nullptr;
  TXOMClass* AClass = nullptr;
  TOMProp* Prop = nullptr;
  uint8_t Action = 0;
  TXOMNotifier* SourceNotifier = nullptr;
  // Set once the observer failed during queued delivery: it is called no more.
  std::shared_ptr<std::atomic<bool>> Dropped = std::make_shared<std::atomic<bool>>(false);
};

class TXOMNotifiers : public TXOMClassOf<TXOMNotifier> {
  TROVISK_CLASS(TXOMNotifiers, TXOMClassOf<TXOMNotifier>)
public:
  using TXOMClassOf::TXOMClassOf;
  void BeforeDestruction() override;

  // Frees the registration of Callback and purges its queued entries.
  void RemoveNotifier(const TXOMNotifyEvent& Callback) override;
  virtual TXOMNotifier* FindNotifier(const TXOMNotifyEvent& Callback) const;
  // The registration with this callback, added when there is none.
  void AddNotifier(const TXOMNotifyEvent& Callback) override { Register(Callback); }
  virtual TXOMNotifier* Register(const TXOMNotifyEvent& Callback);
  virtual bool ContainsEntry(const TXOMNotifier* Entry) const;
  virtual void Dispatch(TObject* Sender, TPersistent* Obj, TXOMClass* AClass, TOMProp* Prop, uint8_t Action,
                        bool Synchronous);

  uint8_t LastAction = 0;

private:
  void DropFailed();
};

// The thread that hands queued notifications to the main thread.
class TXOMNotifyThread {
public:
  TXOMNotifyThread();
  ~TXOMNotifyThread();
  TXOMNotifyThread(const TXOMNotifyThread&) = delete;
  TXOMNotifyThread& operator=(const TXOMNotifyThread&) = delete;

  void QueueEntries(TObject* Sender, TPersistent* Obj, TXOMNotifiers* Registrations, TOMProp* Prop, TXOMClass* AClass);
  void PurgeCallback(const TXOMNotifyEvent& Callback);
  void PurgeObject(const TPersistent* Obj);
  // Drops every queued entry about the collection or one of its items.
  void PurgeClass(const TXOMClass* AClass);
  // Runs in the main thread: delivers the queued entries.
  void Deliver();
  int QueuedCount() const;
  TXOMNotifiers* Queue() const { return queue_.get(); }
  void Wake();
  void Terminate();
  bool Terminated() const { return terminated_; }

private:
  void Execute();
  TOwned<TXOMNotifiers> queue_;
  std::mutex waitLock_;
  std::condition_variable wake_;
  bool pending_ = false;     // work may be waiting
  bool delivering_ = false;  // a Deliver call is posted to the main thread
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

// The notify thread (started on first use, stopped when the process ends).
TXOMNotifyThread& NotifyThread();

}  // namespace trovisk
