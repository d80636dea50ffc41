/*
 * Keeps the data behind FTP uploads: connection profiles and a record of the files sent. The
 * tables at the top name the members that are published, and sorting refers to those names.
 * AddFile fills the record, deriving server names from LocalRoot, which therefore has to be set
 * first. IsChanged compares an entry with another record to find what needs sending, and SortItems
 * puts the entries in upload order. Saving a record also enters the saved file in it.
 */
#include "model/uFTP.h"

#include <QString>

#include <filesystem>

#include "foundation/PasswordScrambler.h"
#include "foundation/omPublicFiles.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk {

// Both passwords are published through their reference accessors. Naming the clear-text accessors
// here would put the passwords themselves into the stored profile.
TROVISK_PUBLISHED(TFTPProfile,
  Published("FTPHost", &TFTPProfile::FTPHost),
  Published("FTPPort", &TFTPProfile::FTPPort),
  Published("FTPUser", &TFTPProfile::FTPUser),
  Published("FTPPassword", &TFTPProfile::GetFTPPasswordReference, &TFTPProfile::SetFTPPasswordReference),
  Published("FTPTarget", &TFTPProfile::FTPTarget),
  Published("FTPChanges", &TFTPProfile::FTPChanges),
  Published("FTPPassive", &TFTPProfile::FTPPassive),
  Published("FTPLogging", &TFTPProfile::FTPLogging),
  Published("FTPProxyHost", &TFTPProfile::FTPProxyHost),
  Published("FTPProxyPort", &TFTPProfile::FTPProxyPort),
  Published("FTPProxyUserName", &TFTPProfile::FTPProxyUserName),
  Published("FTPProxyPassword", &TFTPProfile::GetFTPProxyPasswordReference,
            &TFTPProfile::SetFTPProxyPasswordReference))

TROVISK_PUBLISHED(TFTPProfiles)

TROVISK_PUBLISHED(TFTPProfileModel,
  Published("Profiles", &TFTPProfileModel::Profiles))

TROVISK_PUBLISHED(TFTPFileItem,
  Published("LocalFileName", &TFTPFileItem::LocalFileName),
  Published("FTPFileName", &TFTPFileItem::FTPFileName),
  Published("ImageItemGUID", &TFTPFileItem::ImageItemGUID),
  Published("ImageItemCollectionGUID", &TFTPFileItem::ImageItemCollectionGUID),
  Published("ImageItemGalleryGUID", &TFTPFileItem::ImageItemGalleryGUID),
  Published("ImageItemFileName", &TFTPFileItem::ImageItemFileName),
  Published("ImageItemDimensions", &TFTPFileItem::ImageItemDimensions),
  Published("ThumbItemDimensions", &TFTPFileItem::ThumbItemDimensions),
  Published("ImageItemFileStamp", &TFTPFileItem::ImageItemFileStamp).AsDate(),
  Published("ImageItemFileSize", &TFTPFileItem::ImageItemFileSize),
  Published("SortLength", &TFTPFileItem::GetSortLength))

TROVISK_PUBLISHED(TFTPFileItems,
  Published("FTPRoot", &TFTPFileItems::FTPRoot),
  Published("LocalRoot", &TFTPFileItems::LocalRoot),
  Published("TemplateTag", &TFTPFileItems::TemplateTag),
  Published("VersionInfo", &TFTPFileItems::VersionInfo),
  Published("Additional", &TFTPFileItems::Additional))

TROVISK_PUBLISHED(TFTPFileModel,
  Published("FTPItems", &TFTPFileModel::FTPItems))

namespace fs = std::filesystem;

// The exact comparison spares the conversion to QString in the common case. QString is needed
// because folding single bytes would miss letters outside ASCII in UTF-8 text.
bool SameTextIgnoringCase(const std::string& A, const std::string& B) {
  if (A == B) return true;
  return QString::fromStdString(A).compare(QString::fromStdString(B), Qt::CaseInsensitive) == 0;
}

