#pragma once
// The users of a catalog and their rights on the catalog, on other users and
// on images. The model unit makes one current user at start-up, the built-in
// administrator.

#include <cstdint>
#include <string>

#include "model/uWallSched.h"

namespace trovisk {

// One right, kept as flag bits: 100 or more sets 2, 200 or more (write) 4,
// 300 or more 8, 400 or more 1. Read back as the highest of 0, 100, 200, 300
// and 400 the value reached.
class TAuthorizationItem : public TZTIObject {
  TROVISK_CLASS(TAuthorizationItem, TZTIObject)
public:
  void AfterConstruction() override;
  int32_t GetLevel() const;
  void SetLevel(int32_t Value);
  bool CanWrite() const { return (Flags_ & 4) != 0; }

private:
  uint8_t Flags_ = 2;
};

class TUserAuthorization : public TZTIObject {
  TROVISK_CLASS(TUserAuthorization, TZTIObject)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;
  // Every right at 1000 (all flag bits).
  void GrantAll();

  TOwned<TAuthorizationItem> Catalog;
  TOwned<TAuthorizationItem> User;
  TOwned<TAuthorizationItem> Image;
};

// The built-in administrator's GUID, braces and dashes included.
inline constexpr char AdministratorGUID[] = "{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}";

// The deployment's default password is kept only as its MD5 digest, the
// setting "DefaultUserPasswordDigest" of section "Users": 32 lower-case
// hexadecimal digits, else it counts as unset (empty). A new user's password
// starts as it; unset, the new user's password is empty and matches none.
std::string DefaultUserPasswordDigest();
// True for 32 lower-case hexadecimal digits.
bool IsPasswordDigest(const std::string& Text);
// Run at start-up: a plain default under the older setting
// "DefaultUserPassword" becomes the digest setting (replacing one there) and
// is removed from the settings; an empty one is removed only. The plain text
// is never logged or shown.
void SecureDefaultUserPassword();

class TztUser : public TZTIObject {
  TROVISK_CLASS(TztUser, TZTIObject)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;
  // A row of the catalog's user table: GUID, names, the password as stored
  // and the three levels (a NULL level grants nothing); the built-in
  // administrator gets every right whatever its row says. A missing column
  // raises.
  void ReadRecord(TDBXOMDataSet* Record) override;
  // The GUID is exactly the administrator's (case counts).
  bool IsAdministrator() const { return GUID == AdministratorGUID; }
  const std::string& GetDefaultShare() const { return DefaultShare_; }
  // Stored after MapUNCToDrivePath.
  void SetDefaultShare(const std::string& Value);

  std::string UserName;
  std::string UserPassword;  // MD5 digest, 32 lower-case hexadecimal characters
  std::string FullUserName;
  TOwned<TUserAuthorization> Authorization;

private:
  std::string DefaultShare_;
};

// The current user of the catalog (made by the model unit's start-up); none before.
TztUser* CurrentUser();
void SetCurrentUser(TOwned<TztUser> User);

}  // namespace trovisk
