#include "xmp/uXMPUnit.h"

#include <filesystem>
#include <mutex>

#include "foundation/uPublic.h"
#include "objectmodel/OM.h"
#include "platform/AppPaths.h"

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

// Copies the shipped profile when the user has none; a copy that cannot be
// made leaves the profile missing, and the display profile builds its default.
void InstallCopy(const std::string& Target, const std::string& Source) {
  if (Target.empty() || Exists(Target) || !IsRegularFile(Source)) return;
  try {
    ReplaceFileContents(Target, ReadModelFile(Source));
  } catch (const std::exception&) {
  }
}

// The definitions: the data folder's file, else the one shipped beside the
// program, else built in code. A file that cannot be read is left as it is
// and the next source is taken.
void BuildDefinitions() {
  const std::string dataFile = XMPDefinitionFileName;
  const std::string shipped = ProgramFolder() + "default.ztxmpdef";
  for (const std::string& file : {dataFile, shipped}) {
    if (!IsRegularFile(file)) continue;
    XMPDefinitionFileName = file;
    try {
      BuildXmpDefinitionModel(true);
      XMPDefinitionFileName = dataFile;
      if (XMPDefinitionModel->Params->Count() > 0) return;
    } catch (const std::exception&) {
      XMPDefinitionFileName = dataFile;
    }
  }
  BuildXmpDefinitionModel(false);
}

}  // namespace

void InitXMPUnit() {
  Guard unitGuard(ApplicationLock());
  if (g_initCount++ > 0) return;
  const std::string data = DataPath;
  const std::string program = ProgramFolder();
  auto inData = [&](const char* Name) { return data.empty() ? std::string() : data + Name; };

  XMPProfileFileName = inData("default.ztxmpes");
  InstallCopy(XMPProfileFileName, program + XMPProfileInstallName);
  XMPDetailProfileFileName = inData("detailprofile.ztxmpes");
  InstallCopy(XMPDetailProfileFileName, program + XMPDetailProfileInstallName);

  XMPMappingFileName = inData("xmpmapping.ztxmpmap");
  MetaMappingModel = Create<TImageMetaMappingModel>();
  if (IsRegularFile(XMPMappingFileName)) {
    try {
      MetaMappingModel->LoadFromFile(XMPMappingFileName, false);
    } catch (const std::exception&) {
    }
  }

  XMPDefinitionFileName = inData("default.ztxmpdef");
  XMPDefinitionModel = Create<TMacroParamModel>();
  BuildDefinitions();
}

void DoneXMPUnit() {
  Guard unitGuard(ApplicationLock());
  if (g_initCount == 0 || --g_initCount > 0) return;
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
