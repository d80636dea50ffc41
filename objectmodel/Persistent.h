#pragma once
// The reflection layer of persistent classes: every class that is saved,
// copied, validated or edited generically declares its published properties
// once, in one table, and this layer answers by name (type kind, stored flag,
// default, enumeration names, the class of object properties, reading and
// writing as a Variant).
//
// Declaring a class:
//
//   // header
//   class TFoo : public TXOMObject {
//     TROVISK_CLASS(TFoo, TXOMObject)
//   public:
//     int Width = 0;
//     TFooKind Kind = fkPlain;          // enumeration named by TROVISK_ENUM
//     void SetCaption(const std::string& v);
//   private:
//     std::string Caption_;
//   };
//
//   // source: own properties only, in declaration order; the base class's
//   // come first by themselves.
//   TROVISK_PUBLISHED(TFoo,
//     Published("Width", &TFoo::Width),
//     Published("Kind", &TFoo::Kind),
//     Published("Caption", &TFoo::Caption_, &TFoo::SetCaption))
//
// The order and the names in the table decide the bytes of model files.
// Objects are made with Create<T>(...) or Make<T>(...) so that the
// after-construction step runs on the complete object, and freed with Free()
// (or by TOwned), which runs the before-destruction step first.

#include <any>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/TObject.h"
#include "foundation/Variant.h"

namespace trovisk {

class TPersistent;
class TClassInfo;
class TFiler;

// Inside a class: its metaclass and `inherited`.
#define TROVISK_CLASS(Class, ...)                                                     \
public:                                                                               \
  using inherited = __VA_ARGS__;                                                      \
  static const ::trovisk::TClassInfo& ClassInfo();                                    \
  const ::trovisk::TClassInfo* ClassType() const override { return &ClassInfo(); }

// In the class's source: its own published properties, in declaration order.
#define TROVISK_PUBLISHED(Class, ...)                                                           \
  const ::trovisk::TClassInfo& Class::ClassInfo() {                                             \
    static const ::trovisk::TClassInfo info(#Class, &Class::inherited::ClassInfo(),             \
                                            ::trovisk::ClassFactory<Class>(),                   \
                                            std::vector<::trovisk::TPropInfo>{__VA_ARGS__});    \
    return info;                                                                                \
  }                                                                                             \
  static const ::trovisk::TClassRegistration trovisk_class_registration_##Class(&Class::ClassInfo);


// Type kind codes of published properties.
enum TTypeKind : uint8_t {
  tkUnknown = 0,
  tkInteger = 1,
  tkChar = 2,
  tkEnumeration = 3,
  tkFloat = 4,
  tkString = 5,
  tkSet = 6,
  tkClass = 7,
  tkMethod = 8,
  tkWChar = 9,
  tkLString = 10,
  tkWString = 11,
  tkVariant = 12,
  tkArray = 13,
  tkRecord = 14,
  tkInterface = 15,
  tkInt64 = 16,
  tkDynArray = 17,
};

// The class library's errors.
class EPropertyError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Names of an enumeration's values, lowest ordinal first. Specialised once per
// enumeration type by TROVISK_ENUM.
template <class E>
struct TEnumInfo;

#define TROVISK_ENUM(E, ...)                                               \
  template <>                                                              \
  struct TEnumInfo<E> {                                                    \
    static const std::vector<std::string>& Names() {                       \
      static const std::vector<std::string> names{__VA_ARGS__};            \
      return names;                                                        \
    }                                                                      \
  };

template <class E, class = void>
struct HasEnumInfo : std::false_type {};
template <class E>
struct HasEnumInfo<E, std::void_t<decltype(TEnumInfo<E>::Names())>> : std::true_type {};

// A set of up to 32 enumeration values.
template <class E>
class TSet {
public:
  constexpr TSet() = default;
  TSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  static TSet FromBits(uint32_t bits) { TSet s; s.bits_ = bits; return s; }
  uint32_t Bits() const { return bits_; }
  bool Has(E e) const { return Ord(e) < 32 && (bits_ >> Ord(e)) & 1u; }
  void Include(E e) { if (Ord(e) < 32) bits_ |= 1u << Ord(e); }
  void Exclude(E e) { if (Ord(e) < 32) bits_ &= ~(1u << Ord(e)); }
  bool Empty() const { return bits_ == 0; }
  friend bool operator==(TSet a, TSet b) { return a.bits_ == b.bits_; }

private:
  static unsigned Ord(E e) { return static_cast<unsigned>(e); }
  uint32_t bits_ = 0;
};

// A method without parameters bound to an object, found and called by name.
struct TPublishedMethod {
  std::function<void()> Code;
  TObject* Data = nullptr;
  std::string Name;
  explicit operator bool() const { return static_cast<bool>(Code); }
};

// Names of integer values (colours and the like) that model files write as
// identifiers.
struct TIdentEntry {
  int64_t Value;
  const char* Name;
};
using TIdentTable = std::vector<TIdentEntry>;

// One published property.
struct TPropInfo {
  std::string Name;
  uint8_t Kind = tkUnknown;
  std::function<Variant(const TPersistent&)> Get;
  std::function<void(TPersistent&, const Variant&)> Set;  // empty: read-only
  std::function<bool(const TPersistent&)> StoredFn;       // empty: Stored decides
  bool Stored = true;
  std::optional<int64_t> Default;                // declared default of ordinals
  const std::vector<std::string>* EnumNames = nullptr;  // ordinal order; for sets the element names
  bool IsBooleanType = false;
  bool IsDate = false;       // reads as a date-time Variant
  bool OwnedObject = false;  // an owned sub-object: writing copies into it
  const TClassInfo& (*PropClassFn)() = nullptr;  // class of an object property
  const TIdentTable* Idents = nullptr;
  std::function<TPublishedMethod(const TPersistent&)> GetMethod;
  std::function<void(TPersistent&, const TPublishedMethod&)> SetMethod;

