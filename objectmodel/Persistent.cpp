/*
 * Supplies the run-time class model on which property access by name rests. Each TClassInfo merges
 * its parent's property list with its own, and a register finds class infos by name. Reading or
 * writing a property goes from the instance to its class, to the property record found by name,
 * and on to the getter or setter held there. The detail helpers turn Variants into ordinals, set
 * bits or the content of owned objects. TStrings, a list of lines with plain, comma-separated and
 * stream forms, is built on the same base.
 */
#include "objectmodel/Persistent.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "objectmodel/ModelFile.h"

namespace trovisk {

// Bytes other than a to z must be equal as they stand, so accented letters in different case do
// not match.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // ASCII letters only, folded inline: property look-ups call this for every
  // record of a model stream.
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  // toupper is undefined for a negative char, hence the cast to unsigned.
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// ---- metaclasses ---------------------------------------------------------

TClassInfo::TClassInfo(const char* name, const TClassInfo* parent, std::function<TPersistent*()> factory,
                       std::vector<TPropInfo> ownProps)
    : name_(name), parent_(parent), factory_(std::move(factory)), own_(std::move(ownProps)) {
  // The list points into own_ of this class and its ancestors, so those vectors must not be
  // resized once built, and the parent must be complete first. With parent A, B and own B, C the
  // result is A, own B, C.
  if (parent_) all_ = parent_->all_;
  for (const TPropInfo& p : own_) {
    auto same = std::find_if(all_.begin(), all_.end(), [&](const TPropInfo* q) { return SameText(q->Name, p.Name); });
    if (same != all_.end())
      *same = &p;  // redeclared: new accessors, first place
    else
      all_.push_back(&p);
  }
}

// A class counts as inheriting from itself; a null argument gives false.
bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    if (c == other) return true;
  return false;
}

const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
  // Model streams look up every record by name: lengths first.
  for (const TPropInfo* p : all_)
    if (p->Name.size() == name.size() && SameText(p->Name, name)) return p;
  return nullptr;
}

// Returns null for a class without a factory, such as TPersistent. AfterConstruction runs once the
// object is fully built; if it raises, the object is deleted here, since the caller never receives
// it. Otherwise the caller takes it over.
TPersistent* TClassInfo::CreateInstance() const {
  if (!factory_) return nullptr;
  TPersistent* p = factory_();
  try {
    p->AfterConstruction();
  } catch (...) {
    delete p;
    throw;
  }
  return p;
}

namespace {

struct ClassRegister {
  std::shared_mutex lock;
  std::map<std::string, const TClassInfo*> byName;  // upper-case names
};

// Made on first use, because registrations run during static initialisation, whose order across
// source files is not fixed.
ClassRegister& Classes() {
  static ClassRegister r;
  return r;
}

}  // namespace

void RegisterClassInfo(const TClassInfo* info) {
  auto& r = Classes();
  std::unique_lock lock(r.lock);
  // emplace keeps the first class when a name is registered twice.
  r.byName.emplace(UpperCase(info->ClassName()), info);
}

const TClassInfo* FindClassInfo(std::string_view name) {
  auto& r = Classes();
  std::shared_lock lock(r.lock);
  auto it = r.byName.find(UpperCase(name));
  return it == r.byName.end() ? nullptr : it->second;
}

// ---- TPersistent ----------------------------------------------------------

const TClassInfo& TPersistent::ClassInfo() {
  static const TClassInfo info("TPersistent", nullptr, nullptr, {});
  return info;
}
static const TClassRegistration trovisk_class_registration_TPersistent(&TPersistent::ClassInfo);

// The end of the Assign chain: a class handles the sources it knows and passes the rest here to
// raise, as TStrings::Assign does.
void TPersistent::Assign(const TPersistent& Source) {
  throw EConvertError("Cannot assign a " + Source.ClassName() + " to a " + ClassName());
}

// BeforeDestruction runs while the object is still whole; a plain delete would skip it.
void TPersistent::Free() {
  BeforeDestruction();
  delete this;
}

