#include "model/uWallSchedCompanions.h"

#include "foundation/omPublicText.h"

namespace trovisk {

TROVISK_PUBLISHED(TCustomPhantomExtention,
  Published("FileExtension", &TCustomPhantomExtention::FileExtension),
  Published("PhantomExtension", &TCustomPhantomExtention::PhantomExtension),
  Published("PhantomPath", &TCustomPhantomExtention::GetPhantomPath, &TCustomPhantomExtention::SetPhantomPath),
  Published("Fixed", &TCustomPhantomExtention::Fixed),
  Published("OperateCopy", &TCustomPhantomExtention::OperateCopy),
  Published("OperateMove", &TCustomPhantomExtention::OperateMove),
  Published("OperateDelete", &TCustomPhantomExtention::OperateDelete),
  Published("OperateRename", &TCustomPhantomExtention::OperateRename),
  Published("IgnoreExtensions", &TCustomPhantomExtention::IgnoreExtensions))

TROVISK_PUBLISHED(TCustomPhantomExtentions)

TROVISK_PUBLISHED(TXMPSyncReadSettings,
  Published("StoreCategoryGUID", &TXMPSyncReadSettings::StoreCategoryGUID),
  Published("MapDotted", &TXMPSyncReadSettings::MapDotted),
  Published("ReplaceLabels", &TXMPSyncReadSettings::ReplaceLabels),
  Published("ReadZCS", &TXMPSyncReadSettings::ReadZCS))

TROVISK_PUBLISHED(TXMPSyncWriteSettings,
  Published("ReplaceKeywords", &TXMPSyncWriteSettings::ReplaceKeywords),
  Published("MapDotted", &TXMPSyncWriteSettings::MapDotted),
  Published("StoreUpperLevels", &TXMPSyncWriteSettings::StoreUpperLevels),
  Published("StoreCategoryGUID", &TXMPSyncWriteSettings::StoreCategoryGUID),
  Published("OnlyOutOfSync", &TXMPSyncWriteSettings::OnlyOutOfSync),
  Published("WriteZCS", &TXMPSyncWriteSettings::WriteZCS),
  Published("StoreCached", &TXMPSyncWriteSettings::StoreCached))

namespace {

const char* const kFixedCompanions[] = {".THM", ".WAV", ".MP3", ".XML", ".XMP", ".EXIF", ".ZTRAW"};
const char* const kRawSidecarTypes[] = {".CRW", ".CR2", ".ARW", ".ERF", ".NEF", ".PEF", ".RAW", ".X3F",
                                        ".MRW", ".ORF", ".ORD", ".DNG", ".RAF", ".DCR", ".SRF", ".SR2"};

}  // namespace

void TCustomPhantomExtention::SetPhantomPath(const std::string& Value) {
  std::string path = ReplaceAllText(Value, "/", "\\");
  path = ReplaceAllText(path, "\\\\", "\\");
  PhantomPath_ = path.empty() ? "." : path;
}

TCustomPhantomExtention* TCustomPhantomExtentions::AddRule(const std::string& FileExtension,
                                                           const std::string& PhantomExtension,
                                                           const std::string& PhantomPath) {
  TCustomPhantomExtention* rule = Add();
  rule->FileExtension = FileExtension;
  rule->PhantomExtension = PhantomExtension;
  rule->SetPhantomPath(PhantomPath);
  return rule;
}

TCustomPhantomExtention* TCustomPhantomExtentions::AddFixedRule(const std::string& FileExtension,
                                                                const std::string& PhantomExtension,
                                                                const std::string& PhantomPath) {
  TCustomPhantomExtention* rule = AddRule(FileExtension, PhantomExtension, PhantomPath);
  rule->Fixed = true;
  return rule;
}

void TCustomPhantomExtentions::ResetFixedRules() {
  for (int i = Count() - 1; i >= 0; --i)
    if (GetItem(i)->Fixed) Delete(i);
  for (const char* companion : kFixedCompanions) AddFixedRule("*", companion, ".");
}

void TCustomPhantomExtentions::SetDefaults() {
  ResetFixedRules();
  for (const char* type : kRawSidecarTypes) AddRule(type, "%FileName.%FileExtension.rws", ".\\.RWSettings");
}

}  // namespace trovisk
