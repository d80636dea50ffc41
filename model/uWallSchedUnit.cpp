/*
 * Start-up and shut-down of the image model, together with the tables they fill and the file-name
 * and colour-profile lookups that use some of them. InitModelUnit does its work on the first of
 * its counted calls, and DoneModelUnit undoes it on the last. Both take the application lock first
 * and the model lock inside it while the type tables change. The file tests take that same model
 * lock, so they see the tables either before or after such a change. The tables live in
 * function-local statics that are emptied at shut-down but not freed, so a later start-up can fill
 * them again.
 */
#include "model/uWallSchedUnit.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "foundation/omPublic.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "imaging/EnAviGr.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnNonGr.h"
#include "imaging/EnPcdGr.h"
#include "imaging/EnPsdGr.h"
#include "imaging/EnPspGr.h"
#include "imaging/Graphic.h"
#include "imaging/ImageModelServices.h"
#include "imaging/meta/EnRawGr.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSched.h"
#include "model/uWallSchedEffect.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedImageModel.h"
#include "model/uReader.h"
#include "model/uWallSchedRawDevelopment.h"
#include "model/uWallSchedUsers.h"
#include "platform/AppPaths.h"

namespace trovisk {

namespace fs = std::filesystem;
using Guard = std::lock_guard<std::recursive_mutex>;

int64_t MaxLoadFileSize = 314572800;
bool OfflineMode = false;
bool PreviewMode = false;
bool CopyingImageItems = false;
bool LoadingImageItems = false;

namespace {

// Start-up calls not yet matched by a shut-down call. InitModelUnit and DoneModelUnit change it
// under the application lock; the step from 0 to 1 fills the tables and the step from 1 to 0
// empties them.
int g_initCount = 0;

// Entries need the upper-case form with the leading dot, because IsWritableImageFile compares them
// exactly with an upper-cased extension. An entry such as ".psd" would not match.
const char* const kReadOnlyExtensions[] = {
    ".EPS", ".CRW", ".CR2", ".ARW", ".SR2", ".ERF", ".NEF", ".PEF", ".RAW", ".X3F",
    ".MRW", ".ORF", ".ORD", ".DNG", ".RAF", ".DCR", ".SRF", ".PSD", ".PDD", ".PCD",
    ".PSP", ".PSPIMAGE", ".AVI", ".JFIF", ".RLE", ".DIB", ".STN", ".AI"};

// InitModelUnit pairs these with SortCaptions by index, looping over the size of that table. The
// two must keep the same count, 15, or the loop would read past this list.
const char* const kSortNames[] = {"None", "Ignored", "Headline", "File Date Stamp", "File Size",
                                  "Image Dimensions", "File Path", "Photo Date", "Rating", "Color Label",
                                  "Cataloged Y/N", "XMP Sync'ed", "File Extension", "File Name", "Script"};

// The order is that of TCollectionFilter, so a filter's value is the index of its caption:
// cfRAWFile is 4, and entry 4 is "RAW Files". A filter added to the enum needs its caption at the
// same place here and a larger FilterCaptions table.
const char* const kFilterNames[] = {
    "No Filter", "Script", "Jpeg Files", "Tif Files", "RAW Files", "Other Files", "No Color Label",
    "Any Color Label", "Red Colored", "Yellow Colored", "Green Colored", "Blue Colored", "Purple Colored",
    "No Rating", "Any Rating", "1 Star Rating", "2 Star Rating", "3 Star Rating", "4 Star Rating",
    "5 Star Rating", "XMP Sync'ed", "XMP Unsync'ed", "Bookmarked", "Not Bookmarked", "Online", "Offline",
    "Cataloged", "Not cataloged"};

// The adapter types this unit registered, removed again when it ends.
std::vector<std::string>& AdapterExtensions() {
  // Made on first use and not deleted, so the reference stays valid even while other statics are
  // being destroyed at program exit. The accessors below work the same way.
  static auto* list = new std::vector<std::string>;
  return *list;
}

std::vector<std::string>& ReadOnlyList() {
  static auto* list = new std::vector<std::string>;
  return *list;
}

TOwned<TCustomPhantomExtentions>& CompanionList() {
  static auto* list = new TOwned<TCustomPhantomExtentions>;
  return *list;
}

TOwned<TImageMetaMappings>& XMPMappingList() {
  static auto* list = new TOwned<TImageMetaMappings>;
  return *list;
}

TOwned<TImageMetaMappings>& IPTCMappingList() {
  static auto* list = new TOwned<TImageMetaMappings>;
  return *list;
}

// Both lists are made anew, so a second start-up does not double the rows. UDF2 has two rows in
// each list and row order counts: IPTC has ByLine before ImageCredit, while XMP has the credit
// before the creator.
void BuildFieldMappings() {
  const std::string photoshop = "http://ns.adobe.com/photoshop/1.0/";
  const std::string dc = "http://purl.org/dc/elements/1.1/";
  IPTCMappingList() = Make<TImageMetaMappings>("IPTCMappings");
  IPTCMappingList()->AddMapping("ImageName", "", "ObjectName");
  IPTCMappingList()->AddMapping("ImageDescription", "", "ImageCaption");
  IPTCMappingList()->AddMapping("UDF1", "", "Copyright");
  IPTCMappingList()->AddMapping("UDF2", "", "ByLine");
  IPTCMappingList()->AddMapping("UDF2", "", "ImageCredit");
  XMPMappingList() = Make<TImageMetaMappings>("XMPMappings");
  XMPMappingList()->AddMapping("ImageName", photoshop, "photoshop:headline");
  XMPMappingList()->AddMapping("ImageDescription", dc, "dc:description");
  XMPMappingList()->AddMapping("UDF1", dc, "dc:rights");
  XMPMappingList()->AddMapping("UDF2", photoshop, "photoshop:credit");
  XMPMappingList()->AddMapping("UDF2", dc, "dc:creator");
}

std::array<std::string, 15>& SortCaptions() {
  static auto* table = new std::array<std::string, 15>;
  return *table;
}

std::array<std::string, 28>& FilterCaptions() {
  static auto* table = new std::array<std::string, 28>;
  return *table;
}

// The extension with its dot; empty for a name without one.
std::string Extension(const std::string& FileName) {
  // A dot counts when it comes after the last separator, of either kind. "a.b/c" has its dot at 1
  // and its slash at 3, so the result is empty; "a/b.tar.gz" gives ".gz".
  const size_t slash = FileName.find_last_of("/\\");
  const size_t dot = FileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return FileName.substr(dot);
}

// Changes plain ASCII letters and leaves other bytes alone, so the result does not depend on the
// locale and UTF-8 sequences in a name stay whole.
std::string Upper(std::string Text) {
  for (char& c : Text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Text;
}

// The error-code form is used so that a path that cannot be examined counts as no file instead of
// raising.
bool IsFile(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_regular_file(Name, ec);
}

// The bitmap and icon files Qt reads, as the picture container's plain bitmap.
TGraphic* NewBitmap() { return new TBitmap; }

// Looks in two registries: the graphic classes, asked with a file mask, and the picture
// container's formats, compared in lower case. The extension comes without its dot, as in "PSD".
bool HasPictureFormat(const std::string& Extension) {
  if (GetGraphicClassForFile("*." + Extension)) return true;
  std::string lower = Extension;
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
  // have.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const TPictureFileFormat& format : PictureFileFormats())
    if (format.Extension == lower) return true;
  return false;
}

// The RAW types, all read by the RAW graphic.
constexpr std::pair<const char*, const char*> kRawTypes[] = {
    {"CRW", "Canon RAW file"},    {"CR2", "Canon RAW v2 file"}, {"ARW", "Sony Alpha RAW file"},
    {"SR2", "Sony RAW v2 file"},  {"ERF", "Epson RAW file"},    {"NEF", "Nikon RAW file"},
    {"PEF", "Pentax RAW file"},   {"RAW", "RAW file"},          {"X3F", "Sigma RAW file"},
    {"MRW", "Minolta RAW file"},  {"ORF", "Olympus RAW file"},  {"ORD", "Olympus RAW Data"},
    {"DNG", "Digital Negative"},  {"RAF", "Fuji RAW file"},     {"DCR", "Kodak RAW file"},
    {"SRF", "Sony RAW file"}};

// Removes a RAW extension when TRawGraphic is the class that answers for it; an extension held by
// another class stays registered.
void UnregisterRawTypes() {
  for (const auto& [ext, description] : kRawTypes)
    if (GetGraphicClassForFile(std::string("*.") + ext) == GraphicClassOf<TRawGraphic>()) UnregisterGraphicFormat(ext);
}

// Rebuilds the type tables from the start, which is why it first takes out its own bitmap and RAW
// registrations. The caller holds the model lock, since the file tests may be running on other
// threads.
void FillFileTypes() {
  UnregisterPictureFormat(NewBitmap);
  UnregisterRawTypes();
  ReadOnlyList().clear();
  CompanionList() = Make<TCustomPhantomExtentions>();
  // Fractal and RAW types come with their graphic classes; metafiles have no
  // reader here.
  auto add = [](const char* Extension, const char* Description, TDibGraphicClass Class) {
    // A type that already has a reader is left as it is and is not recorded, so shut-down does not
    // remove a registration that was made elsewhere.
    if (HasPictureFormat(Extension)) return;
    RegisterGraphicFormat(Extension, TranslateText(Description), Class);
    AdapterExtensions().push_back(Extension);
  };
  add("PSD", "Photoshop file", GraphicClassOf<TEnPsdGraphic>());
  add("PDD", "Photoshop file", GraphicClassOf<TEnPsdGraphic>());
  add("PCD", "Photo CD file", GraphicClassOf<TEnPcdGraphic>());
  add("PSP", "PaintshopPro file", GraphicClassOf<TEnPspGraphic>());
  add("PSPIMAGE", "PaintshopPro file", GraphicClassOf<TEnPspGraphic>());
  add("AVI", "AVI file", GraphicClassOf<TEnAviGraphic>());
  // NewBitmap also serves as the key for removal: UnregisterPictureFormat gets the same function
  // here and at shut-down. Registering with another function would leave these entries behind.
  if (!HasPictureFormat("BMP")) RegisterPictureFormat("BMP", TranslateText("Bitmap file"), NewBitmap);
  if (!HasPictureFormat("ICO")) RegisterPictureFormat("ICO", TranslateText("Windows icon"), NewBitmap);
  UnregisterNonImageFormats();
  // Files listed but not decoded show the placeholder picture.
  SetNonImageGraphicClass(GraphicClassOf<TEnNonGraphic>());
  RegisterNonImageFormats();
  // RAW types are not noted in AdapterExtensions, because UnregisterRawTypes finds them again by
  // their class. Without a converter they are not registered here at all.
  if (IsRawConverterAvailable())
    for (const auto& [ext, description] : kRawTypes)
      RegisterGraphicFormat(ext, TranslateText(description), GraphicClassOf<TRawGraphic>());
  UpdateGraphicExtensions();
  for (const char* ext : kReadOnlyExtensions) ReadOnlyList().push_back(ext);
  CompanionList()->SetDefaults();
  // Without a data folder (the foundation not started) there is nowhere to put the rules.
  RenameRulesFile() = DataPath.empty() ? std::string() : DataPath + "RenameRules.qeb";
  // The template is copied just when no rules file exists yet, so one already in use is not
  // overwritten. The data folder is tried first; a missing template or a failed copy moves on to
  // the next folder. If both fail, the path stays set although there is no file.
  if (!RenameRulesFile().empty() && !IsFile(RenameRulesFile())) {
    // The installed template lies in the data folder or beside the program.
    for (const std::string& folder : {DataPath, GetProgramFolder()}) {
      const std::string install = (fs::path(folder) / "RenameRules.qebinst").string();
      std::error_code ec;
      if (IsFile(install) && fs::copy_file(install, RenameRulesFile(), ec)) break;
    }
  }
  // 300 x 1024 x 1024 bytes. It is set on each filling, so a limit changed at run time does not
  // outlast a new start-up.
  MaxLoadFileSize = 314572800;
}

// The profile named by the setting, else the first default name found; empty
// when that file does not exist.
std::string ProfilePath(const std::string& Setting, std::initializer_list<const char*> Defaults) {
  // The default names are tried in order of preference and the first one found ends the loop. When
  // none is found, the fallback stays empty.
  std::string fallback;
  for (const char* name : Defaults)
    if (fallback = FindColorProfile(name); !fallback.empty()) break;
  // The fallback goes in as the default of the read, and the file test applies to whatever comes
  // back. A stored path whose file is gone therefore gives an empty result even when a default
  // profile was found.
  std::string path = ReadStoreValue("ICM", Setting, fallback).AsString();
  return IsFile(path) ? path : std::string();
}

}  // namespace

// "photo.jpg" is looked up as ".JPG", so an entry of GraphicExtensions has to be in upper case
// with its dot to be found. A name without an extension is unsupported.
bool IsSupportedImageFile(const std::string& FileName) {
  Guard guard(ModelLock());
  const std::string ext = Upper(Extension(FileName));
  return !ext.empty() && std::find(GraphicExtensions.begin(), GraphicExtensions.end(), ext) != GraphicExtensions.end();
}

bool IsSupportedNonImageFile(const std::string& FileName) {
  Guard guard(ModelLock());
  const std::string ext = Upper(Extension(FileName));
  if (ext.empty()) return false;
  // These entries are upper-cased for the comparison, so their own letter case does not matter,
  // unlike that of GraphicExtensions.
  for (const std::string& entry : NonImageExtensions())
    if (Upper(entry) == ext) return true;
  return false;
}

bool IsWritableImageFile(const std::string& FileName) {
  Guard guard(ModelLock());
  // This call takes the model lock a second time on the same thread, which works because the mutex
  // is recursive.
  if (IsSupportedNonImageFile(FileName)) return false;
  const std::string ext = Upper(Extension(FileName));
  const std::vector<std::string>& list = ReadOnlyList();
  return std::find(list.begin(), list.end(), ext) == list.end();
}

const std::vector<std::string>& ReadOnlyExtensions() { return ReadOnlyList(); }

std::vector<std::string> ColorProfileFolders() {
  std::vector<std::string> folders;
  auto add = [&](const std::string& Folder) {
    if (Folder.empty()) return;
    // One form for every folder: the closing slash lets the duplicate test work by plain
    // comparison and lets FindColorProfile append a name directly.
    std::string f = Folder.back() == '/' ? Folder : Folder + "/";
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
  };
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // Unset and empty are treated alike, as the XDG base directory rules ask; ~/.local/share then
  // stands in for the data home.
  if (dataHome && *dataHome) add(std::string(dataHome) + "/icc");
  else if (home && *home) add(std::string(home) + "/.local/share/icc");
  if (home && *home) add(std::string(home) + "/.color/icc");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= dirs.size()) {
    // The last entry has no colon after it, so the position is cut to the length of the text.
    // "/a::/b" gives "/a" from 0 to 2, an empty entry at 3 that is skipped, and "/b" from 4 to 6;
    // start then becomes 7 and the loop ends.
    const size_t colon = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, colon - start);
    if (!dir.empty()) add(dir + (dir.back() == '/' ? "" : "/") + "color/icc");
    start = colon + 1;
  }
  return folders;
}

