/*
 * Expands %name and #name macros by running registries of named entries over a text, where an
 * entry's handler returns the replacement. ExpandImageItemMacros drives the passes in order: image
 * item, options, photo date for % names, current time for # names, stopping early once no macro is
 * left. The text travels as a TMacroText, pieces marked as text or inserted value; value pieces
 * are not scanned again, so data that looks like a macro stays as it is. Registries and handlers
 * are global: InitMacroRegistries must run first, and a recursive lock makes expansions take
 * turns.
 */
#include "macro/uMacroParser.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "foundation/omPublic.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "metadata/uztTif.h"

namespace trovisk {

// The registries and handlers are created by InitMacroRegistries, freed by DoneMacroRegistries and
// null outside that span.
TMacroValues* ImageItemMacros = nullptr;
TMacroValues* OptionsMacros = nullptr;
TMacroValues* DateTimeMacros = nullptr;
TImageItemMacroHandler* ImageItemMacroHandler = nullptr;
TOptionsMacroHandler* OptionsMacroHandler = nullptr;
TDateTimeMacroHandler* DateTimeMacroHandler = nullptr;
std::string EmptyDataValue;
TCatalogContext* CurrentCatalogContext = nullptr;

namespace {
// A count rather than a flag, so nested suspensions keep the context hidden until the outermost
// one ends. Other threads still see it.
thread_local int t_catalogSuspensions = 0;
}  // namespace

TCatalogContextSuspension::TCatalogContextSuspension() { ++t_catalogSuspensions; }
TCatalogContextSuspension::~TCatalogContextSuspension() { --t_catalogSuspensions; }
TCatalogContext* ActiveCatalogContext() { return t_catalogSuspensions > 0 ? nullptr : CurrentCatalogContext; }
TMacroParamModel* XMPDefinitionModel = nullptr;

namespace {

// Only A to Z change, so folding keeps the length and every byte's position. The replacing
// functions depend on this: they search the folded copy and cut the original at the same offsets.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string Folded(std::string s) {
  for (char& c : s) c = Fold(c);
  return s;
}

bool SameTextPrefix(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Fold(text[i]) != Fold(prefix[i])) return false;
  return true;
}

// An empty part counts as absent, although find would report it at position 0.
bool ContainsIgnoreCase(const std::string& text, const std::string& part) {
  if (part.empty()) return false;
  return Folded(text).find(Folded(part)) != std::string::npos;
}

// Characters that end a token; # and % then open the next one.
bool IsResetChar(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '%'; }

std::string ReadEmptyDataValue() {
  return ReadStoreValue("", "EmptyDataValue", Variant(TranslateText("unknown"))).AsString();
}

// Items whose expansion is running on this thread, with the text being expanded.
thread_local std::vector<std::pair<const TObject*, std::string>> ActiveExpansions;

// A nested expansion for the same item and the same text can only repeat
// itself; more than this many nested expansions of one item is a loop too.
constexpr int kMaxNestingPerItem = 8;

// The handlers keep what one expansion reads (the item's number, the
// options, the metadata document and XMP packet of the last item, the last
// date decoded): expansions on different threads take turns. Recursive, as
// a handler may expand again for its item.
std::recursive_mutex& ExpansionLock() {
  // Never deleted, so the lock still exists for an expansion that runs while static objects are
  // destroyed at exit.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

}  // namespace

// --- registry ---

TROVISK_PUBLISHED(TMacroValue,
  Published("MacroName", &TMacroValue::GetMacroName, &TMacroValue::SetMacroName),
  Published("LogicalName", &TMacroValue::LogicalName),
  Published("_SortValue", &TMacroValue::_SortValue))

TROVISK_PUBLISHED(TMacroValues)

void TMacroValue::SetMacroName(const std::string& Value) {
  // The index files an entry under its name, so the entry leaves it before the name changes and
  // returns afterwards. _SortValue is reset to the name's length, which is why AddMacro applies
  // its own sort value later.
  auto* owner = dynamic_cast<TMacroValues*>(Collection());
  if (owner) owner->IndexRemove(this);
  MacroName_ = Value;
  _SortValue = static_cast<int32_t>(Value.size());
  if (owner) owner->IndexAdd(this);
}

