#include "xmp/uXMPUnit.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include "foundation/uPublic.h"
#include "objectmodel/OM.h"
#include "platform/AppPaths.h"
#include "xmp/uXMP.h"

namespace trovisk {

std::string XMPProfileFileName;
std::string XMPDetailProfileFileName;
std::string XMPMappingFileName;

namespace fs = std::filesystem;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

int g_initCount = 0;

std::string ProgramFolder() {
  std::string folder = GetProgramFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool IsRegularFile(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_regular_file(Name, ec);
}

bool Exists(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::exists(fs::symlink_status(Name, ec));
}

// Where possible: a file in a read-only program folder stays.
void DeleteFile(const std::string& Name) {
  std::error_code ec;
  fs::remove(Name, ec);
}

// The folders shipped and user files are looked for in: the program folder,
// then the data folder, each once.
std::vector<std::string> SourceFolders(const std::string& Program, const std::string& Data) {
  std::vector<std::string> folders;
  for (const std::string& folder : {Program, Data}) {
    if (folder.empty()) continue;
    bool known = false;
    for (const std::string& other : folders) {
      std::error_code ec;
      known = known || folder == other || fs::equivalent(folder, other, ec);
    }
    if (!known) folders.push_back(folder);
  }
  return folders;
}

// A group's Id names a file that is deleted after it is merged: only a name
// of letters, digits, "_" and "-" is looked for, so no Id reaches another
// folder or file.
bool IsExtensionId(const std::string& Id) {
  if (Id.empty() || Id.size() > 64) return false;
  for (char c : Id) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_' && c != '-') return false;
  }
  return true;
}

// Copies the shipped profile when the user has none; a copy that cannot be
// made leaves the profile missing, and the display profile builds its default.
void InstallCopy(const std::string& Target, const std::string& Source) {
  if (Target.empty() || Exists(Target) || !IsRegularFile(Source)) return;
  try {
    ReplaceFileContents(Target, ReadModelFile(Source));
  } catch (const std::exception&) {
  }
}

// The mapping file, unless a reset marker asks for the rows to be built anew
// by the first packet. A file that cannot be read leaves the rows read so far.
void LoadMapping(const std::vector<std::string>& Folders) {
  if (!IsRegularFile(XMPMappingFileName)) return;
  bool reset = false;
  for (const std::string& folder : Folders) {
    const std::string marker = folder + XMPMappingResetName;
    if (!Exists(marker)) continue;
    reset = true;
    DeleteFile(marker);
  }
  if (reset) return;
  try {
    MetaMappingModel->LoadFromFile(XMPMappingFileName, false);
  } catch (const std::exception&) {
  }
}

// The definitions: the data folder's file, else the one shipped beside the
// program, else built in code. A file that cannot be read is left as it is
// and the next source is taken. False when the data folder's file exists
// but could not be read: it must not then be written over.
bool BuildDefinitions(const std::string& Program) {
  const std::string dataFile = XMPDefinitionFileName;
  const std::string shipped = Program.empty() ? std::string() : Program + "default.ztxmpdef";
  bool dataFileUsable = true;
  for (const std::string& file : {dataFile, shipped}) {
    if (!IsRegularFile(file)) {
      if (file == dataFile && Exists(file)) dataFileUsable = false;
      continue;
    }
    XMPDefinitionFileName = file;
    try {
      BuildXmpDefinitionModel(true);
      XMPDefinitionFileName = dataFile;
      if (XMPDefinitionModel->Params->Count() > 0) return dataFileUsable;
    } catch (const std::exception&) {
      XMPDefinitionFileName = dataFile;
    }
    if (file == dataFile) dataFileUsable = false;
  }
  BuildXmpDefinitionModel(false);
  return dataFileUsable;
}

// Merges the "<Id>.mpeinst" files of every namespace group; the names of the
// files merged. A file that cannot be read is skipped and stays.
std::vector<std::string> MergeExtensions(const std::vector<std::string>& Folders) {
  std::vector<std::string> merged;
  TMacroParams& groups = *XMPDefinitionModel->Params;
  for (int i = 0; i < groups.Count(); ++i) {
    TMacroParam* group = groups.GetItem(i);
    if (!IsExtensionId(group->Id)) continue;
    for (const std::string& folder : Folders) {
      const std::string file = folder + group->Id + XMPDefinitionExtension;
      if (!IsRegularFile(file)) continue;
      try {
        group->MergeFromFile(file);
        merged.push_back(file);
      } catch (const std::exception&) {
      }
    }
  }
  return merged;
}

// The packet operations of the "%xmp:" macros.
void InstallMacroOperations() {
  TMacroXMPOperations ops;
  ops.Create = [] { return std::unique_ptr<TObject>(new TXMP(false)); };
  ops.Open = [](TObject& XMP, const std::string& MetaFileName, const std::string& ImageFileName, bool CanEmbed) {
    auto& packet = static_cast<TXMP&>(XMP);
    try {
      packet.Open(MetaFileName, ImageFileName, CanEmbed);
    } catch (const std::exception&) {
      packet.Model->ClearClasses();
    }
  };
  ops.FileName = [](const TObject& XMP) { return static_cast<const TXMP&>(XMP).FileName; };
  ops.Model = [](TObject& XMP) { return static_cast<TXMP&>(XMP).Model.get(); };
  ops.HasProperties = [](const TObject& XMP) { return static_cast<const TXMP&>(XMP).HasProperties(); };
  SetMacroXMPOperations(std::move(ops));
}

}  // namespace