  bool HasSetter() const { return Kind == tkMethod ? static_cast<bool>(SetMethod) : static_cast<bool>(Set); }
  bool IsStored(const TPersistent& instance) const { return StoredFn ? StoredFn(instance) : Stored; }
  const TClassInfo* PropClass() const { return PropClassFn ? &PropClassFn() : nullptr; }
  // The object held by an object property (none for other kinds).
  TPersistent* GetObject(const TPersistent& instance) const;

  // Modifiers used in the tables.
  TPropInfo NotStored() && { Stored = false; return std::move(*this); }
  TPropInfo StoredIf(std::function<bool(const TPersistent&)> fn) && { StoredFn = std::move(fn); return std::move(*this); }
  TPropInfo ReadOnly() && { Set = nullptr; SetMethod = nullptr; return std::move(*this); }
  TPropInfo WithDefault(int64_t v) && { Default = v; return std::move(*this); }
  TPropInfo AsDate() && {
    IsDate = true;
    auto g = std::move(Get);
    Get = [g](const TPersistent& o) { return Variant::FromDate(g(o).AsDouble()); };
    return std::move(*this);
  }
  TPropInfo WithIdents(const TIdentTable& t) && { Idents = &t; return std::move(*this); }
};

// The metaclass: name, parent, factory and published properties of a class.
class TClassInfo {
public:
  TClassInfo(const char* name, const TClassInfo* parent, std::function<TPersistent*()> factory,
             std::vector<TPropInfo> ownProps);
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  const std::string& ClassName() const { return name_; }
  const TClassInfo* ClassParent() const { return parent_; }
  // True when this class is other or descends from it.
  bool InheritsFrom(const TClassInfo* other) const;
  bool InheritsFrom(const TClassInfo& other) const { return InheritsFrom(&other); }
  // Published properties, the base classes' first; a property a descendant
  // declares again keeps its first place.
  const std::vector<const TPropInfo*>& Properties() const { return all_; }
  const TPropInfo* FindProperty(std::string_view name) const;  // case-insensitive
  bool CanCreate() const { return static_cast<bool>(factory_); }
  // A new instance after its after-construction step; none when the class
  // cannot be created without arguments.
  TPersistent* CreateInstance() const;
  // A new instance before its after-construction step (the caller inserts it
  // somewhere first, then runs it).
  TPersistent* NewInstance() const { return factory_ ? factory_() : nullptr; }

private:
  std::string name_;
  const TClassInfo* parent_;
  std::function<TPersistent*()> factory_;
  std::vector<TPropInfo> own_;
  std::vector<const TPropInfo*> all_;
};

// Process-wide register of class names (filled as classes are declared).
void RegisterClassInfo(const TClassInfo* info);
const TClassInfo* FindClassInfo(std::string_view name);  // case-insensitive, none when unknown

struct TClassRegistration {
  explicit TClassRegistration(const TClassInfo& (*fn)()) { RegisterClassInfo(&fn()); }
};

class TReader;
class TWriter;

// What an object is given to stream properties of its own (binary data and
// the like) besides its published ones.
class TFiler {
public:
  virtual ~TFiler() = default;
  virtual void DefineProperty(const std::string& Name, const std::function<void(TReader&)>& ReadData,
                              const std::function<void(TWriter&)>& WriteData, bool HasData) = 0;
  virtual void DefineBinaryProperty(const std::string& Name, const std::function<void(const std::string&)>& ReadData,
                                    const std::function<std::string()>& WriteData, bool HasData) = 0;
};

// Root of the persistent classes.
class TPersistent : public TObject {
public:
  static const TClassInfo& ClassInfo();
  virtual const TClassInfo* ClassType() const { return &ClassInfo(); }
  const std::string& ClassName() const { return ClassType()->ClassName(); }
  bool InheritsFrom(const TClassInfo& c) const { return ClassType()->InheritsFrom(&c); }

