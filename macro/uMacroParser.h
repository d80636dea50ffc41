#pragma once
// Macro expansion: the three registries of macros, the scanner that finds
// registered names in a text, the replacement passes for an image item,
// removal of "<_delete>" blocks, and list-based replacement.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/TObject.h"
#include "foundation/Variant.h"

namespace trovisk {

// The handler of one macro: the value of the pass and the macro as written in
// the text (in the writer's letter case); returns the replacement text.
using TMacroValueMethod = std::function<std::string(const Variant& AValue, const std::string& AMacroCommand)>;

class TMacroValue {
public:
  const std::string& GetMacroName() const { return MacroName_; }
  void SetMacroName(const std::string& Value);
  TMacroValueMethod MacroHandler;
  std::string LogicalName;
  int32_t _SortValue = 0;

private:
  friend class TMacroValues;
  std::string MacroName_;
  class TMacroValues* Owner_ = nullptr;
};

struct TFoundMacro {
  std::string Name;  // as written in the text
  TMacroValue* Value;
};

class TMacroValues {
public:
  explicit TMacroValues(std::string name) : Name(std::move(name)) {}
  std::string Name;

  int Count() const { return static_cast<int>(items_.size()); }
  TMacroValue* GetItem(int Index) const;
  void SetItem(int Index, const TMacroValue& Item);
  TMacroValue* Add();
  void Clear();
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  TMacroValue* AddMacro(const std::string& MacroName, const std::string& LogicalName, int32_t SortValue,
                        TMacroValueMethod Handler);
  // Same length and equal without regard to case; the first such entry.
  TMacroValue* FindMacro(const std::string& MacroName) const;
  void ExpandMacros(const Variant& Value, const std::string& Text, std::string& Result,
                    const std::string& Prefix = {});

  // Longest registered name, so the scanner stops looking up a token that
  // has grown beyond every name.
  size_t LongestName() const;

private:
  friend class TMacroValue;
  void NameChanged() { indexDirty_ = true; }
  void Reindex() const;

  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TMacroValue>> items_;
  mutable std::unordered_map<std::string, TMacroValue*> index_;  // case-folded name -> first entry
  mutable size_t longest_ = 0;
  mutable bool indexDirty_ = true;
};

// The scanner: appends every registered name found in Text (with its entry)
// to Found; true when it added at least one.
bool FindMacroTokens(const std::string& Text, const TMacroValues& Values, std::vector<TFoundMacro>& Found,
                     const std::string& Prefix = {});

// True when Text holds a "%" anywhere, or "#system:" in any letter case.
bool ContainsMacros(const std::string& Text);

// Drops "<_delete>" ... "</_delete>" blocks (nested, any case; an unclosed one
// takes the rest). The remaining text followed by CR LF, or empty.
std::string RemoveDeleteBlocks(const std::string& Text);

// Replaces every occurrence of From in Text, without regard to case, by To.
std::string ReplaceTextIgnoreCase(const std::string& Text, const std::string& From, const std::string& To);

// What the expansion needs of an image item besides handing it to the
// handlers. The image model's item class implements it.
class IMacroImageItem {
public:
  // Forgets the cached photo date so the next read takes it from the metadata.
  virtual void ClearPhotoDate() = 0;
  virtual double GetPhotoDate() = 0;

protected:
  ~IMacroImageItem() = default;
};

class TMacroHandler : public TObject {
public:
  // Clears the registry; descendants call it first and then add their macros.
  virtual void RegisterMacros(TMacroValues& Values);
};

class TImageItemMacroHandler : public TMacroHandler {
public:
  void RegisterMacros(TMacroValues& Values) override;
  virtual void LoadTif(TObject* Item) {}
  virtual void LoadXMP(TObject* Item) {}

  std::string NumberText;
  TObject* CatalogContext = nullptr;
  TObject* Options = nullptr;
  bool XMPMacrosRegistered = false;
};

class TOptionsMacroHandler : public TMacroHandler {
public:
  void RegisterMacros(TMacroValues& Values) override;
};

class TDateTimeMacroHandler : public TMacroHandler {
public:
  void RegisterMacros(TMacroValues& Values) override;
  double LastValue = -1.0;
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

class TMacroParser : public TObject {
public:
  // Expands the image-item, options, photo-date and current-date macros of
  // Text for Item. Item travels to the handlers as an object reference.
  void ExpandImageItemMacros(TObject* Item, TObject* Options, std::string& Result, const std::string& NumberText,
                             const std::string& Text, TObject* CatalogContext = nullptr);
  void ReplaceMacroList(const std::string& Text, const std::vector<std::string>& Names, std::string& Result,
                        const std::vector<std::string>& Values);
};

// The registries and their handlers, alive between InitMacroRegistries and
// DoneMacroRegistries.
extern TMacroValues* ImageItemMacros;
extern TMacroValues* OptionsMacros;
extern TMacroValues* DateTimeMacros;
extern TImageItemMacroHandler* ImageItemMacroHandler;
extern TOptionsMacroHandler* OptionsMacroHandler;
extern TDateTimeMacroHandler* DateTimeMacroHandler;
// Placeholder for a value that is asked for and stays empty.
extern std::string EmptyDataValue;

void InitMacroRegistries();
void DoneMacroRegistries();

}  // namespace trovisk