std::string FindColorProfile(const std::string& Name) {
  // The search goes by bare file name, so a name with a slash in it finds nothing.
  if (Name.empty() || Name.find('/') != std::string::npos) return {};
  for (const std::string& folder : ColorProfileFolders()) {
    std::error_code ec;
    // A file directly in the folder wins over one in its sub-folders, and an earlier folder wins
    // over a later one.
    if (IsFile(folder + Name)) return folder + Name;
    if (!fs::is_directory(folder, ec)) continue;
    // Sub-folders in name order, so the answer does not depend on the directory's order.
    std::vector<std::string> found;
    // An error while walking ends the walk of this folder without raising; matches collected up to
    // then still count.
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->path().filename() == Name && IsFile(it->path().string())) found.push_back(it->path().string());
    if (!found.empty()) return *std::min_element(found.begin(), found.end());
  }
  return {};
}

std::string& AdobeProfilePath() {
  static auto* path = new std::string;
  return *path;
}

std::string& RenameRulesFile() {
  static auto* path = new std::string;
  return *path;
}

// This pointer and the two below are null before start-up and again after shut-down, which
// destroys the objects. Callers must not keep them beyond that.
TCustomPhantomExtentions* CompanionRules() { return CompanionList().get(); }
TImageMetaMappings* XMPFieldMappings() { return XMPMappingList().get(); }
TImageMetaMappings* IPTCFieldMappings() { return IPTCMappingList().get(); }