  // Copies Source into this object; the default refuses with
  // "Cannot assign a <source> to a <this>".
  virtual void Assign(const TPersistent& Source);

  // Properties the object streams itself (binary data and the like).
  virtual void DefineProperties(TFiler& Filer) {}

  // Run by Create/Make on the complete object, and by Free before deletion.
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}
  // BeforeDestruction, then delete. When BeforeDestruction raises, the object
  // stays as it was and the error passes on.
  void Free();
};

struct TFreeDeleter {
  void operator()(TPersistent* p) const { if (p) p->Free(); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFreeDeleter>;

// new T(args...), then its after-construction step.
template <class T, class... A>
T* Create(A&&... args) {
  T* p = new T(std::forward<A>(args)...);
  try {
    p->AfterConstruction();
  } catch (...) {
    delete p;
    throw;
  }
  return p;
}
template <class T, class... A>
TOwned<T> Make(A&&... args) {
  return TOwned<T>(Create<T>(std::forward<A>(args)...));
}

// Reads and writes a published property by name; unknown names raise
// EPropertyError "Property <name> does not exist". Enumerations and sets
// travel as their names, objects as object references.
const TPropInfo& GetPropInfo(const TPersistent& instance, std::string_view name);
Variant GetPropValue(const TPersistent& instance, std::string_view name);
void SetPropValue(TPersistent& instance, std::string_view name, const Variant& value);
bool IsPublishedProp(const TPersistent& instance, std::string_view name);

// Text lists.
class TStrings : public TPersistent {
  TROVISK_CLASS(TStrings, TPersistent)
public:
  std::vector<std::string> Lines;

  int Count() const { return static_cast<int>(Lines.size()); }
  virtual int Add(const std::string& s);
  void Clear() { Lines.clear(); }
  int IndexOf(std::string_view s) const;  // case-insensitive
  // Lines joined by line breaks; setting splits at CR LF, LF or CR.
  std::string GetText() const;
  void SetText(std::string_view text);
  // The comma-text rule: items separated by ","; an item holding a character
  // of code 0 to 32, a double quote or a comma is double-quoted with inner
  // quotes doubled; a single empty item gives "".
  std::string GetCommaText() const;
  void SetCommaText(std::string_view text);
  void Assign(const TPersistent& Source) override;
  // Streams the lines as "Strings" when there is at least one.
  void DefineProperties(TFiler& Filer) override;
};

// Case-insensitive comparison of ASCII letters.
bool SameText(std::string_view a, std::string_view b);
std::string UpperCase(std::string_view s);

// ---- building property tables ------------------------------------------

namespace detail {

template <class T>
struct IsOwnedPtr : std::false_type {};
template <class T, class D>
struct IsOwnedPtr<std::unique_ptr<T, D>> : std::true_type { using Elem = T; };

template <class T>
struct IsSet : std::false_type {};
template <class E>
struct IsSet<TSet<E>> : std::true_type { using Elem = E; };

template <class M>
struct MemberTraits;
template <class T, class C>
struct MemberTraits<T C::*> {
  using Class = C;
  using Value = std::remove_cv_t<T>;
  static const Value& Read(const C& c, T C::*m) { return c.*m; }
};

template <class F>
struct GetterTraits;
template <class R, class C>
struct GetterTraits<R (C::*)() const> {
  using Class = C;
  using Value = std::remove_cv_t<std::remove_reference_t<R>>;
};

template <class S>
struct SetterTraits;
template <class C, class A>
struct SetterTraits<void (C::*)(A)> {
  using Class = C;
  using Arg = std::remove_cv_t<std::remove_reference_t<A>>;
};

const std::vector<std::string>& BooleanNames();  // "False", "True"
int EnumOrdinalFromVariant(const std::vector<std::string>& names, const Variant& v);
std::string EnumNameOf(const std::vector<std::string>& names, int ordinal);
uint32_t SetBitsFromVariant(const std::vector<std::string>& names, const Variant& v);
std::string SetTextOf(const std::vector<std::string>& names, uint32_t bits);
[[noreturn]] void InvalidPropertyValue();

template <class T>
constexpr uint8_t KindOf() {
  if constexpr (std::is_same_v<T, bool>) return tkEnumeration;
  else if constexpr (std::is_enum_v<T>) return tkEnumeration;
  else if constexpr (IsSet<T>::value) return tkSet;
  else if constexpr (std::is_same_v<T, char>) return tkChar;
  else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t> || std::is_same_v<T, uint32_t>)
    return tkInt64;
  else if constexpr (std::is_integral_v<T>) return tkInteger;
  else if constexpr (std::is_floating_point_v<T>) return tkFloat;
  else if constexpr (std::is_same_v<T, std::string>) return tkLString;
  else if constexpr (std::is_same_v<T, Variant>) return tkVariant;
  else if constexpr (std::is_same_v<T, TPublishedMethod>) return tkMethod;
  else if constexpr (IsOwnedPtr<T>::value) return tkClass;
  else if constexpr (std::is_pointer_v<T>) return tkClass;
  else return tkUnknown;
}

template <class T>
Variant ToVariant(const T& v) {
  if constexpr (std::is_same_v<T, bool>) return Variant(v);
  else if constexpr (std::is_enum_v<T>) return Variant(EnumNameOf(TEnumInfo<T>::Names(), static_cast<int>(v)));
  else if constexpr (IsSet<T>::value) return Variant(SetTextOf(TEnumInfo<typename IsSet<T>::Elem>::Names(), v.Bits()));
  else if constexpr (std::is_same_v<T, char>) return Variant(std::string(1, v));
  else if constexpr (std::is_same_v<T, int64_t>) return Variant(v);
  else if constexpr (std::is_same_v<T, uint64_t>) return Variant(static_cast<int64_t>(v));
  else if constexpr (std::is_same_v<T, uint32_t>) return Variant(static_cast<int64_t>(v));
  else if constexpr (std::is_integral_v<T>) return Variant(static_cast<int32_t>(v));
  else if constexpr (std::is_floating_point_v<T>) return Variant(static_cast<double>(v));
  else if constexpr (std::is_same_v<T, std::string>) return Variant(v);
  else if constexpr (std::is_same_v<T, Variant>) return v;
  else if constexpr (IsOwnedPtr<T>::value) return Variant(static_cast<TObject*>(v.get()));
  else if constexpr (std::is_pointer_v<T>) return Variant(static_cast<TObject*>(const_cast<std::remove_const_t<std::remove_pointer_t<T>>*>(v)));
  else static_assert(sizeof(T) == 0, "type cannot be published");
}

template <class T>
T FromVariant(const Variant& v) {
  if constexpr (std::is_same_v<T, bool>) {
    if (v.IsString()) return EnumOrdinalFromVariant(BooleanNames(), v) != 0;
    return v.AsBoolean();
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(EnumOrdinalFromVariant(TEnumInfo<T>::Names(), v));
  } else if constexpr (IsSet<T>::value) {
    return T::FromBits(SetBitsFromVariant(TEnumInfo<typename IsSet<T>::Elem>::Names(), v));
  } else if constexpr (std::is_same_v<T, char>) {
    std::string s = v.AsString();
    return s.empty() ? '\0' : s[0];
  } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t> || std::is_same_v<T, uint32_t>) {
    return static_cast<T>(v.AsInt64());
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(v.AsInteger());
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v.AsDouble());
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v.AsString();
  } else if constexpr (std::is_same_v<T, Variant>) {
    return v;
  } else if constexpr (std::is_pointer_v<T>) {
    using P = std::remove_pointer_t<T>;
    if (v.IsEmptyOrNull()) return nullptr;
    TObject* o = v.AsObject();
    if (!o) return nullptr;
    auto* p = dynamic_cast<P*>(o);
    if (!p) InvalidPropertyValue();
    return p;
  } else {
    static_assert(sizeof(T) == 0, "type cannot be published");
  }
}