TMacroValues::~TMacroValues() {
  // Free the entries while the name index still exists.
  Clearing = true;
  NotifyEnabled = false;
  ClearItems();
}

// lengths_ counts the indexed names of each length, so the longest is known without a scan, even
// after removals. An entry must not be indexed already, or it would be counted twice.
void TMacroValues::IndexAdd(TMacroValue* Item) {
  std::lock_guard guard(CollectionLock());
  std::string key = Folded(Item->GetMacroName());
  byName_[key].push_back(Item);
  ++lengths_[key.size()];
  nameOf_[Item] = std::move(key);
}

// Reads nothing from Item, which may be half destroyed, and works from the key saved in nameOf_.
// An unknown item is ignored.
void TMacroValues::IndexRemove(const TOMObject* Item) {
  std::lock_guard guard(CollectionLock());
  auto it = nameOf_.find(Item);
  if (it == nameOf_.end()) return;
  if (auto bucket = byName_.find(it->second); bucket != byName_.end()) {
    auto& list = bucket->second;
    list.erase(std::remove(list.begin(), list.end(), Item), list.end());
    if (list.empty()) byName_.erase(bucket);
  }
  // The length goes with its last name; otherwise LongestName would stay too high and the scan
  // would look up tokens that cannot match.
  if (auto len = lengths_.find(it->second.size()); len != lengths_.end() && --len->second <= 0) lengths_.erase(len);
  nameOf_.erase(it);
}

void TMacroValues::ItemInserted(TOMObject* Item) {
  if (auto* value = dynamic_cast<TMacroValue*>(Item)) IndexAdd(value);
}

void TMacroValues::ItemRemoved(TOMObject* Item) { IndexRemove(Item); }

TMacroValue* TMacroValues::FindMacro(std::string_view MacroName) const {
  std::lock_guard guard(CollectionLock());
  auto bucket = byName_.find(Folded(std::string(MacroName)));
  if (bucket == byName_.end() || bucket->second.empty()) return nullptr;
  TMacroValue* found = bucket->second.front();
  if (bucket->second.size() > 1) {  // entries of one name added by hand: the first in list order
    int best = found->Index();
    for (TMacroValue* v : bucket->second)
      if (int i = v->Index(); i >= 0 && (best < 0 || i < best)) {
        best = i;
        found = v;
      }
  }
  return found;
}

// The map is ordered, so its last key is the greatest length. An empty registry gives 0, with
// which FindMacroTokens makes no lookup at all.
size_t TMacroValues::LongestName() const {
  std::lock_guard guard(CollectionLock());
  return lengths_.empty() ? 0 : lengths_.rbegin()->first;
}

// A name already registered, in any case, keeps its entry and gets the new handler and logical
// name. A SortValue of -1 leaves the sort value alone: the name's length for a new entry, the
// earlier value for an old one.
TMacroValue* TMacroValues::AddMacro(const std::string& MacroName, const std::string& LogicalName, int32_t SortValue,
                                    TMacroValueMethod Handler) {
  TMacroValue* value = FindMacro(MacroName);
  if (!value) {
    value = Add();
    value->SetMacroName(MacroName);
  }
  value->MacroHandler = std::move(Handler);
  value->LogicalName = LogicalName.empty() ? MacroName : LogicalName;
  if (SortValue != -1) value->_SortValue = SortValue;
  return value;
}

// --- scanning and replacing ---