// Works on the text of the paths alone, so the file need not exist and symbolic links are not
// followed. With Root "/web", "/web/img/../a.jpg" gives "a.jpg", while "/other/a.jpg" comes back
// unchanged.
std::string RelativeLocalName(const std::string& Root, const std::string& FileName) {
  if (Root.empty() || FileName.empty()) return FileName;
  const fs::path root = fs::path(Root).lexically_normal();
  const fs::path file = fs::path(FileName).lexically_normal();
  if (root.is_absolute() != file.is_absolute()) return FileName;
  const fs::path relative = file.lexically_relative(root);
  // An empty result means the paths have no common base, such as different drives; "." means
  // FileName is Root itself.
  if (relative.empty() || relative == ".") return FileName;
  // The generic form uses forward slashes on every platform, as names on the server need.
  const std::string text = relative.generic_string();
  // Only a whole ".." component leads out of Root; a file called "..a.jpg" inside it is still
  // accepted.
  if (text == ".." || text.rfind("../", 0) == 0) return FileName;
  return text;
}

// ---- TFTPProfile ----

namespace {

// An older profiles file kept the passwords scrambled.
std::string FromScrambled(const std::string& Stored) { return UnscrambleText(Stored); }

}  // namespace

// Each reference gets its own name and error text; FromScrambled lets it read a value from an
// older file.
TFTPProfile::TFTPProfile()
    : password_("FTPPassword", "The FTP password could not be stored", FromScrambled, true),
      proxyPassword_("FTPProxyPassword", "The FTP proxy password could not be stored", FromScrambled, true) {}

void TFTPProfile::AfterConstruction() {
  TXOMObject::AfterConstruction();
  FTPHost.clear();
  FTPPort = 21;
  FTPUser = "Anonymous";
  FTPTarget.clear();
  FTPChanges = true;
  FTPPassive = true;
  FTPLogging = false;
  FTPProxyHost.clear();
  FTPProxyPort = 80;
  FTPProxyUserName.clear();
}

std::string TFTPProfile::GetCaption() const {
  return FTPUser + "@" + FTPHost + " (" + std::to_string(FTPPort) + ")";
}

void TFTPProfile::ForgetSecrets() {
  password_.Remove();
  proxyPassword_.Remove();
}

// FTPTarget is not compared, so of two profiles that differ only in target folder the first is
// found.
TFTPProfile* TFTPProfiles::FindProfile(const std::string& Host, int32_t Port, const std::string& User) const {
  for (int i = 0; i < Count(); ++i) {
    TFTPProfile* p = GetItem(i);
    if (p->FTPHost == Host && p->FTPPort == Port && p->FTPUser == User) return p;
  }
  return nullptr;
}

// ---- TFTPProfileModel ----

TFTPProfileModel::~TFTPProfileModel() { Profiles.reset(); }

void TFTPProfileModel::AfterConstruction() {
  TXOMModel::AfterConstruction();
  // An existing list is kept; otherwise the model becomes the owner of a new one.
  if (!Profiles) Profiles = Make<TFTPProfiles>("Profiles", 0, this);
}

void TFTPProfileModel::BeforeDestruction() {
  // The list goes before the base class tears down the model it belongs to. The reset in the
  // destructor then finds nothing left to do.
  Profiles.reset();
  TXOMModel::BeforeDestruction();
}

// ---- TFTPFileItem ----

void TFTPFileItem::AfterConstruction() {
  TXOMObject::AfterConstruction();
  ImageItemDimensions = "0x0";
  ThumbItemDimensions = "0x0";
}

// Files in the root go before nested ones: "b.html" gives 6, "img/a.jpg" gives 9 + 1000 = 1009.
// The record file is recognised by its name anywhere in FTPFileName, so it also sorts last inside
// a folder.
int32_t TFTPFileItem::GetSortLength() const {
  if (FTPFileName.find(kFTPModelFileName) != std::string::npos) return 99999999;
  // The two limits keep any other name below 90001000, so it can neither overflow nor pass the
  // record file's 99999999.
  int32_t length = static_cast<int32_t>(std::min<size_t>(FTPFileName.size(), 1000000));
  for (char c : FTPFileName)
    if ((c == '/' || c == '\\') && length < 90000000) length += 1000;
  return length;
}

// ---- TFTPFileItems ----

int64_t TFTPFileItems::GetTotalSize() const {
  int64_t total = 0;
  for (int i = 0; i < Count(); ++i) {
    // With an error code a missing file is skipped instead of raising.
    std::error_code ec;
    const auto size = fs::file_size(GetItem(i)->LocalFileName, ec);
    if (ec) continue;
    // A sum that would exceed 64 bits yields 0 for the whole list rather than a wrapped number.
    // Since total never goes negative, the unsigned comparison is exact.
    if (static_cast<uint64_t>(size) > static_cast<uint64_t>(INT64_MAX - total)) return 0;
    total += static_cast<int64_t>(size);
  }
  return total;
}