const std::array<std::string, 15>& SortNames() { return SortCaptions(); }
const std::array<std::string, 28>& FilterNames() { return FilterCaptions(); }

void InitModelUnit() {
  Guard unitGuard(ApplicationLock());
  // Later calls add to the count and return, so each call needs its own DoneModelUnit.
  if (g_initCount++ > 0) return;
  IgnoreTranslationProperty("TXMPSyncReadSettings", "StoreCategoryGUID");
  IgnoreTranslationProperty("TXMPSyncWriteSettings", "StoreCategoryGUID");
  ModelLock();
  // Has to come before the user is made, because a new TztUser takes its password from the digest
  // setting that this call may write.
  SecureDefaultUserPassword();
  // A user set before start-up is kept.
  if (!CurrentUser()) {
    TOwned<TztUser> admin = Make<TztUser>();
    admin->GUID = AdministratorGUID;
    admin->UserName = "Admin";
    admin->FullUserName = "Administrator";
    SetCurrentUser(std::move(admin));
  }
  OfflineMode = ReadStoreValue("", "OfflineMode", 0).AsInteger() == 1;
  InitReaderUnit();
  AdobeProfilePath() = ProfilePath("AdobeFileName", {"adod6522.icm", "AdobeRGB1998.icc", "compatibleWithAdobeRGB1998.icc"});
  SRGBProfilePath() = ProfilePath("sRGBFileName", {"sRGB Color Space Profile.icm", "sRGB.icc"});
  BuildFieldMappings();
  // The image core's readers reach these model routines through what is registered here.
  InstallImageItemMacroFactory();
  RegisterImageModelServices({FindEmbeddedJpeg, DrawCenteredText});
  // A save carries its source's XMP packet, read and written through the XMP layer.
  SetSaveXMPSource(FileSaveXMPSource());
  RegisterModelRawDevelopment();
  SetRawGraphicClass(GraphicClassOf<TRawGraphic>());
  {
    // Held for the type tables alone and released before the steps that follow.
    Guard guard(ModelLock());
    FillFileTypes();
  }
  CopyingImageItems = LoadingImageItems = false;
  FillEffectNames();
  BuildEffectPrototypes();
  InitEffectProcessorUnit();
  InstallImageModelOptionsReader();
  // The captions are translated once, here; a language chosen later does not change them until the
  // next start-up.
  for (size_t i = 0; i < SortCaptions().size(); ++i) SortCaptions()[i] = TranslateText(kSortNames[i]);
  for (size_t i = 0; i < FilterCaptions().size(); ++i) FilterCaptions()[i] = TranslateText(kFilterNames[i]);
}

