#pragma once
// Free Pascal's own converter between component streams and their text form,
// built once per test run: an independent reader of what we write.

#include <string>

#include "common/TestSupport.h"

namespace trovisk::test {

struct FpcBuild {
  std::string Program;  // empty when the build failed
  std::string Output;   // the compiler's output
};

inline const FpcBuild& FpcConverter() {
  static TempDir dir;
  static const FpcBuild build = [] {
    FpcBuild b;
    WriteFileBytes(dir / "conv.pas", R"(program conv;
{$mode objfpc}
uses Classes, SysUtils;
var i, o: TFileStream;
begin
  i := TFileStream.Create(ParamStr(2), fmOpenRead);
  o := TFileStream.Create(ParamStr(3), fmCreate);
  if ParamStr(1) = 'b2t' then ObjectBinaryToText(i, o) else ObjectTextToBinary(i, o);
  o.Free; i.Free;
end.
)");
    if (!HaveTool("fpc")) {
      b.Output = "fp-compiler is needed";
      return b;
    }
    CommandResult r = RunCommand({"fpc", "-O1", "-FE" + dir.path().string(), (dir / "conv.pas").string()});
    b.Output = r.output;
    if (r.exitCode == 0) b.Program = (dir / "conv").string();
    return b;
  }();
  return build;
}

// Converts the component stream Binary to text with it; empty on failure.
inline std::string FpcBinaryToText(const std::string& Binary) {
  const FpcBuild& b = FpcConverter();
  if (b.Program.empty()) return {};
  TempDir dir;
  WriteFileBytes(dir / "in.bin", Binary);
  if (RunCommand({b.Program, "b2t", (dir / "in.bin").string(), (dir / "out.txt").string()}).exitCode != 0) return {};
  return ReadFileBytes(dir / "out.txt");
}

}  // namespace trovisk::test
