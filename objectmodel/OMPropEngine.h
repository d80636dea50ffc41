#pragma once
// The process-wide registry of property metadata: one entry per published
// property of each persistent class (type kind, caption, display kind,
// limits, flags, option names and value/text substitutions), and the
// conversions, validation and summary texts that work from the entries.

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "objectmodel/OM.h"

namespace trovisk {

// How a property is shown (the numbers are what DefineProp is given).
enum TPropDisplayKind : uint8_t {
  dkNone = 0,
  dkText = 2,
  dkInteger = 3,
  dkBooleanText = 4,
  dkFloat = 5,
  dkDate = 6,
  dkDateTime = 7,
  dkTime = 8,
  dkDuration = 9,
  dkSet = 10,
  dkObject = 11,
  dkChar = 12,
  dkRecord = 13,
  dkArray = 14,
  dkEnumeration = 15,
  dkMethod = 16,
  dkVariant = 18,
  dkInterface = 19,
  dkStringList = 20,
  dkBoolean = 21,
  dkSubObject = 23,
  dkCollection = 26,
};

// A set of display kinds 0 to 31.
class TPropDisplayKinds {
public:
  constexpr TPropDisplayKinds() = default;
  TPropDisplayKinds(std::initializer_list<int> kinds) {
    for (int k : kinds) Include(k);
  }
  static TPropDisplayKinds All() { TPropDisplayKinds s; s.bits_ = 0xFFFFFFFFu; return s; }
  void Include(int k) { if (k >= 0 && k < 32) bits_ |= 1u << k; }
  bool Has(int k) const { return k >= 0 && k < 32 && ((bits_ >> k) & 1u); }

private:
  uint32_t bits_ = 0;
};

class TSubstitute : public TOMObject {
  TROVISK_CLASS(TSubstitute, TOMObject)
public:
  void AssignObject(const TPersistent* Source) override;
  Variant Value = Variant::Null();
  Variant Text = Variant::Null();
};

class TSubstitutes : public TOMClass {
  TROVISK_CLASS(TSubstitutes, TOMClass)
public:
  TSubstitutes() : TOMClass(TSubstitute::ClassInfo(), "Substitutes") {}
  TSubstitute* GetItem(int Index) const override { return static_cast<TSubstitute*>(TOMClass::GetItem(Index)); }
  TSubstitute* Add() override { return static_cast<TSubstitute*>(TOMClass::Add()); }
  TSubstitute* FindByValue(const Variant& Value) const;
  TSubstitute* FindByText(const Variant& Text) const;
  // Follows the substitutes at most five steps.
  Variant ValueToText(const Variant& Value) const;
  Variant TextToValue(const Variant& Text) const;
};

class TOptionList : public TStrings {
  TROVISK_CLASS(TOptionList, TStrings)
public:
  // Adds S unless the list holds it (case-insensitive); -1 when it does.
  int Add(const std::string& S) override;
  bool GetOptionFlag() const { return OptionFlag_; }
  void SetOptionFlag(bool Value) { OptionFlag_ = Value; }

private:
  bool OptionFlag_ = true;
};

class TOMProps;

class TOMProp : public TOMObject {
  TROVISK_CLASS(TOMProp, TOMObject)
public:
  TOMProp();

  virtual void SetTypeKind(uint8_t Kind);
  virtual void SetReadOnly(bool Value) { ReadOnly = NoSetter ? true : Value; }
  virtual void SetOptionFlag(bool Value) { Options->SetOptionFlag(Value); }
  virtual TOMProp* GetBaseProp() const;
  virtual uint8_t GetTypeKind() const { return TypeKind >= 1 && TypeKind <= 17 ? TypeKind : 0; }
  virtual bool GetOptionFlag() const { return Options->GetOptionFlag(); }
  virtual bool IsBaseProp() const;
  // Checks the value on Instance; Msg holds the message of the last failing check.
  virtual bool Validate(const TPersistent* Instance, std::string& Msg) const;
  virtual TPublishedMethod GetMethodValue(const TPersistent* Instance) const;
  virtual void SetMethodValue(TPersistent* Instance, const TPublishedMethod& Method) const;
  virtual void ApplyDefault(TPersistent* Instance);
  virtual bool ValidateText(const TPersistent* Instance, std::string& Msg) const;
  void AssignObject(const TPersistent* Source) override;

  void AddOption(const std::string& Name);
  void AddSubstitute(const Variant& Value, const Variant& Text);
  void AssignMetadata(const TOMProp* Source);