// Field selects which name is compared, so both public lookups share this linear search.
TFTPFileItem* TFTPFileItems::FindByName(std::string TFTPFileItem::*Field, const std::string& Name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameTextIgnoringCase(GetItem(i)->*Field, Name)) return GetItem(i);
  return nullptr;
}

TFTPFileItem* TFTPFileItems::FindByFTPFileName(const std::string& Name) const {
  return FindByName(&TFTPFileItem::FTPFileName, Name);
}

TFTPFileItem* TFTPFileItems::FindByLocalFileName(const std::string& Name) const {
  return FindByName(&TFTPFileItem::LocalFileName, Name);
}

// No entry at all counts as changed. Stamps are compared for exact equality, so the smallest
// difference means a new upload.
bool TFTPFileItems::IsChanged(const TFTPFileItem* Item) const {
  if (!Item) return true;
  const TFTPFileItem* known = FindByFTPFileName(Item->FTPFileName);
  return !known || known->ImageItemFileSize != Item->ImageItemFileSize ||
         known->ImageItemFileStamp != Item->ImageItemFileStamp;
}

// These are published names, not C++ members: "SortLength" reaches GetSortLength through the table
// above, so a rename there must be repeated here.
void TFTPFileItems::SortItems() { Sort({"SortLength", "LocalFileName"}, stAscending); }

// ---- TFTPFileModel ----

TFTPFileModel::~TFTPFileModel() { FTPItems.reset(); }

void TFTPFileModel::AfterConstruction() {
  TXOMModel::AfterConstruction();
  if (!FTPItems) FTPItems = Make<TFTPFileItems>("FTPItems", 0, this);
}

void TFTPFileModel::BeforeDestruction() {
  FTPItems.reset();
  TXOMModel::BeforeDestruction();
}

TFTPFileItem* TFTPFileModel::AddFile(const std::string& LocalFileName, TXOMObject* Gallery,
                                     const std::string& ThumbDimensions, const std::string& ImageDimensions,
                                     bool AlwaysNew, TImageItem* ImageItem, TXOMObject* Collection) {
  if (!AlwaysNew)
    if (TFTPFileItem* found = FTPItems->FindByLocalFileName(LocalFileName)) return found;
  TFTPFileItem* item = FTPItems->Add();
  item->LocalFileName = LocalFileName;
  item->FTPFileName = RelativeLocalName(FTPItems->LocalRoot, LocalFileName);
  // The entry is already in the list at this point. If a later step raises, it stays there with
  // what was filled so far and is still returned.
  try {
    if (Collection) item->ImageItemCollectionGUID = Collection->GUID;
    if (Gallery) item->ImageItemGalleryGUID = Gallery->GUID;
    if (ImageItem) {
      item->ImageItemGUID = ImageItem->GUID;
      item->ImageItemFileSize = ImageItem->FileSize;
      item->ImageItemFileStamp = ImageItem->FileStamp;
      item->ImageItemFileName = ImageItem->GetFileName();
    } else {
      // By the exact name: a "*" or "?" in it is no wildcard here.
      std::error_code ec;
      const auto size = fs::file_size(LocalFileName, ec);
      // The stamp is asked for only if the size could be read, so a vanished file gets 0 for both.
      item->ImageItemFileSize = ec ? 0 : static_cast<uint32_t>(size);
      item->ImageItemFileStamp = ec ? 0 : GetFileAge(LocalFileName);
    }
    item->ImageItemDimensions = ImageDimensions;
    item->ThumbItemDimensions = ThumbDimensions;
  } catch (const std::exception&) {
  }
  return item;
}

void TFTPFileModel::SaveToFile(const std::string& FileName, bool Compressed) {
  try {
    // Saving comes first so that AddFile finds the finished file and can read its size and stamp.
    // If saving raises, no entry is added.
    TXOMModel::SaveToFile(FileName, Compressed);
    AddFile(FileName);
  } catch (const std::exception&) {
  }
}

}  // namespace trovisk
