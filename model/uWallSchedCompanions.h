#pragma once
// Companion files of a picture (its ".THM" thumbnail, a voice note, the XMP
// sidecar, the RAW development sidecar ...): the rules that name them, and the
// two settings that steer how categories travel between the catalog and XMP
// packets.

#include <string>

#include "model/uWallSched.h"

namespace trovisk {

class TCatalogContext;

// One rule: which pictures it is for, how its companion is named and where it
// lies, and which file operations take the companion along.
class TCustomPhantomExtention : public TZTIObject {
  TROVISK_CLASS(TCustomPhantomExtention, TZTIObject)
public:
  const std::string& GetPhantomPath() const { return PhantomPath_; }
  // "/" becomes "\", then "\\" becomes "\" (one pass); empty becomes ".".
  void SetPhantomPath(const std::string& Value);

  // Extension (with dot) of the pictures the rule is for; "*" for all.
  std::string FileExtension;
  // Extension (with dot) of the companion, or, holding "%", a file-name mask
  // of macros giving the companion's whole name.
  std::string PhantomExtension;
  bool Fixed = false;  // built in: replaced whenever the defaults are restored
  bool OperateCopy = true;
  bool OperateMove = true;
  bool OperateDelete = true;
  bool OperateRename = true;
  // Picture extensions (any letter case) the rule does not apply to.
  TOwned<TStrings> IgnoreExtensions = Make<TStrings>();

  // The rule is for FileName: its extension matches FileExtension ("*" or
  // the same letters in any case) and is not ignored. The fixed sidecar rule
  // (".XMP" for every picture) is for a picture that keeps its XMP inside
  // only while that file cannot be written.
  bool AppliesTo(const std::string& FileName) const;
  // The companion's full name for the picture FileName: in the picture's
  // folder its name with PhantomExtension for extension; in the rule's
  // folder the same, or the mask PhantomExtension expanded for the picture
  // in file-name mode (Options and Context for the macros, both may be
  // none). The result is made absolute and normalised; where it lies is
  // checked by the file operations before a file is touched.
  std::string GetCompanionFileName(const std::string& FileName, TObject* Options, TCatalogContext* Context) const;
  // Folder with a trailing "/", and the rule's folder below it (a leading
  // ".\" dropped, "\" read as "/") unless that is ".".
  std::string GetCompanionFolder(const std::string& Folder) const;

private:
  // "." is the picture's own folder; anything else a folder below it.
  std::string PhantomPath_ = ".";
};

class TCustomPhantomExtentions : public TXOMClassOf<TCustomPhantomExtention, TZTIClass> {
  TROVISK_CLASS(TCustomPhantomExtentions, TXOMClassOf<TCustomPhantomExtention, TZTIClass>)
public:
  using TXOMClassOf::TXOMClassOf;

  // Appends a rule with these values (the path through SetPhantomPath).
  TCustomPhantomExtention* AddRule(const std::string& FileExtension, const std::string& PhantomExtension,
                                   const std::string& PhantomPath);
  // AddRule, then Fixed.
  TCustomPhantomExtention* AddFixedRule(const std::string& FileExtension, const std::string& PhantomExtension,
                                        const std::string& PhantomPath);
  // Deletes the fixed rules (last to first) and appends the seven built-in
  // ones: ".THM", ".WAV", ".MP3", ".XML", ".XMP", ".EXIF", ".ZTRAW" for every picture.
  void ResetFixedRules();
  // ResetFixedRules, then the sixteen RAW-sidecar rules ("%FileName.%FileExtension.rws"
  // in ".\.RWSettings"). Rules the user added stay.
  void SetDefaults();
};

enum TXMPSyncKeywordSetting : uint8_t { ksNone, ksMerge, ksReplace };
TROVISK_ENUM(TXMPSyncKeywordSetting, "ksNone", "ksMerge", "ksReplace")

// How categories are read from an XMP packet into the catalog.
class TXMPSyncReadSettings : public TZTIObject {
  TROVISK_CLASS(TXMPSyncReadSettings, TZTIObject)
public:
  // The category read keywords go under; "none": under no category.
  std::string StoreCategoryGUID;
  bool MapDotted = false;
  TXMPSyncKeywordSetting ReplaceLabels = ksMerge;
  bool ReadZCS = false;
};

// How categories are written from the catalog into a packet.
class TXMPSyncWriteSettings : public TZTIObject {
  TROVISK_CLASS(TXMPSyncWriteSettings, TZTIObject)
public:
  TXMPSyncKeywordSetting ReplaceKeywords = ksMerge;
  bool MapDotted = false;
  bool StoreUpperLevels = false;
  // The category whose sub-tree is written; "none": no restriction.
  std::string StoreCategoryGUID;
  bool OnlyOutOfSync = false;
  bool WriteZCS = true;
  bool StoreCached = false;
};

}  // namespace trovisk