bool FindMacroTokens(const std::string& Text, const TMacroValues& Values, std::vector<TFoundMacro>& Found,
                     const std::string& Prefix) {
  // The token grows by one character and is looked up at each length, so every registered name on
  // the way is reported, shortest first: with %a and %ab registered, "%abc" gives both. Choosing
  // the longer one is left to the order of replacement in ExpandMacros.
  const size_t longest = Values.LongestName();
  bool added = false;
  bool inToken = false;
  std::string token;
  for (char ch : Text) {
    // In "%a#b" the # ends "%a" and opens "#b" at once. A token of one character is not ended, so
    // a second mark directly after the first joins it.
    if (inToken && IsResetChar(ch) && token.size() > 1) {
      token.clear();
      inToken = false;
    }
    if (!inToken && (ch == '#' || ch == '%')) inToken = true;
    if (!inToken) continue;
    token += ch;
    // Beyond the longest name no lookup can succeed, so long text after a lone % costs none.
    if (token.size() < 2 || token.size() > longest) continue;
    if (TMacroValue* value = Values.FindMacro(token)) {
      if (Prefix.empty() || SameTextPrefix(token, Prefix)) {
        Found.push_back({token, value});
        added = true;
      }
    }
  }
  return added;
}

// Inserted text is not searched again: replacing "a" by "aa" in "Aba" gives "aabaa". An empty From
// would match without moving on, hence the early return.
std::string ReplaceTextIgnoreCase(const std::string& Text, const std::string& From, const std::string& To) {
  if (From.empty()) return Text;
  const std::string text = Folded(Text), from = Folded(From);
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(Text, pos, hit - pos);
    out += To;
  }
  out.append(Text, pos, std::string::npos);
  return out;
}

// A quick test that may say yes for nothing: "100% wool" passes and merely costs a scan. A #
// counts only as part of "#system:", so a text with other # names and no % is not expanded at all.
bool ContainsMacros(const std::string& Text) {
  return Text.find('%') != std::string::npos || ContainsIgnoreCase(Text, "#system:");
}

std::string RemoveDeleteBlocks(const std::string& Text) {
  TMacroText text(Text);
  text.RemoveDeleteBlocks();
  return text.Joined();
}

// --- a text through the passes ---

TMacroText::TMacroText(std::string Text) { Add(std::move(Text), false); }

// Keeps pieces non-empty and alternating in kind. Joining neighbours matters, because a macro name
// or marker split over two text pieces would not be found.
void TMacroText::Add(std::string Text, bool Value) {
  if (Text.empty()) return;
  if (!pieces_.empty() && pieces_.back().Value == Value)
    pieces_.back().Text += Text;
  else
    pieces_.push_back({std::move(Text), Value});
}

std::string TMacroText::Joined() const {
  std::string out;
  for (const TMacroPiece& p : pieces_) out += p.Text;
  return out;
}

// Values are left out, so a % that came from a handler's value does not start another pass.
bool TMacroText::ContainsMacros() const {
  for (const TMacroPiece& p : pieces_)
    if (!p.Value && trovisk::ContainsMacros(p.Text)) return true;
  return false;
}

bool TMacroText::TextHolds(std::string_view Part) const {
  for (const TMacroPiece& p : pieces_)
    if (!p.Value && p.Text.find(Part) != std::string::npos) return true;
  return false;
}

// Rebuilds the list, splitting text pieces at each hit and passing values through untouched.
// Putting "50%" for %x into "a%xb" as a value gives text "a", value "50%", text "b".
void TMacroText::Replace(const std::string& From, const std::string& To, bool AsValue, bool (*NameChar)(char)) {
  if (From.empty()) return;
  const std::string from = Folded(From);
  std::vector<TMacroPiece> pieces;
  pieces.swap(pieces_);
  for (TMacroPiece& p : pieces) {
    if (p.Value) {
      Add(std::move(p.Text), true);
      continue;
    }
    const std::string text = Folded(p.Text);
    size_t pos = 0;
    for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, hit + 1)) {
      // The search resumes at hit + 1 so that a hit refused by NameChar can be stepped over; hits
      // that overlap a stretch already replaced are dropped here.
      if (hit < pos) continue;
      const size_t end = hit + from.size();
      // Refuses a hit that is only the start of a longer name: if NameChar accepts letters, %a is
      // left alone in "%ab". At the end of a piece there is no next character and the hit stands.
      if (NameChar && end < text.size() && NameChar(p.Text[end])) continue;
      Add(p.Text.substr(pos, hit - pos), false);
      Add(To, AsValue);
      pos = end;
    }
    Add(p.Text.substr(pos), false);
  }
}