template <class T>
void DescribeType(TPropInfo& p) {
  p.Kind = KindOf<T>();
  static_assert(KindOf<T>() != tkUnknown, "type cannot be published");
  if constexpr (std::is_same_v<T, bool>) {
    p.EnumNames = &BooleanNames();
    p.IsBooleanType = true;
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(HasEnumInfo<T>::value, "name the enumeration's values with TROVISK_ENUM");
    p.EnumNames = &TEnumInfo<T>::Names();
  } else if constexpr (IsSet<T>::value) {
    p.EnumNames = &TEnumInfo<typename IsSet<T>::Elem>::Names();
  } else if constexpr (IsOwnedPtr<T>::value) {
    using E = typename IsOwnedPtr<T>::Elem;
    p.PropClassFn = &E::ClassInfo;
    p.OwnedObject = true;
  } else if constexpr (std::is_pointer_v<T>) {
    using E = std::remove_cv_t<std::remove_pointer_t<T>>;
    p.PropClassFn = &E::ClassInfo;
  }
}

// Writing an owned sub-object copies the given object into it.
void AssignOwned(TPersistent* own, const Variant& v);

template <class C, class T>
void FieldSetter(TPropInfo& p, T C::*m) {
  if constexpr (IsOwnedPtr<T>::value) {
    p.Set = [m](TPersistent& o, const Variant& v) { AssignOwned(static_cast<C&>(o).*m ? (static_cast<C&>(o).*m).get() : nullptr, v); };
  } else if constexpr (std::is_same_v<T, TPublishedMethod>) {
    p.SetMethod = [m](TPersistent& o, const TPublishedMethod& v) { static_cast<C&>(o).*m = v; };
  } else {
    p.Set = [m](TPersistent& o, const Variant& v) { static_cast<C&>(o).*m = FromVariant<T>(v); };
  }
}