TPersistent* TPropInfo::GetObject(const TPersistent& instance) const {
  if (Kind != tkClass || !Get) return nullptr;
  return dynamic_cast<TPersistent*>(Get(instance).AsObject());
}

// Raises for an unknown name, so the reference is always to a real record; IsPublishedProp asks
// without raising.
const TPropInfo& GetPropInfo(const TPersistent& instance, std::string_view name) {
  const TPropInfo* p = instance.ClassType()->FindProperty(name);
  if (!p) throw EPropertyError("Property " + std::string(name) + " does not exist");
  return *p;
}

bool IsPublishedProp(const TPersistent& instance, std::string_view name) {
  return instance.ClassType()->FindProperty(name) != nullptr;
}

Variant GetPropValue(const TPersistent& instance, std::string_view name) {
  const TPropInfo& p = GetPropInfo(instance, name);
  if (!p.Get) throw EPropertyError("Property " + std::string(name) + " does not exist");
  return p.Get(instance);
}

void SetPropValue(TPersistent& instance, std::string_view name, const Variant& value) {
  const TPropInfo& p = GetPropInfo(instance, name);
  if (!p.Set) throw EPropertyError("Property " + std::string(name) + " is read-only");
  p.Set(instance, value);
}

namespace detail {

const std::vector<std::string>& BooleanNames() {
  static const std::vector<std::string> names{"False", "True"};
  return names;
}

[[noreturn]] void InvalidPropertyValue() { throw EPropertyError("Invalid property value"); }

static std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return std::string(s.substr(a, b - a));
}

// Names are tried before digits, so a name made of digits wins over an ordinal. With names Left
// and Right, " right " and "1" both give 1, and "2" raises.
int EnumOrdinalFromVariant(const std::vector<std::string>& names, const Variant& v) {
  if (v.IsBoolean()) return v.AsBoolean() ? 1 : 0;
  if (v.IsString()) {
    std::string s = Trim(v.StringRef());
    for (size_t i = 0; i < names.size(); ++i)
      if (SameText(names[i], s)) return static_cast<int>(i);
    // an ordinal given as digits
    if (!s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      size_t n = std::stoul(s);
      if (n < names.size()) return static_cast<int>(n);
    }
    InvalidPropertyValue();
  }
  if (v.IsOrdinal()) {
    int64_t n = v.AsInt64();
    if (n >= 0 && n < static_cast<int64_t>(names.size())) return static_cast<int>(n);
  }
  InvalidPropertyValue();
}

std::string EnumNameOf(const std::vector<std::string>& names, int ordinal) {
  if (ordinal >= 0 && ordinal < static_cast<int>(names.size())) return names[ordinal];
  return std::to_string(ordinal);
}

// A number is taken as the bits themselves; text is a list of elements with optional brackets.
// With names Left and Right, "[Left, Right]" gives 3, and empty items are passed over.
uint32_t SetBitsFromVariant(const std::vector<std::string>& names, const Variant& v) {
  if (v.IsOrdinal()) return static_cast<uint32_t>(v.AsInt64());
  std::string s = Trim(v.AsString());
  if (!s.empty() && s.front() == '[') s.erase(0, 1);
  if (!s.empty() && s.back() == ']') s.pop_back();
  uint32_t bits = 0;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    std::string item = Trim(std::string_view(s).substr(start, comma - start));
    if (!item.empty()) {
      int ord = EnumOrdinalFromVariant(names, Variant(item));
      // Shifting a 32-bit 1 by 32 or more is undefined, so such an element is refused.
      if (ord >= 32) InvalidPropertyValue();
      bits |= 1u << ord;
    }
    start = comma + 1;
  }
  return bits;
}

// Lowest bit first and without brackets, with a nameless bit written as its number: bits 5 with
// names A and B gives "A,2".
std::string SetTextOf(const std::vector<std::string>& names, uint32_t bits) {
  std::string r;
  for (int i = 0; i < 32; ++i) {
    if (!((bits >> i) & 1u)) continue;
    if (!r.empty()) r += ',';
    r += EnumNameOf(names, i);
  }
  return r;
}