// depth is -1 outside blocks, 0 in an outer block and one more for each nested one. It carries
// over from piece to piece, so values inside a block vanish too.
// "a<_delete>b<_delete>c</_delete>d</_delete>e" leaves "ae" and a line end.
void TMacroText::RemoveDeleteBlocks() {
  static constexpr std::string_view kOpen = "<_delete>", kClose = "</_delete>";
  auto at = [](const std::string& Text, size_t Pos, std::string_view Marker) {
    if (Text.size() - Pos < Marker.size()) return false;
    for (size_t k = 0; k < Marker.size(); ++k)
      if (Fold(Text[Pos + k]) != Marker[k]) return false;
    return true;
  };
  // Blocks nest; outside a block a closing marker is text; a block never
  // closed takes the rest.
  int depth = -1;
  std::vector<TMacroPiece> pieces;
  pieces.swap(pieces_);
  for (TMacroPiece& p : pieces) {
    if (p.Value) {
      if (depth < 0) Add(std::move(p.Text), true);
      continue;
    }
    const std::string& t = p.Text;
    // Start of the stretch still to be copied; it has meaning only while depth is negative.
    size_t kept = 0;
    for (size_t pos = 0; pos < t.size();) {
      if (depth < 0) {
        if (at(t, pos, kOpen)) {
          Add(t.substr(kept, pos - kept), false);
          depth = 0;
          pos += kOpen.size();
        } else {
          ++pos;
        }
      } else if (at(t, pos, kOpen)) {
        ++depth;
        pos += kOpen.size();
      } else if (at(t, pos, kClose)) {
        pos += kClose.size();
        if (--depth < 0) kept = pos;
      } else {
        ++pos;
      }
    }
    if (depth < 0) Add(t.substr(kept), false);
  }
  // What is left is one line.
  if (!pieces_.empty()) Add("\r\n", false);
}

// Makes a value fit for one part of a path: "a/b" becomes "a_b". The delete markers pass
// unchanged, since the slash in the closing one would become "_" and its block would never end. A
// value of "." or ".." would name a directory and throws, while "../x" becomes the
// harmless-looking name ".._x".
std::string MacroFileNameValue(const std::string& MacroName, const std::string& Value) {
  if (Value == "<_delete>" || Value == "</_delete>") return Value;
  std::string safe = Value;
  for (char& c : safe)
    if (c == '/' || c == '\\') c = '_';
  if (safe == "." || safe == "..")
    // The value first: it holds no "%s", while a macro name might hold "%v".
    throw EMacroError(ReplaceAllText(
        ReplaceAllText(TranslateText("The macro %s gives \"%v\", which cannot be part of a file name."), "%v", safe),
        "%s", MacroName));
  return safe;
}

void TMacroValues::ExpandMacros(const Variant& Value, const std::string& Text, std::string& Result,
                                const std::string& Prefix, bool FileNameMode) {
  // Works on a copy, so Result may be the same string as Text.
  TMacroText text(Text);
  ExpandMacros(Value, text, Prefix, FileNameMode);
  Result = text.Joined();
}

void TMacroValues::ExpandMacros(const Variant& Value, TMacroText& Text, const std::string& Prefix, bool FileNameMode) {
  // A null value skips the pass and leaves the names in the text.
  if (Value.IsNull()) return;

  // Names are gathered once, before any replacement. A macro brought in by an Expands entry is
  // therefore replaced in this pass only if its name was found too and comes later in the order;
  // otherwise it waits for a later registry.
  std::vector<TFoundMacro> found;
  for (const TMacroPiece& p : Text.Pieces())
    if (!p.Value) FindMacroTokens(p.Text, *this, found, Prefix);
  // Sorted without regard to case, each name once with the case of its first
  // occurrence. The entries are copied: a handler may expand again and so
  // fill the registry anew.
  struct Collected {
    std::string Name, MacroName;
    TMacroValueMethod Handler;
    bool KeepsPath, Expands;
  };
  std::map<std::string, Collected> sorted;
  for (const TFoundMacro& f : found)
    if (!sorted.count(Folded(f.Name)))
      sorted.emplace(Folded(f.Name), Collected{f.Name, f.Value->GetMacroName(), f.Value->MacroHandler,
                                               f.Value->KeepsPath, f.Value->Expands});

  // Descending: a name comes before every shorter name that is its prefix.
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    // If %a went first, "%ab" would turn into the value of %a followed by "b".
    const Collected& f = it->second;
    if (!f.Handler) continue;  // registered without a handler: nothing to put in
    // The handler gets the name as the text spells it, but the replacement searches for the
    // registered name in any case, so one call serves all spellings.
    std::string replacement = f.Handler(Value, f.Name);
    if (FileNameMode && !f.KeepsPath) replacement = MacroFileNameValue(f.MacroName, replacement);
    Text.Replace(f.MacroName, replacement, !f.Expands);
  }
  // Checked after the replacements, so markers put in by entries with Expands set count as well;
  // those inside value pieces do not.
  if (Text.TextHolds("<_delete>")) Text.RemoveDeleteBlocks();
}

