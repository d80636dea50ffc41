#pragma once
// The persistent data of uploading: the FTP connection profiles the user has
// used (the profiles file in the data folder) and the upload record, a model
// of the local files of one upload with the names they get on the server and
// the size and time stamp they had. The record is kept on the server too, as
// "qeb_ftpmodel.qebftp" in the upload folder, so that a later upload can send
// only what changed.
//
// A profile's passwords are not part of its stored form: both live in the
// secret store and the profile keeps references to them (an older file's
// scrambled value moves into the store when the profile is next written).

#include <cstdint>
#include <string>

#include "model/SecretReference.h"
#include "objectmodel/XOM.h"

namespace trovisk {

class TImageItem;

// The upload record's file name on the server and beside the local files.
inline constexpr const char* kFTPModelFileName = "qeb_ftpmodel.qebftp";

class TFTPProfile : public TXOMObject {
  TROVISK_CLASS(TFTPProfile, TXOMObject)
public:
  TFTPProfile();
  void AfterConstruction() override;

  // FTPUser + "@" + FTPHost + " (" + FTPPort + ")".
  std::string GetCaption() const;

  // The passwords in the clear (empty: not remembered).
  std::string GetFTPPassword() const { return password_.Get(); }
  void SetFTPPassword(const std::string& Value) { password_.Set(Value); }
  std::string GetFTPProxyPassword() const { return proxyPassword_.Get(); }
  void SetFTPProxyPassword(const std::string& Value) { proxyPassword_.Set(Value); }
  // The published forms: references into the secret store.
  std::string GetFTPPasswordReference() const { return password_.GetReference(); }
  void SetFTPPasswordReference(const std::string& Value) { password_.SetReference(Value); }
  std::string GetFTPProxyPasswordReference() const { return proxyPassword_.GetReference(); }
  void SetFTPProxyPasswordReference(const std::string& Value) { proxyPassword_.SetReference(Value); }
  // Removes both passwords from the secret store: the profile is deleted.
  void ForgetSecrets();

  std::string FTPHost;
  int32_t FTPPort = 21;
  std::string FTPUser;
  std::string FTPTarget;
  bool FTPChanges = true;
  bool FTPPassive = true;
  bool FTPLogging = false;
  std::string FTPProxyHost;
  int32_t FTPProxyPort = 80;
  std::string FTPProxyUserName;

private:
  TSecretReference password_;
  TSecretReference proxyPassword_;
};

class TFTPProfiles : public TXOMClassOf<TFTPProfile> {
  TROVISK_CLASS(TFTPProfiles, TXOMClassOf<TFTPProfile>)
public:
  using TXOMClassOf::TXOMClassOf;
  // The first profile with exactly this host, port and user (case counts).
  TFTPProfile* FindProfile(const std::string& Host, int32_t Port, const std::string& User) const;
};

class TFTPProfileModel : public TXOMModel {
  TROVISK_CLASS(TFTPProfileModel, TXOMModel)
public:
  explicit TFTPProfileModel(TComponent* Owner = nullptr) : TXOMModel(Owner) {}
  ~TFTPProfileModel() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TOwned<TFTPProfiles> Profiles;
};

// One uploaded file.
class TFTPFileItem : public TXOMObject {
  TROVISK_CLASS(TFTPFileItem, TXOMObject)
public:
  void AfterConstruction() override;
  // The upload order: the length of FTPFileName plus 1000 for each "/" or
  // "\" in it; 99999999 for the record file itself, which goes last.
  int32_t GetSortLength() const;

  std::string LocalFileName;
  std::string FTPFileName;  // relative to the record's LocalRoot
  std::string ImageItemGUID;
  std::string ImageItemCollectionGUID;
  std::string ImageItemGalleryGUID;
  std::string ImageItemFileName;
  std::string ImageItemDimensions = "0x0";
  std::string ThumbItemDimensions = "0x0";
  double ImageItemFileStamp = 0;
  uint32_t ImageItemFileSize = 0;
};

class TFTPFileItems : public TXOMClassOf<TFTPFileItem> {
  TROVISK_CLASS(TFTPFileItems, TXOMClassOf<TFTPFileItem>)
public:
  using TXOMClassOf::TXOMClassOf;

  // The current sizes of the files named by LocalFileName added up in 64
  // bits (a missing file counts 0).
  int64_t GetTotalSize() const;
  // The first entry whose name equals Name ignoring letter case; none when absent.
  TFTPFileItem* FindByFTPFileName(const std::string& Name) const;
  TFTPFileItem* FindByLocalFileName(const std::string& Name) const;
  // Called on the server's record with an entry of the local one: true when
  // this record has no entry of that FTPFileName (ignoring case), or its
  // size or stamp differ.
  bool IsChanged(const TFTPFileItem* Item) const;
  // By "SortLength", then "LocalFileName", ascending.
  void SortItems();

  std::string FTPRoot;
  std::string LocalRoot;
  std::string TemplateTag;
  std::string VersionInfo;
  std::string Additional;

private:
  TFTPFileItem* FindByName(std::string TFTPFileItem::*Field, const std::string& Name) const;
};

class TFTPFileModel : public TXOMModel {
  TROVISK_CLASS(TFTPFileModel, TXOMModel)
public:
  explicit TFTPFileModel(TComponent* Owner = nullptr) : TXOMModel(Owner) {}
  ~TFTPFileModel() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  void SortItems() { FTPItems->SortItems(); }
  // The entry of LocalFileName: unless AlwaysNew an entry of that name
  // (ignoring case) is returned as it is; otherwise a new one records the
  // name relative to LocalRoot, the given GUIDs and dimensions, and the
  // size, stamp and name of ImageItem or else of the file (a file that is
  // gone records 0 and 0).
  TFTPFileItem* AddFile(const std::string& LocalFileName, TXOMObject* Gallery = nullptr,
                        const std::string& ThumbDimensions = std::string(),
                        const std::string& ImageDimensions = std::string(), bool AlwaysNew = false,
                        TImageItem* ImageItem = nullptr, TXOMObject* Collection = nullptr);
  // Saves the model, then adds the saved file itself to the record, so that
  // it is uploaded with the pictures and after them. Failures are silent.
  using TXOMModel::SaveToFile;
  void SaveToFile(const std::string& FileName, bool Compressed) override;

  TOwned<TFTPFileItems> FTPItems;
};

// FileName relative to Root when it lies inside Root; else (and for an
// empty Root) FileName itself.
std::string RelativeLocalName(const std::string& Root, const std::string& FileName);
// Letter case ignored, for every script (not only ASCII).
bool SameTextIgnoringCase(const std::string& A, const std::string& B);

}  // namespace trovisk