template <class T, class G>
void MakeGetter(TPropInfo& p, G getter) {
  if constexpr (std::is_member_object_pointer_v<G>) {
    using C = typename MemberTraits<G>::Class;
    if constexpr (std::is_same_v<T, TPublishedMethod>)
      p.GetMethod = [getter](const TPersistent& o) { return static_cast<const C&>(o).*getter; };
    else
      p.Get = [getter](const TPersistent& o) { return ToVariant<T>(static_cast<const C&>(o).*getter); };
  } else {
    using C = typename GetterTraits<G>::Class;
    if constexpr (std::is_same_v<T, TPublishedMethod>)
      p.GetMethod = [getter](const TPersistent& o) { return (static_cast<const C&>(o).*getter)(); };
    else
      p.Get = [getter](const TPersistent& o) { return ToVariant<T>((static_cast<const C&>(o).*getter)()); };
  }
}

template <class G, bool = std::is_member_object_pointer_v<G>>
struct ValueOfT { using type = typename MemberTraits<G>::Value; };
template <class G>
struct ValueOfT<G, false> { using type = typename GetterTraits<G>::Value; };
template <class G>
using ValueOf = typename ValueOfT<G>::type;

}  // namespace detail

// A published property read from a field or a const getter, written to the
// same field (fields) or not at all (getters).
template <class G>
TPropInfo Published(std::string name, G getter) {
  using T = detail::ValueOf<G>;
  TPropInfo p;
  p.Name = std::move(name);
  detail::DescribeType<T>(p);
  detail::MakeGetter<T>(p, getter);
  if constexpr (std::is_member_object_pointer_v<G>) {
    using C = typename detail::MemberTraits<G>::Class;
    detail::FieldSetter<C, T>(p, getter);
  }
  return p;
}

// A published property with a setter method.
template <class G, class S>
TPropInfo Published(std::string name, G getter, S setter) {
  using T = detail::ValueOf<G>;
  TPropInfo p;
  p.Name = std::move(name);
  detail::DescribeType<T>(p);
  detail::MakeGetter<T>(p, getter);
  using SC = typename detail::SetterTraits<S>::Class;
  using A = typename detail::SetterTraits<S>::Arg;
  if constexpr (std::is_same_v<T, TPublishedMethod>)
    p.SetMethod = [setter](TPersistent& o, const TPublishedMethod& v) { (static_cast<SC&>(o).*setter)(v); };
  else
    p.Set = [setter](TPersistent& o, const Variant& v) { (static_cast<SC&>(o).*setter)(detail::FromVariant<A>(v)); };
  return p;
}

template <class C>
std::function<TPersistent*()> ClassFactory() {
  if constexpr (std::is_default_constructible_v<C> && !std::is_abstract_v<C>)
    return [] { return static_cast<TPersistent*>(new C()); };
  else
    return nullptr;
}

}  // namespace trovisk
