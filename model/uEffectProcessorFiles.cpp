// The file and metadata routines of the effect processor: renaming by a
// mask, redating, XMP templates and sidecars, converting, saving and
// reloading the picture, and stripping its metadata. None of them records an
// undo step or fires OnEffectApplied.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "foundation/ConfinedPath.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "macro/uMacroParser.h"
#include "metadata/XMPTextDecoding.h"
#include "model/CatalogServices.h"
#include "metadata/uztTif.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedOptions.h"
#include "model/uWallSchedUnit.h"
#include "platform/ScreenCursor.h"
#include "xmp/uXMP.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

constexpr char kOnImageMetaUpdated[] = "OnImageMetaUpdated";

// Uses lstat, so a symbolic link counts as present even when its target is gone: the name is taken
// either way.
bool Present(const std::string& Name) {
  struct stat st {};
  return !Name.empty() && ::lstat(Name.c_str(), &st) == 0;
}

// Uses stat, so a link to a regular file passes, while a dangling link, a folder or a device does
// not.
bool IsRegularFile(const std::string& Name) {
  struct stat st {};
  return !Name.empty() && ::stat(Name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The same file on the disk (device and inode), links followed.
bool SameFile(const std::string& A, const std::string& B) {
  struct stat a {}, b {};
  return !A.empty() && !B.empty() && ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Index of the first character after the last slash or backslash: 2 for "a/b.jpg", 0 for a bare
// name. For a path ending in a slash it equals the length, which leaves an empty name.
size_t NameStart(const std::string& FileName) {
  const size_t slash = FileName.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The extension with its dot ("." for a name ending in a dot); empty for none.
std::string ExtensionOf(const std::string& FileName) {
  // A dot in front of the name belongs to a folder and does not count: "a.b/c" has no extension,
  // "a.b/c.tif" has ".tif".
  const size_t start = NameStart(FileName);
  const size_t dot = FileName.rfind('.');
  return dot == std::string::npos || dot < start ? std::string() : FileName.substr(dot);
}

// Extension must bring its own dot. "a.b/c" with ".tif" gives "a.b/c.tif", since the folder's dot
// is not taken for the start of an extension.
std::string WithExtension(const std::string& FileName, const std::string& Extension) {
  const size_t start = NameStart(FileName);
  const size_t dot = FileName.rfind('.');
  const std::string stem = dot == std::string::npos || dot < start ? FileName : FileName.substr(0, dot);
  return stem + Extension;
}

bool HasLowerCaseLetter(const std::string& Text) {
  for (char c : Text)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}
bool HasUpperCaseLetter(const std::string& Text) {
  for (char c : Text)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}
// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters lie outside a to z, so they
// pass through whole and do not depend on the locale.
std::string AsciiUpper(std::string Text) {
  for (char& c : Text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Text;
}
std::string AsciiLower(std::string Text) {
  for (char& c : Text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Text;
}

// The text is translated before the name goes in, because the translation is looked up by the
// fixed wording with its "%s".
std::string Say(const char* Text, const std::string& Name) { return ReplaceAllText(TranslateText(Text), "%s", Name); }

TCatalogContext* ContextOf(TObject* Context) { return dynamic_cast<TCatalogContext*>(Context); }

// The folder of the item's file, without its trailing "/"; "." for a bare name.
std::string FolderOfItem(const TImageItem& Item) {
  // The loop stops at one character so that the root folder stays "/" instead of becoming empty
  // and then ".".
  std::string folder = Item.GetFileNamePath();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? std::string(".") : folder;
}

// A name beside Target that nothing has, hidden, with Target's extension.
std::string AsideName(const std::string& Target) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const size_t start = NameStart(Target);
  const std::string folder = Target.substr(0, start);
  const std::string extension = ExtensionOf(Target);
  // For "/p/cat.jpg" the result looks like "/p/.cat.aside-k3v9x0ab.jpg". Staying in the same
  // folder keeps the later rename within one file system.
  const std::string stem = Target.substr(start, Target.size() - start - extension.size());
  for (;;) {
    std::string tag;
    for (int i = 0; i < 8; ++i) tag += kDigits[random() % 36];
    const std::string name = folder + "." + stem + ".aside-" + tag + extension;
    if (!Present(name)) return name;
  }
}

// ---- dates ----

constexpr int64_t kMsPerDay = 86400000;

// Date moved by whole months, the day kept (the last day of a shorter month).
TDateTime AddMonths(TDateTime Date, int64_t Months) {
  if (Months == 0) return Date;
  int year = 0, month = 0, day = 0;
  DecodeDate(Date, year, month, day);
  // In a TDateTime the fraction is the time of day whatever the sign: -1.25 is day -1 at 06:00.
  // The time is therefore taken as a magnitude here and, at the end, put back away from zero.
  const double time = std::fabs(Date - std::trunc(Date));
  // Months are counted from year 0 so that one division carries over years. 31 January 2023 plus 1
  // gives 2023 * 12 + 0 + 1 = 24277, which is year 2023 and month 2; the day is then cut from 31
  // to 28.
  int64_t index = int64_t{year} * 12 + (month - 1) + Months;
  const int newYear = static_cast<int>(index / 12), newMonth = static_cast<int>(index % 12) + 1;
  // A result outside years 1 to 9999 returns the date unmoved. The test must precede DaysInAMonth,
  // because a negative index also yields a month below 1.
  if (newYear < 1 || newYear > 9999) return Date;
  const int newDay = std::min(day, DaysInAMonth(newYear, newMonth));
  const TDateTime moved = EncodeDate(newYear, newMonth, newDay);
  return moved >= 0 ? moved + time : moved - time;
}

// Date moved by a number of milliseconds, counted exactly.
TDateTime AddMilliseconds(TDateTime Date, int64_t Ms) {
  if (Ms == 0) return Date;
  if (Date < 0) return Date + static_cast<double>(Ms) / kMsPerDay;
  // Going through whole milliseconds keeps rounding errors from building up over the chained
  // shifts. 0.5 plus one minute is 43200000 + 60000 = 43260000, divided once by the day's length.
  const auto total = static_cast<int64_t>(std::llround(Date * kMsPerDay)) + Ms;
  return static_cast<double>(total) / kMsPerDay;
}

// The shifts of the settings in the order years, months, weeks, days, hours,
// minutes, seconds.
TDateTime Shifted(TDateTime Date, const TRedateSettings& S) {
  // Months go before days because the cut to a shorter month depends on the day. 30 January 2023
  // plus one month and one day gives 28 February, then 1 March; days first would give 31 January,
  // then 28 February.
  TDateTime d = AddMonths(Date, int64_t{S.ExifShiftYears} * 12);
  d = AddMonths(d, S.ExifShiftMonths);
  // Widened before multiplying, since four weeks are already 2419200000 ms, more than a 32-bit int
  // holds.
  d = AddMilliseconds(d, int64_t{S.ExifShiftWeeks} * 7 * kMsPerDay);
  d = AddMilliseconds(d, int64_t{S.ExifShiftDays} * kMsPerDay);
  d = AddMilliseconds(d, int64_t{S.ExifShiftHours} * 3600000);
  d = AddMilliseconds(d, int64_t{S.ExifShiftMinutes} * 60000);
  return AddMilliseconds(d, int64_t{S.ExifShiftSeconds} * 1000);
}

double TimeOfDay(TDateTime Date) { return std::fabs(Date - std::trunc(Date)); }

// ---- XMP templates ----

// Character data of XML with the predefined and numeric references decoded.
std::string DecodeXmlText(const std::string& Text) {
  // Decodes in a single pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;"
  // and not "<". Anything that is no valid reference is kept as it stands, starting with its "&".
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '&') {
      out += Text[i];
      continue;
    }
    const size_t end = Text.find(';', i);
    // The distance limit keeps a stray "&" from pairing with a semicolon far along in the text.
    // The longest code point without padding, "&#x10FFFF;", has a distance of 9 and fits.
    if (end == std::string::npos || end - i > 12) {
      out += Text[i];
      continue;
    }
    const std::string name = Text.substr(i + 1, end - i - 1);
    std::string decoded;
    if (name == "amp") decoded = "&";
    else if (name == "lt") decoded = "<";
    else if (name == "gt") decoded = ">";
    else if (name == "quot") decoded = "\"";
    else if (name == "apos") decoded = "'";
    else if (name.size() > 1 && name[0] == '#') {
      char* stop = nullptr;
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const unsigned long code = std::strtoul(name.c_str() + (hex ? 2 : 1), &stop, hex ? 16 : 10);
      // The digits must reach the end of the name, so "&#12a;" stays undecoded, as do zero and
      // values above the Unicode range.
      if (stop && *stop == '\0' && code > 0 && code <= 0x10FFFF) AppendUtf8(static_cast<char32_t>(code), decoded);
    }
    if (decoded.empty()) {
      out += Text[i];
      continue;
    }
    out += decoded;
    // Moves to the semicolon; the loop's own increment then steps past it.
    i = end;
  }
  return out;
}

// Tab and line feed are written as references in attributes because an XML parser turns them into
// spaces there. A carriage return is escaped everywhere, since parsers normalise a bare one to a
// line feed.
std::string EncodeXmlText(const std::string& Text, bool Attribute) {
  std::string out;
  for (char c : Text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += Attribute ? "&quot;" : "\""; break;
      case '\'': out += Attribute ? "&apos;" : "'"; break;
      case '\t': out += Attribute ? "&#9;" : "\t"; break;
      case '\n': out += Attribute ? "&#10;" : "\n"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string ExpandXMPTemplate(const std::string& Text, const std::function<std::string(const std::string&)>& Expand) {
  // A value without macros is returned exactly as written, so its own choice of references
  // survives. Otherwise the macros are expanded in decoded text and the result is escaped again:
  // an expansion to "Tom & Ann" is stored as "Tom &amp; Ann".
  auto value = [&](const std::string& Raw, bool Attribute) {
    const std::string decoded = DecodeXmlText(Raw);
    if (!ContainsMacros(decoded)) return Raw;
    return EncodeXmlText(Expand(decoded), Attribute);
  };
  std::string out;
  size_t i = 0;
  // Copies markup unchanged up to and including End. Without a terminator it takes the rest of the
  // text, so i moves forward and the outer loop ends.
  auto copyThrough = [&](const char* End) {
    const size_t end = Text.find(End, i);
    const size_t stop = end == std::string::npos ? Text.size() : end + std::strlen(End);
    out.append(Text, i, stop - i);
    i = stop;
  };
  while (i < Text.size()) {
    // Comments and CDATA sections are tested before the general "<!" case, which would otherwise
    // catch both, as they start with the same two characters.
    if (Text[i] != '<') {
      const size_t next = std::min(Text.find('<', i), Text.size());
      out += value(Text.substr(i, next - i), false);
      i = next;
    } else if (Text.compare(i, 4, "<!--") == 0) {
      copyThrough("-->");
    } else if (Text.compare(i, 9, "<![CDATA[") == 0) {
      const size_t end = Text.find("]]>", i + 9);
      const size_t stop = end == std::string::npos ? Text.size() : end;
      const std::string data = Text.substr(i + 9, stop - i - 9);
      // CDATA content is neither decoded nor escaped, because references have no meaning inside
      // such a section.
      std::string expanded = ContainsMacros(data) ? Expand(data) : data;
      // An expansion holding "]]>" would end the section early, so it is split over two: "a]]>b"
      // is written as "<![CDATA[a]]]]><![CDATA[>b]]>".
      expanded = ReplaceAllText(expanded, "]]>", "]]]]><![CDATA[>");
      out += "<![CDATA[" + expanded + "]]>";
      i = end == std::string::npos ? Text.size() : end + 3;
    } else if (Text.compare(i, 2, "<?") == 0) {
      copyThrough("?>");
    } else if (Text.compare(i, 2, "<!") == 0) {
      // A declaration, with its internal subset in brackets.
      size_t from = i;
      // A "[" before the first ">" means that this ">" belongs to a declaration inside the subset,
      // as in "<!DOCTYPE a [<!ENTITY b "c">]>". The search for the end then starts at the "]".
      const size_t close = Text.find('>', i), open = Text.find('[', i);
      if (open != std::string::npos && open < close) from = std::min(Text.find(']', open), Text.size());
      const size_t end = Text.find('>', from);
      const size_t stop = end == std::string::npos ? Text.size() : end + 1;
      out.append(Text, i, stop - i);
      i = stop;
    } else {
      // A tag: attribute values between quotes are values, but for the
      // namespace declarations, whose URIs hold "%" escapes of their own.
      std::string attribute;
      // Set once blanks or "=" follow a name. The next ordinary character then starts a new name,
      // while a quote takes the collected one as its attribute; so a = "x" still belongs to a, and
      // the tag's own name is discarded when the first attribute begins.
      bool afterName = false;
      while (i < Text.size() && Text[i] != '>') {
        const char c = Text[i];
        if (c == '"' || c == '\'') {
          // The whole quoted value is consumed here, so a ">" inside quotes does not end the tag.
          // A value is closed only by the quote character that opened it.
          const size_t end = Text.find(c, i + 1);
          const size_t stop = end == std::string::npos ? Text.size() : end;
          const std::string raw = Text.substr(i + 1, stop - i - 1);
          const bool declaration = attribute == "xmlns" || attribute.rfind("xmlns:", 0) == 0;
          out += c;
          out += declaration ? raw : value(raw, true);
          if (end != std::string::npos) out += c;
          i = end == std::string::npos ? Text.size() : end + 1;
          attribute.clear();
          afterName = false;
        } else {
          if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '=') {
            afterName = !attribute.empty();
          } else if (c == '<' || c == '/') {
            attribute.clear();
            afterName = false;
          } else {
            if (afterName) attribute.clear();
            afterName = false;
            attribute += c;
          }
          out += c;
          ++i;
        }
      }
      // Writes the closing ">", which is absent when the text ends inside the tag.
      if (i < Text.size()) out += Text[i++];
    }
  }
  return out;
}

namespace {

std::string ReadTemplate(const std::string& FileName) {
  std::error_code ec;
  const auto size = fs::file_size(FileName, ec);
  if (ec) throw EXMPError(Say("The XMP file %s cannot be read.", FileName));
  // The size is tested before reading, so an oversized file is refused without being loaded into
  // memory.
  if (size > XMPMaxPacketSize) throw EXMPError(Say("The XMP file %s is too large to be a packet.", FileName));
  std::ifstream in(FileName, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A file that could not be opened has its fail state set without end-of-file and is caught here.
  // An empty file passes and gives an empty string.
  if (!in.good() && !in.eof()) throw EXMPError(Say("The XMP file %s cannot be read.", FileName));
  return std::move(bytes).str();
}

}  // namespace

// ---- renaming ----

void TEffectProcessor::RenameByMask(TImageItem* Item, TRenameSettings* R, TStrings* Answers,
                                    TCustomScriptObjects* /*ScriptObjects*/) {
  // Works out the new name first, then clears the way for it, renames, and only at the end updates
  // the catalog and the item. Until RenameFileTo succeeds the item keeps its old name, and a file
  // moved aside for it is moved back on failure.
  if (!Item || !R || Item->GetFileName().empty()) return;
  const std::string old = Item->GetFileName();
  // The settings' own answers come first, then those of the caller. The joined list is stored back
  // into R after the expansion, while Answers itself is not changed.
  TStringList answers = R->UserMacroAnswers;
  if (Answers) answers.insert(answers.end(), Answers->Lines.begin(), Answers->Lines.end());
  std::string name;
  Item->BuildNewName(R->Mask, ContextOf(CatalogContext), GetOptions(), R, &answers, name, true);
  // Applied before an extension is filled in, so one taken over from the old file keeps its case.
  name = ApplyCaseSetting(*R, name);
  R->UserMacroAnswers = answers;

  // A mask result without an extension gets the old one: "holiday" becomes "holiday.JPG" for a JPG
  // file. A trailing dot is removed first, which avoids "holiday..JPG".
  const std::string extension = ExtensionOf(name);
  if (extension.empty() || extension == ".") {
    if (extension == ".") name.pop_back();
    name += Item->GetFileNameExtension();
  }
  // Any folder in the mask's result is cut off and the item's own put in front, so this routine
  // renames within the folder and does not move files.
  name = Item->GetFileNamePath() + name.substr(NameStart(name));
  if (name == old) return;
  if (!IsSupportedImageFile(name))
    throw ERenameError(TranslateText("The requested rename operation would result in the creation of a "
                                     "non-supported file type. File has not been renamed."));

  // The name taken to make it unique is reserved by an empty file of ours,
  // given up just before the rename takes it.
  std::string reserved;
  // A name that leads to the item's own file is no conflict. This is the case when only the letter
  // case changes on a case-insensitive file system.
  if (R->Unique && Present(name) && !SameFile(name, old)) {
    const std::string unique = GetUniqueFileName(name, -1, "(", ")");
    if (unique.empty()) throw ERenameError(Say("No free name could be found for %s.", name));
    name = reserved = unique;
  }
  // Removes the placeholder only while it is still an empty regular file, so a file that has been
  // filled meanwhile is kept. Clearing the name makes a second call do nothing.
  auto dropReserved = [&] {
    struct stat st {};
    if (!reserved.empty() && ::lstat(reserved.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
      ::unlink(reserved.c_str());
    reserved.clear();
  };

  // Another file of that name goes only when the user says so, and only for
  // good once the rename has succeeded.
  TOwned<TImageItem> aside;
  if (reserved.empty() && Present(name) && !SameFile(name, old)) {
    const std::string question =
        ReplaceAllText(TranslateText("The specified file name %s already exists. Overwrite?"), "%s", name);
    if (AskMessageBox(Variant(question), TMsgDlgButtons{mbYes, mbNo}, mtConfirmation) != mrYes) return;
    aside = Make<TImageItem>();
    aside->SetFileName(name);
    const std::string asideName = AsideName(name);
    if (!aside->RenameFileTo(asideName))
      throw ERenameError(Say("%s cannot be replaced: ", name) + aside->LastFileError);
    // RenameFileTo leaves the item's name alone, so it is set here; putBack and the final deletion
    // must act on the file where it now lies.
    aside->SetFileName(asideName);
  }
  // Returns the error text to throw. If the moved file cannot be restored, the text also says
  // where it lies, so that the user can find it.
  auto putBack = [&](const std::string& Why) -> std::string {
    if (!aside) return Why;
    if (aside->RenameFileTo(name)) return Why;
    return Why + "\n" + Say("The file that was to be replaced now lies at %s: ", aside->GetFileName()) +
           aside->LastFileError;
  };

  bool renamed = false;
  // The placeholder must go immediately before the rename, which needs the name free. An exception
  // and a false result both pass through putBack, so the displaced file is restored either way.
  try {
    dropReserved();
    renamed = Item->RenameFileTo(name);
  } catch (const std::exception& e) {
    throw ERenameError(putBack(e.what()));
  }
  if (!renamed) {
    std::string why = Item->LastFileError;
    if (why.empty()) why = Say("%s cannot be renamed to ", old) + name + ".";
    throw ERenameError(putBack(why));
  }
  if (aside) aside->DeleteFilesNow(false, false);

  const std::string oldName = old.substr(NameStart(old));
  // The image name follows only if it was the old file name; a title of its own is left alone.
  if (Item->GetImageName() == oldName) Item->SetImageName(name.substr(NameStart(name)));
  // The catalog entry follows the file (the item still names the old one).
  if (TCatalogContext* context = ContextOf(CatalogContext))
    if (ICatalogServices* services = CatalogServices()) {
      Item->RefreshFileInfo(true);
      services->RenameFile(context, *Item, name);
    }
  // Comes after the catalog call, which needs the item to name the old file, and before the
  // refresh, which is to read the new one.
  Item->SetFileName(name);
  Item->RefreshFileInfo(true);
}

// ---- redating ----

void TEffectProcessor::RedateFile(TImageItem* Item, TRedateSettings* S, TDateTime& CumulativeShift) {
  if (!Item || !S) return;
  const std::string file = Item->GetFileName();
  TDateTime base = 0;
  // The starting date is the photo date if the item has Exif, otherwise the file's date. The photo
  // date is set to -1 first, so a value set earlier is not used as the base.
  if (Item->HasExif()) {
    Item->SetPhotoDate(-1);
    base = Item->GetPhotoDate();
  } else {
    base = GetFileAge(file);
  }
  TDateTime date = base;
  if (S->ChangeExifDate) {
    if (S->ExifChangeStyle == csSingle) {
      date = S->ExifDateTime;
    } else {
      date = Shifted(base, *S);
      if (S->ExifShiftCumulative) {
        const TDateTime before = CumulativeShift;
        // Each picture is moved by its own shift plus those of the pictures before it. With a
        // shift of one hour, the first moves by 1 hour, the second by 2 and the third by 3. The
        // caller must pass the same variable for the whole run; the sum is kept in days.
        CumulativeShift = before + (date - base);
        date = date + before;
      }
    }
    Item->Redate(S->ExifChangeTypes, date);
  }
  if (S->ChangeFileDate) {
    TDateTime fileDate = 0;
    // When the Exif date was not changed, date is still the base, so the file gets the picture's
    // existing date. A date of 0 falls back to the settings. Without FileTimeAlso the old time is
    // kept: FileDate 45000 with a stamp of 44000.75 gives 45000.75.
    if (S->FileDateAsExif && date != 0) fileDate = date;
    else fileDate = S->FileDate + (S->FileTimeAlso ? S->FileTime : TimeOfDay(Item->FileStamp));
    // A file under the name of an offline item may be another medium's.
    if (!Item->IsOnline() || !IsRegularFile(file)) return;
    // The item's stamp follows only if the file was really redated, so the two stay in step when
    // setting the date fails.
    if (SetFileModifiedDate(file, fileDate)) Item->FileStamp = fileDate;
    Item->SetPhotoDate(-1);
    Item->GetPhotoDate();
  }
}

// ---- XMP ----

void TEffectProcessor::ImportXMPFile(TImageItem* Item, const std::string& FileName, TStrings* Answers,
                                     TCustomScriptObjects* /*ScriptObjects*/) {
  // A template that is not there is skipped silently, whereas one that exists but cannot be read
  // throws from ReadTemplate. The template is expanded for this item, merged into the item's own
  // packet and saved with it.
  if (!Item || FileName.empty() || !IsRegularFile(FileName)) return;
  TXMP xmp(true);
  xmp.SetUseDefinitions(false);
  xmp.Open(Item->GetXMPFileName(), Item->GetMetadataFileName(), Item->CanWriteMetadata());

  TStringList answers;
  if (Answers) answers = Answers->Lines;
  // UTF-16 and UTF-32 templates are read as the UTF-8 the expansion works in.
  const std::string text = ExpandXMPTemplate(XMPTextToUtf8(ReadTemplate(FileName)), [&](const std::string& Value) {
    std::string expanded;
    // Runs once for each value holding macros, with one answer list throughout. The last argument
    // is false here, where the result is text; the calls that build file names pass true.
    Item->BuildNewName(Value, ContextOf(CatalogContext), GetOptions(), nullptr, &answers, expanded, false);
    return expanded;
  });
  // Handed back before merging and saving, so the answers are kept for the next picture even if
  // this one fails.
  if (Answers) Answers->Lines = answers;
  TStrings lines;
  lines.SetText(text);
  xmp.MergeFromStrings(lines.Lines, true);
  if (!xmp.Save(Item->GetWritableXMPFileName(), Item->GetMetadataFileName(), Item->CanWriteMetadata()))
    throw EXMPError(Say("The XMP of %s could not be written.", Item->GetFileName()));
  // The cache is dropped before the event fires, so a handler that reads the metadata is not
  // served the values from before the save.
  Item->DropCachedMetadata();
  Item->FireImageEvent(kOnImageMetaUpdated);
}

// Writes the item's packet as a sidecar named by the mask. The read is checked before a name is
// built, so an unreadable packet cannot replace a good sidecar with an empty one.
void TEffectProcessor::ExportXMPFile(TImageItem* Item, TRenameSettings* R, TStrings* Answers,
                                     TCustomScriptObjects* /*ScriptObjects*/) {
  if (!Item || !R) return;
  if (Item->GetFileName().empty()) throw EXMPError(TranslateText("The picture has no file to export the XMP of."));
  TXMP xmp(false);
  // With a catalog open, the packet it keeps for the picture.
  ICatalogServices* services = CatalogServices();
  if (TCatalogContext* context = ContextOf(CatalogContext); context && services)
    services->LoadImageXMP(context, *Item, xmp, GetOptions()->CachedXMP);
  else xmp.Open(Item->GetXMPFileName(), Item->GetMetadataFileName(), Item->CanWriteMetadata());
  if (xmp.ReadFailed()) throw EXMPError(Say("The XMP of %s cannot be read: ", Item->GetFileName()) + xmp.ReadError);

  TStringList answers;
  if (Answers) answers = Answers->Lines;
  std::string name;
  Item->BuildNewName(R->Mask, ContextOf(CatalogContext), GetOptions(), R, &answers, name, true);
  if (Answers) Answers->Lines = answers;
  // The mask may lead into a subfolder but not out of the picture's folder; a name that does ends
  // in an exception and nothing is written.
  const TConfinedPath target = ConfinePath(FolderOfItem(*Item), name, TConfinement::FolderOrBelow);
  if (!target.Ok()) throw EXMPError(Say("The XMP file %s cannot be written: ", name) + target.Error);
  // A sidecar replaces a sidecar, never a picture or any other file.
  if (Present(target.Path) && (!IsRegularFile(target.Path) || !SameText(ExtensionOf(target.Path), ".xmp") ||
                               SameFile(target.Path, Item->GetFileName())))
    throw EXMPError(Say("%s already exists and is no XMP file; it was not replaced.", target.Path));
  if (!xmp.SaveSidecar(target.Path)) throw EXMPError(Say("The XMP file %s could not be written.", target.Path));
}

// ---- converting and saving ----

void TEffectProcessor::ConvertFile(TImageItem* Item, TSaveSettings* S) {
  if (!Item || !S) return;
  const std::string current = Item->GetFileNameExtension();
  // The new extension follows the case of the old one: with ".png" as output, "A.JPG" becomes
  // "A.PNG" and "a.jpg" becomes "a.png". A mixed ".Jpg" takes the output format as written.
  std::string extension = S->OutputFormat;
  if (!HasLowerCaseLetter(current)) extension = AsciiUpper(extension);
  else if (!HasUpperCaseLetter(current)) extension = AsciiLower(extension);
  const std::string name = Item->GetFileName().empty() ? std::string() : WithExtension(Item->GetFileName(), extension);
  // The colours are converted while the item still names its source, whose
  // embedded profile the conversion reads.
  struct TRename {
    TImageItem* Item;
    const std::string& Name;
    // Runs when the function ends, by exception too, so the item takes the new name after the
    // conversion has read the source. An item without a file stays unnamed.
    ~TRename() {
      if (!Name.empty()) Item->SetFileName(Name);
    }
  } rename{Item, name};
  const TDibGraphic* picture = Item->GetPicture();
  if (S->UseICM && picture && !picture->IsEmpty()) {
    // Undo is off during the conversion so that it records no step of its own. The former value is
    // restored on both ways out, rather than simply switching undo on.
    const bool undo = UndoEnabled;
    UndoEnabled = false;
    try {
      std::string source, target, proof;
      ConvertColorProfile(Item, S->ICMSettings.get(), source, target, proof, false);
    } catch (...) {
      UndoEnabled = undo;
      throw;
    }
    UndoEnabled = undo;
  }
}

// TargetFileName names the source whose metadata go into the saved file, while the item's own name
// is where the picture is written. An empty one is filled in before ConvertFile, which may change
// the item's name.
bool TEffectProcessor::SaveWithSettings(TImageItem* Item, TSaveSettings* S, bool RefreshThumbnail) {
  if (!Item || !S) return false;
  TCursorScope hourglass(crHourGlass);
  if (S->TargetFileName.empty()) S->TargetFileName = S->GetFileName();
  if (!SameText(ExtensionOf(S->TargetFileName), ExtensionOf(S->GetFileName())) || S->UseICM) ConvertFile(Item, S);
  // Without a source named the picture's metadata are its own file's.
  const std::string source = S->TargetFileName.empty() ? Item->GetFileName() : S->TargetFileName;
  const std::string profile = S->UseICM ? S->ICMSettings->TargetZCSFile : std::string();
  if (!Item->SaveImageAs(source, profile, S->JPGSaveQuality, S->JPGFileSized ? S->JPGMaxFileSize : 0,
                         S->JPGKeepExif, S->JPGKeepIPTC, true, S->TifCompression))
    return false;
  if (RefreshThumbnail) {
    TOwned<TResizeSettings> thumb = ThumbnailResizeSettingsForRun();
    thumb->Width = GetOptions()->ThumbSize;
    Item->LoadImageSized(thumb.get(), nullptr, nullptr, 85, 85, false, false, false);
    Item->RefreshFileInfo(false);
  }
  // Reached only after a successful save; a failed one returns earlier and keeps the undo steps.
  ClearUndo();
  Item->SetInfoText("");
  if (OnFileChanged) OnFileChanged(Item);
  return true;
}

// Names the item after the target for the time of the save, lets SaveWithSettings write it, then
// gives it the source name back. An empty TargetFileName is filled from the item and stays filled
// in S afterwards.
bool TEffectProcessor::SaveFile(TImageItem* Item, TSaveSettings* S, TRenameSettings* R) {
  if (!Item || !S || !R) return false;
  if (Item->GetFileName().empty()) throw EImageSaveError(TranslateText("The picture has no folder to be saved in."));
  // The source of this save: the run's, else the item's own file.
  if (S->TargetFileName.empty()) S->TargetFileName = Item->GetFileName();

  std::string name;
  TStringList answers = R->UserMacroAnswers;
  Item->BuildNewName(R->Mask, ContextOf(CatalogContext), GetOptions(), R, &answers, name, true);
  R->UserMacroAnswers = answers;
  // OutputFormat is compared with its dot. "x.png" with ".jpg" becomes "x.jpg". With an empty
  // format the extension is stripped here, and the next step adds the item's own.
  if (!SameText(ExtensionOf(name), S->OutputFormat)) name = WithExtension(name, S->OutputFormat);
  const std::string extension = ExtensionOf(name);
  if (extension.empty() || extension == ".") {
    if (extension == ".") name.pop_back();
    name += Item->GetFileNameExtension();
  }
  // The mask names a file in the picture's folder or below it, nowhere else.
  // A backslash in front says "below the folder", as in the masks of the
  // systems that write "\"; a full name must lie inside the folder.
  if (!name.empty() && name[0] == '\\') name.erase(0, 1);
  // Runs after a leading backslash is removed, so "\web\a.jpg" becomes "web/a.jpg" and is resolved
  // below the picture's folder instead of from the root.
  name = ReplaceAllText(name, "\\", "/");
  const TConfinedPath target = ConfinePath(FolderOfItem(*Item), name, TConfinement::FolderOrBelow);
  if (!target.Ok()) throw EImageSaveError(Say("The picture cannot be saved as %s: ", name) + target.Error);
  std::string file = target.Path;

  const fs::path folder = fs::path(file).parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder))
      throw EImageSaveError(Say("The folder %s cannot be made", folder.string()) +
                            (ec ? ": " + ec.message() : std::string("")) + ".");
  }
  const std::string own = Item->GetFileName();
  // Compared by text and by inode, so the item's own file is also recognised through a link or
  // another spelling of its path.
  const bool isOwn = IsRegularFile(own) && (SameText(file, own) || SameFile(file, own));
  if (!S->AllowOverwrite && isOwn) return false;
  // A name the search takes is an empty file of ours until the save fills it.
  std::string reserved;
  if (R->Unique) {
    const std::string unique = GetUniqueFileName(file, -1, "(", ")");
    if (unique.empty()) throw EImageSaveError(Say("No free name could be found for %s.", file));
    file = reserved = unique;
  }
  // Keeps the placeholder if the save wrote to that very name; an empty argument means nothing was
  // written. If the save used "a (1).JPG" for a reserved "a (1).jpg", the leftover is removed, but
  // only while it is still empty.
  auto dropReserved = [&](const std::string& Written) {
    struct stat st {};
    if (!reserved.empty() && reserved != Written && ::lstat(reserved.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size == 0)
      ::unlink(reserved.c_str());
  };

  // The picture saved is the one in memory, or its file's when none is loaded.
  bool loadedHere = false;
  if (TDibGraphic* picture = Item->GetPicture(); !picture || picture->IsEmpty()) {
    // The load must happen before the item is given the target's name, while it still points to
    // the file holding the picture.
    Item->ReloadImage(false, false);
    loadedHere = true;
  }
  struct TFinish {
    TImageItem* Item;
    TSaveSettings* Settings;
    bool Unload;
    // Restores the source name whether the save worked or not, and frees the picture only if it
    // was loaded for this save.
    ~TFinish() {
      Item->SetFileName(Settings->TargetFileName);
      if (Unload) Item->UnloadImage();
    }
  };
  bool saved = false;
  std::string written;
  try {
    TFinish finish{Item, S, loadedHere};
    // The finish object is already in place, so a throw from here on still restores the name. The
    // written name has to be read inside this block, because leaving it sets the name back.
    Item->SetFileName(file);
    saved = SaveWithSettings(Item, S, true);
    // The save may have given the name the output's extension in its own case.
    written = Item->GetFileName();
    if (saved) Item->Remark = written;
  } catch (...) {
    dropReserved(std::string());
    throw;
  }
  dropReserved(saved ? written : std::string());
  return saved;
}

// ---- reloading and stripping ----

void TEffectProcessor::ReloadFromFile(TImageItem* Item, const std::string& FileName, bool PreviewOnly,
                                      bool AutoRotate) {
  if (!Item || FileName.empty() || !IsRegularFile(FileName)) return;
  // Kept in a local declared before the guard, which holds only a reference to it and uses it when
  // the function ends.
  const std::string old = Item->GetFileName();
  struct TPutBack {
    TImageItem* Item;
    const std::string& Name;
    ~TPutBack() {
      // Exceptions are swallowed because one leaving a destructor ends the program.
      try {
        Item->SetFileName(Name);
        Item->RefreshFileInfo(true);
      } catch (...) {
      }
    }
  } putBack{Item, old};
  Item->SetFileName(FileName);
  Item->RefreshMediumInfo();
  // The item now holds the picture of the other file under its own restored name; the old picture
  // is released before loading so that it cannot be mistaken for the new one.
  Item->UnloadImage();
  Item->LoadImage(false, PreviewOnly, AutoRotate, -1);
}

void TEffectProcessor::RemoveExif(TImageItem* Item) {
  // The Exif and the location with it; the IPTC and XMP texts the user wrote stay.
  if (!Item || !Item->CanWriteMetadata()) return;
  std::unique_ptr<TTif> tif;
  Item->OpenMetadata(tif);
  // Saving metadata that were read only in part could lose the rest, so this stops before anything
  // is removed.
  if (tif->LoadedPartly) throw EImageSaveError(Say("The metadata of %s cannot be read in full.", Item->GetFileName()));
  bool removed = tif->HasExif() && tif->RemoveExif();
  // RemoveGPS stands first so that it runs even when the Exif is already gone; the other way
  // round, the short circuit would skip it.
  removed = tif->RemoveGPS() || removed;
  // With nothing removed the file is not rewritten.
  if (!removed) return;
  const bool saved = tif->SaveMetadata();
  // Dropped before the result is tested, so a failed save does not leave cached metadata behind
  // either.
  Item->DropCachedMetadata();
  if (!saved) throw EImageSaveError(Say("The Exif of %s could not be removed.", Item->GetFileName()));
}

}  // namespace trovisk
