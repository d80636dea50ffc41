/*
 * Keeps user accounts, their rights and the default password's digest. SecureDefaultUserPassword
 * turns a plain setting into the digest, and each new TztUser starts with that digest and a fresh
 * set of three rights. ReadRecord then replaces these values with those of a table row. The
 * current user is one process-wide object owned by its holder.
 */
#include "model/uWallSchedUsers.h"

#include "foundation/md5.h"
#include "foundation/omPublic.h"

namespace trovisk {

// Published through the accessors, so code that works by property name deals in levels and not in
// flag bits.
TROVISK_PUBLISHED(TAuthorizationItem,
  Published("Level", &TAuthorizationItem::GetLevel, &TAuthorizationItem::SetLevel))

TROVISK_PUBLISHED(TUserAuthorization,
  Published("Catalog", &TUserAuthorization::Catalog),
  Published("User", &TUserAuthorization::User),
  Published("Image", &TUserAuthorization::Image))

TROVISK_PUBLISHED(TztUser,
  Published("UserName", &TztUser::UserName),
  Published("UserPassword", &TztUser::UserPassword),
  Published("FullUserName", &TztUser::FullUserName),
  Published("DefaultShare", &TztUser::GetDefaultShare, &TztUser::SetDefaultShare),
  Published("Authorization", &TztUser::Authorization))

void TAuthorizationItem::AfterConstruction() {
  TZTIObject::AfterConstruction();
  // A new right starts at 100, which sets flag 2 alone, so CanWrite is false.
  SetLevel(100);
}

// Asked from the highest level down, because a higher level also carries the bits of the lower
// ones: 300 is kept as 2 + 4 + 8, and testing flag 2 first would give 100.
int32_t TAuthorizationItem::GetLevel() const {
  if (Flags_ & 1) return 400;
  if (Flags_ & 8) return 300;
  if (Flags_ & 4) return 200;
  if (Flags_ & 2) return 100;
  return 0;
}

// Levels between the steps round down: 250 sets flags 2 and 4 and reads back as 200. Below 100,
// negative values included, no flag is set.
void TAuthorizationItem::SetLevel(int32_t Value) {
  Flags_ = 0;
  if (Value >= 100) Flags_ |= 2;
  if (Value >= 200) Flags_ |= 4;
  if (Value >= 300) Flags_ |= 8;
  if (Value >= 400) Flags_ |= 1;
}

void TUserAuthorization::AfterConstruction() {
  TZTIObject::AfterConstruction();
  Catalog = Make<TAuthorizationItem>();
  User = Make<TAuthorizationItem>();
  Image = Make<TAuthorizationItem>();
}

void TUserAuthorization::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  Catalog.reset();
  User.reset();
  Image.reset();
}

void TUserAuthorization::GrantAll() {
  for (TAuthorizationItem* item : {Catalog.get(), User.get(), Image.get()}) item->SetLevel(1000);
}

namespace {

constexpr char kUsersSection[] = "Users";
constexpr char kDigestSetting[] = "DefaultUserPasswordDigest";
constexpr char kPlainSetting[] = "DefaultUserPassword";

std::string StoredText(const char* Name) {
  const Variant value = ReadStoreValue(kUsersSection, Name, Variant::Null());
  return value.IsEmptyOrNull() ? std::string() : value.AsString();
}

}  // namespace

bool IsPasswordDigest(const std::string& Text) {
  if (Text.size() != 32) return false;
  for (char c : Text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string DefaultUserPasswordDigest() {
  std::string digest = StoredText(kDigestSetting);
  return IsPasswordDigest(digest) ? digest : std::string();
}

// The digest is read back after writing. If it differs, the plain setting stays and the next
// start-up tries again.
void SecureDefaultUserPassword() {
  const Variant plain = ReadStoreValue(kUsersSection, kPlainSetting, Variant::Null());
  if (plain.IsEmptyOrNull()) return;
  const std::string text = plain.AsString();
  if (!text.empty()) {
    WriteStoreValue(kUsersSection, kDigestSetting, Variant(MD5Text(text)));
    // The plain text goes only once its digest is stored.
    if (StoredText(kDigestSetting) != MD5Text(text)) return;
  }
  DeleteStoreValue(kUsersSection, kPlainSetting);
}

void TztUser::AfterConstruction() {
  TZTIObject::AfterConstruction();
  UserName.clear();
  FullUserName.clear();
  DefaultShare_.clear();
  UserPassword = DefaultUserPasswordDigest();
  // ReadRecord sets levels through this object without a null test, so it must exist first.
  Authorization = Make<TUserAuthorization>();
}

void TztUser::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  Authorization.reset();
}

void TztUser::ReadRecord(TDBXOMDataSet* Record) {
  TZTIObject::ReadRecord(Record);
  const auto text = [Record](const char* Name) { return Record->FieldByName(Name).AsString(); };
  const auto level = [Record](const char* Name) {
    const Variant value = Record->FieldByName(Name);
    return value.IsEmptyOrNull() ? 0 : value.AsInteger();
  };
  GUID = text("GUID");
  UserName = text("ztUserName");
  UserPassword = text("ztPassword");
  FullUserName = text("FullUserName");
  Authorization->Catalog->SetLevel(level("CatalogOwner"));
  Authorization->User->SetLevel(level("UserOwner"));
  Authorization->Image->SetLevel(level("ImageOwner"));
  // Comes last, because it needs the GUID and must override the levels just read.
  if (IsAdministrator()) Authorization->GrantAll();
}

void TztUser::SetDefaultShare(const std::string& Value) { MapUNCToDrivePath(Value, DefaultShare_); }

namespace {

TOwned<TztUser>& CurrentUserHolder() {
  static auto* user = new TOwned<TztUser>;
  return *user;
}

}  // namespace

TztUser* CurrentUser() { return CurrentUserHolder().get(); }
// The previous user is released here, so pointers obtained from CurrentUser before this call must
// not be used afterwards.
void SetCurrentUser(TOwned<TztUser> User) { CurrentUserHolder() = std::move(User); }

}  // namespace trovisk