// --- handlers ---

void TMacroHandler::RegisterMacros(TMacroValues& Values) { Values.Clear(); }

// --- entry points ---

void TMacroParser::ExpandImageItemMacros(TObject* Item, TObject* Options, std::string& Result,
                                         const std::string& NumberText, const std::string& Text,
                                         TCatalogContext* CatalogContext, bool FileNameMode) {
  TMacroText text(Text);
  ExpandImageItemMacros(Item, Options, text, NumberText, CatalogContext, FileNameMode);
  Result = text.Joined();
}

void TMacroParser::ExpandImageItemMacros(TObject* Item, TObject* Options, TMacroText& Text,
                                         const std::string& NumberText, TCatalogContext* CatalogContext,
                                         bool FileNameMode) {
  // A text without macros returns before the registries are needed, so it works even when they
  // have not been started.
  if (!Text.ContainsMacros()) return;
  if (!ImageItemMacros || !OptionsMacros || !DateTimeMacros) throw std::logic_error("macro registries not started");
  std::lock_guard expanding(ExpansionLock());

  // A handler may expand again for the same item (the item's information
  // text); re-entering with a text already being expanded would never end.
  const std::string joined = Text.Joined();
  // Entries of other items are passed over. At most eight expansions of one item run at once on a
  // thread; a ninth gives an empty text, as does a repeat of a text in progress.
  int nesting = 0;
  for (const auto& [item, text] : ActiveExpansions) {
    if (item != Item) continue;
    if (text == joined || ++nesting >= kMaxNestingPerItem) {
      Text = TMacroText();
      return;
    }
  }
  ActiveExpansions.emplace_back(Item, joined);
  struct Pop {
    // Runs on every way out, also when a handler throws. An entry left behind would make the next
    // expansion of the same item and text come out empty.
    ~Pop() { ActiveExpansions.pop_back(); }
  } pop;

  // These two names are aliases, put in as text so that the image item pass finds the names they
  // stand for.
  Text.Replace("%ImageName", "%xmp:dc:title", false);
  Text.Replace("%ImageDescription", "%xmp:dc:description", false);

  // Held only while the registry is refilled and the handler set up; the expansion itself relies
  // on ExpansionLock. Both the normal and the throwing path must unlock.
  ImageItemMacros->Lock();
  try {
    // Without XMP definitions a new registration would give the same
    // registry again, so it waits until they exist.
    if (!ImageItemMacroHandler->XMPMacrosRegistered && XMPDefinitionModel)
      ImageItemMacroHandler->RegisterMacros(*ImageItemMacros);
    ImageItemMacroHandler->NumberText = NumberText;
    ImageItemMacroHandler->Options = Options;
    ImageItemMacroHandler->CatalogContext = CatalogContext;
  } catch (...) {
    ImageItemMacros->Unlock();
    throw;
  }
  ImageItemMacros->Unlock();

  ImageItemMacros->ExpandMacros(Variant(Item), Text, {}, FileNameMode);
  // Each registry sees only what the earlier ones left, so a name that two of them can replace
  // goes to the first. Without Options the option names stay in the text.
  if (Text.ContainsMacros() && Options) OptionsMacros->ExpandMacros(Variant(Options), Text, {}, FileNameMode);
  if (Text.ContainsMacros()) {
    // Stays null for an item that is no IMacroImageItem; ExpandMacros then returns at once and the
    // % date names remain.
    Variant photoDate = Variant::Null();
    if (auto* item = dynamic_cast<IMacroImageItem*>(Item)) {
      item->ClearPhotoDate();
      photoDate = Variant::FromDate(item->GetPhotoDate());
    }
    // One registry serves two dates, told apart by the prefix: % takes the photo date, # the
    // current local time.
    DateTimeMacros->ExpandMacros(photoDate, Text, "%", FileNameMode);
  }
  if (Text.ContainsMacros())
    DateTimeMacros->ExpandMacros(Variant::FromDate(NowLocalDateTime()), Text, "#", FileNameMode);
}