void InitXMPUnit() {
  Guard unitGuard(ApplicationLock());
  if (g_initCount++ > 0) return;
  const std::string data = DataPath;
  const std::string program = ProgramFolder();
  const std::vector<std::string> folders = SourceFolders(program, data);
  auto inData = [&](const char* Name) { return data.empty() ? std::string() : data + Name; };

  XMPProfileFileName = inData("default.ztxmpes");
  if (!program.empty()) InstallCopy(XMPProfileFileName, program + XMPProfileInstallName);
  XMPDetailProfileFileName = inData("detailprofile.ztxmpes");
  if (!program.empty()) InstallCopy(XMPDetailProfileFileName, program + XMPDetailProfileInstallName);

  XMPMappingFileName = inData("xmpmapping.ztxmpmap");
  MetaMappingModel = Create<TImageMetaMappingModel>();
  LoadMapping(folders);

  XMPDefinitionFileName = inData("default.ztxmpdef");
  XMPDefinitionModel = Create<TMacroParamModel>();
  const bool mayWrite = BuildDefinitions(program);

  // An extension is deleted only once the definitions holding it are saved;
  // one that cannot be deleted is merged again at the next start, replacing
  // the same definitions.
  const std::vector<std::string> merged = MergeExtensions(folders);
  if (!merged.empty() && mayWrite && !XMPDefinitionFileName.empty()) {
    try {
      XMPDefinitionModel->SaveToFile(XMPDefinitionFileName, false);
      for (const std::string& file : merged) DeleteFile(file);
    } catch (const std::exception&) {
    }
  }

  InstallMacroOperations();
}

void DoneXMPUnit() {
  Guard unitGuard(ApplicationLock());
  if (g_initCount == 0 || --g_initCount > 0) return;
  // The macros' packet was read against these definitions.
  SetMacroXMPOperations({});
  if (ImageItemMacroHandler) {
    ImageItemMacroHandler->CachedXMP.reset();
    ImageItemMacroHandler->CachedXMPStamp = {};
  }
  if (MetaMappingModel) MetaMappingModel->Free();
  MetaMappingModel = nullptr;
  if (XMPDefinitionModel) XMPDefinitionModel->Free();
  XMPDefinitionModel = nullptr;
  XMPProfileFileName.clear();
  XMPDetailProfileFileName.clear();
  XMPMappingFileName.clear();
  XMPDefinitionFileName.clear();
}

}  // namespace trovisk