  // Values.
  using TOMObject::GetText;
  Variant GetDisplayValue(const TPersistent* Instance) const;
  Variant ToDisplayValue(const Variant& Value) const;
  std::string GetText(const TPersistent* Instance) const;
  std::string GetSubstitutedText(const TPersistent* Instance) const;
  void SetValue(TObject* Sender, TPersistent* Instance, const Variant& Value);
  Variant DefaultForEmpty(const Variant& Value) const;
  bool IsBoolean() const;
  bool IsNumeric() const { return TypeKind == tkInteger || TypeKind == tkFloat || TypeKind == tkInt64; }
  bool IsString() const {
    return TypeKind == tkChar || TypeKind == tkString || TypeKind == tkWChar || TypeKind == tkLString ||
           TypeKind == tkWString;
  }
  bool HasRange() const;

  const TClassInfo* OwnerClass = nullptr;
  std::string PropName;
  uint8_t TypeKind = 0;
  bool NoSetter = false;
  std::vector<std::string> EnumNames;
  uint8_t DeclaredKind = 0;
  std::string Caption;
  bool Stored = true;
  Variant DefaultValue = Variant::Null();
  double MaxLength = 0;
  double MinLength = 0;
  bool Visible = true;
  bool InSummary = false;
  uint8_t DisplayKind = 0;
  bool ReadOnly = false;
  TOwned<TSubstitutes> Substitutes;
  TOwned<TOptionList> Options;
  std::string Group = "Main";
  bool Required = false;
  Variant MinValue = Variant(int32_t{0});
  Variant MaxValue = Variant(int32_t{-1});
  const TClassInfo* PropClass = nullptr;
};

class TOMProps : public TOMClass {
  TROVISK_CLASS(TOMProps, TOMClass)
public:
  explicit TOMProps(std::string Name = {}) : TOMClass(TOMProp::ClassInfo(), std::move(Name)) {}

  TOMProp* GetItem(int Index) const override;
  TOMProp* Add() override;
  int CountOfClass(const TClassInfo* Class) const;
  TOMProp* GetPropOfClass(const TClassInfo* Class, int Index) const;
  // Registers the published properties of Instance's class once; true when
  // it did so now.
  bool RegisterClassProps(const TPersistent* Instance, bool StoredOnly);
  TOMProp* FindProp(const TClassInfo* Class, std::string_view Name) const;
  bool IsClassRegistered(const TClassInfo* Class) const;
  // All entries of Class in collection order.
  std::vector<TOMProp*> PropsOfClass(const TClassInfo* Class) const;
  int SafeCount() const;
  // Removes every entry; RegisteredClasses stays.
  void ClearEntries();

  std::vector<const TClassInfo*> RegisteredClasses;

  // Guards the entry list and RegisteredClasses: lookups share it, appends
  // take it alone.
  mutable std::shared_mutex ListLock;

private:
  TOMProp* AddUnlocked();
};

class TPropEngine {
public:
  virtual ~TPropEngine() = default;
  // Registers Instance's class and copies into Dest its entries whose
  // declared kind is in Kinds, in registry order.
  virtual void CollectProps(const TPersistent* Instance, TOMProps* Dest, bool StoredOnly, TPropDisplayKinds Kinds);
  virtual TOMProp* FindPropOf(const TPersistent* Instance, std::string_view Name);
  virtual TOMProp* DefineProp(const TPersistent* Instance, const std::string& Name, uint8_t Kind);
  virtual TOMProp* FindProp(const TClassInfo* Class, std::string_view Name);
  virtual int GetPropCount(const TClassInfo* Class);
  virtual std::string GetObjectSummary(const TClassInfo* Class, const TPersistent* Instance, const std::string& Default);
};

// Process-wide objects (made on first use, kept until the process ends).
TOMProps* OMProperties();
TOMProps* OMBaseProperties();
TPropEngine* PropEngine();
// Serialises registration and the definition of entries.
std::recursive_mutex& PropEngineLock();

// Duration texts.
struct TDurationParts {
  uint16_t Days = 0, Hours = 0, Minutes = 0, Seconds = 0, Milliseconds = 0;
};
TDurationParts DecodeDuration(double Duration);
// Units: 1 years, 2 months, 4 days, 8 hours, 16 minutes, 32 seconds, 64 milliseconds.
std::string FormatDuration(uint8_t Units, bool NonZeroOnly, bool Short, double Duration);

// Variant ordering used by range checks: -1, 0 or 1; raises EVariantError
// when the two values cannot be compared.
int CompareVariants(const Variant& A, const Variant& B);

}  // namespace trovisk