void DoneModelUnit() {
  Guard unitGuard(ApplicationLock());
  // A call without a matching start-up does nothing, so the count cannot drop below zero.
  if (g_initCount == 0 || --g_initCount > 0) return;
  WriteStoreValue("", "PreviewMode", PreviewMode ? 1 : 0);
  {
    Guard guard(ModelLock());
    ReadOnlyList().clear();
    CompanionList().reset();
    XMPMappingList().reset();
    IPTCMappingList().reset();
    UnregisterPictureFormat(NewBitmap);
    // The class is looked up first, so a type that was unregistered in the meantime is passed
    // over.
    for (const std::string& ext : AdapterExtensions())
      if (GetGraphicClassForFile("*." + ext)) UnregisterGraphicFormat(ext);
    AdapterExtensions().clear();
    UnregisterNonImageFormats();
    SetNonImageGraphicClass(nullptr);
    UnregisterRawTypes();
  }
  UnregisterModelRawDevelopment();
  SetRawGraphicClass(nullptr);
  RegisterImageModelServices({});
  SetSaveXMPSource(nullptr);
  SetMacroImageItemFactory(nullptr);
  RemoveImageModelOptionsReader();
  DoneEffectProcessorUnit();
  FreeEffectPrototypes();
  // Drops the current user; CurrentUser returns null from here on, and pointers taken from it
  // earlier must no longer be used.
  SetCurrentUser(nullptr);
  ClearEffectNames();
  SortCaptions().fill({});
  FilterCaptions().fill({});
  AdobeProfilePath().clear();
  SRGBProfilePath().clear();
  RenameRulesFile().clear();
}

}  // namespace trovisk