// Copies content into the owned object and never replaces the object itself; an empty or null
// value leaves it as it is.
void AssignOwned(TPersistent* own, const Variant& v) {
  if (v.IsEmptyOrNull()) return;
  auto* src = dynamic_cast<TPersistent*>(v.AsObject());
  if (!src || !own || src == own) return;
  own->Assign(*src);
}

}  // namespace detail

// ---- TStrings ------------------------------------------------------------

TROVISK_PUBLISHED(TStrings)

int TStrings::Add(const std::string& s) {
  Lines.push_back(s);
  return Count() - 1;
}

int TStrings::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < Lines.size(); ++i)
    if (SameText(Lines[i], s)) return static_cast<int>(i);
  return -1;
}

std::string TStrings::GetText() const {
  std::string r;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (i) r += '\n';
    r += Lines[i];
  }
  return r;
}

// CR, LF and the pair of both each count as one break. A final break ends the last line and starts
// no new one: "a\n" gives one line, while "a\n\nb" gives three.
void TStrings::SetText(std::string_view text) {
  Lines.clear();
  size_t i = 0, start = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      Lines.emplace_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) Lines.emplace_back(text.substr(start));
}

std::string TStrings::GetCommaText() const {
  // A list with one empty line needs its own mark, since empty text stands for a list without
  // lines.
  if (Lines.size() == 1 && Lines[0].empty()) return "\"\"";
  std::string r;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (i) r += ',';
    const std::string& s = Lines[i];
    bool quote = std::any_of(s.begin(), s.end(), [](char c) {
      return static_cast<unsigned char>(c) <= 32 || c == '"' || c == ',';
    });
    if (!quote) {
      r += s;
      continue;
    }
    r += '"';
    for (char c : s) {
      // A quote inside a quoted line is doubled, so c"d is written as "c""d" and SetCommaText can
      // tell it from the closing quote.
      if (c == '"') r += '"';
      r += c;
    }
    r += '"';
  }
  return r;
}

// Outside quotes, blanks separate items just as commas do: a b,c gives three items, while "a b",c
// gives two. A quote that is never closed runs to the end of the text.
void TStrings::SetCommaText(std::string_view text) {
  Lines.clear();
  size_t i = 0;
  auto isSep = [](char c) { return c == ',' || static_cast<unsigned char>(c) <= 32; };
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
  while (i < text.size()) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      // characters after the closing quote up to the separator belong to the item
      while (i < text.size() && !isSep(text[i])) item += text[i++];
    } else {
      while (i < text.size() && !isSep(text[i])) item += text[i++];
    }
    Lines.push_back(item);
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    if (i < text.size() && text[i] == ',') {
      ++i;
      // A comma at the very end stands for one more, empty item: a, gives "a" and "".
      if (i == text.size()) Lines.emplace_back();
      while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    }
  }
}

void TStrings::DefineProperties(TFiler& Filer) {
  // Reader and writer must keep the same bracketing of list begin and list end. Reading clears the
  // lines first, so the loaded ones replace what was there.
  Filer.DefineProperty(
      "Strings",
      [this](TReader& r) {
        Lines.clear();
        r.ReadListBegin();
        while (!r.EndOfList()) Lines.push_back(r.ReadString());
        r.ReadListEnd();
      },
      [this](TWriter& w) {
        w.WriteListBegin();
        for (const std::string& line : Lines) w.WriteUTF8Line(line);
        w.WriteListEnd();
      },
      !Lines.empty());
}

// Copies the lines alone; the flag of a TOptionList is not touched, and TOMProp::AssignMetadata
// carries it over separately.
void TStrings::Assign(const TPersistent& Source) {
  if (auto* s = dynamic_cast<const TStrings*>(&Source)) {
    Lines = s->Lines;
    return;
  }
  TPersistent::Assign(Source);
}

}  // namespace trovisk