void TMacroParser::ReplaceMacroList(const std::string& Text, const std::vector<std::string>& Names,
                                    std::string& Result, const std::vector<std::string>& Values) {
  // Copied because Result may refer to the same string.
  const std::string input = Text;
  bool any = false;
  for (const std::string& name : Names) {
    // Names that are empty or blank do not count as found.
    const size_t first = name.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && ContainsIgnoreCase(input, name)) {
      any = true;
      break;
    }
  }
  if (!any) {
    Result = input;
    return;
  }

  std::vector<std::string> names = Names, values = Values;
  // Names without a value get an empty one, which also keeps the swaps below inside both lists.
  if (values.size() < names.size()) values.resize(names.size());
  // Sorts by falling length and moves each value with its name, so %ab comes before its prefix %a.
  // Lengths 2, 5, 3 become 5, 2, 3 and then 5, 3, 2.
  for (size_t i = 0; i + 1 < names.size(); ++i)
    for (size_t j = i + 1; j < names.size(); ++j)
      if (names[j].size() > names[i].size()) {
        std::swap(names[i], names[j]);
        std::swap(values[i], values[j]);
      }

  ReplaceKeywords(input, &names, &values, Result);

  // Result is a plain string that does not show what was inserted, so a marker from a value counts
  // like one in the text.
  if (ContainsIgnoreCase(Result, "<_delete>")) Result = RemoveDeleteBlocks(Result);
}

// --- unit start and end ---

void InitMacroRegistries() {
  // A second call does nothing. No lock is taken here or in DoneMacroRegistries, so neither may
  // run alongside an expansion.
  if (ImageItemMacros) return;
  EmptyDataValue = ReadEmptyDataValue();
  ImageItemMacros = Create<TMacroValues>("ImageItemMacros");
  ImageItemMacroHandler = new TImageItemMacroHandler;
  ImageItemMacroHandler->RegisterMacros(*ImageItemMacros);
  OptionsMacros = Create<TMacroValues>("OptionsMacros");
  OptionsMacroHandler = new TOptionsMacroHandler;
  OptionsMacroHandler->RegisterMacros(*OptionsMacros);
  DateTimeMacros = Create<TMacroValues>("DateTimeMacros");
  DateTimeMacroHandler = new TDateTimeMacroHandler;
  DateTimeMacroHandler->RegisterMacros(*DateTimeMacros);
}

// Undoes the start in reverse and also works if it never ran. The pointers are set to null so that
// InitMacroRegistries can run again and a late expansion throws instead of using freed registries.
void DoneMacroRegistries() {
  delete DateTimeMacroHandler;
  if (DateTimeMacros) DateTimeMacros->Free();
  delete OptionsMacroHandler;
  if (OptionsMacros) OptionsMacros->Free();
  delete ImageItemMacroHandler;
  if (ImageItemMacros) ImageItemMacros->Free();
  DateTimeMacroHandler = nullptr;
  DateTimeMacros = nullptr;
  OptionsMacroHandler = nullptr;
  OptionsMacros = nullptr;
  ImageItemMacroHandler = nullptr;
  ImageItemMacros = nullptr;
  EmptyDataValue.clear();
}

}  // namespace trovisk
