#pragma once
// What the suites of the catalog's XMP packets share: the units the program
// starts for XMP (the definitions and the mapping) in a home of their own,
// a packet's model as a stream, and libucl's own decoding of a stored datum.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/TestSupport.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
#include "objectmodel/ModelFile.h"
#include "platform/AppPaths.h"
#include "platform/Dialogs.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPUnit.h"

namespace trovisk::test {

// The public unit, the macro registries and the XMP unit started over a
// private home and program folder, with dialogs scripted.
struct XMPUnits {
  ScopedHome home;
  TempDir program;
  TScriptedDialogs dialogs;
  XMPUnits() {
    SetProgramFolder(program.path().string());
    SetDialogs(&dialogs);
    StartPublicUnit();
    InitMacroRegistries();
    InitXMPUnit();
  }
  ~XMPUnits() {
    DoneXMPUnit();
    DoneMacroRegistries();
    EndPublicUnit();
    SetDialogs(nullptr);
    SetProgramFolder("");
  }
};

// The packet's parameter model as an uncompressed model stream.
inline std::string ModelStreamOf(const TXMP& XMP) {
  TModelStream s;
  XMP.Model->SaveToStream(s, false);
  return s.Data;
}

// The packet's text as the writer makes it.
inline std::string PacketTextOf(TXMP& XMP) {
  TStringList lines;
  XMP.SaveToStrings(lines);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A datum's blocks decoded by UCL's own NRV2E decoder (the test tool on
// ucl_nrv2e_decompress_safe_8); empty when the tool refuses them.
inline std::string UclDecodeBlocks(const fs::path& Datum, const fs::path& Out) {
  const CommandResult r = RunCommand({UCL_BLOCKS_TOOL, "d", "4096", Datum.string(), Out.string()});
  if (r.exitCode != 0) return {};
  return ReadFileBytes(Out);
}

// The same for datum bytes in memory.
inline std::string UclDecodeBlocks(const std::string& Datum) {
  TempDir dir;
  WriteFileBytes(dir / "datum", Datum);
  return UclDecodeBlocks(dir / "datum", dir / "model");
}

// Bytes compressed in blocks by UCL's own NRV2E compressor at level 10.
inline std::string UclEncodeBlocks(const std::string& Plain) {
  TempDir dir;
  WriteFileBytes(dir / "plain", Plain);
  const CommandResult r =
      RunCommand({UCL_BLOCKS_TOOL, "c", "4096", (dir / "plain").string(), (dir / "blocks").string()});
  EXPECT_EQ(r.exitCode, 0);
  return ReadFileBytes(dir / "blocks");
}

// A double as an SQL literal that reads back as the same value.
inline std::string SqlReal(double Value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", Value);
  return text;
}

}  // namespace trovisk::test
