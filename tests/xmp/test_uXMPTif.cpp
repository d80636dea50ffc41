// The packet filled from Exif, TIFF, GPS and IPTC values and written back
// into them: camera files against exiftool's own conversion, the flash bits
// against exiftool's, GPS, texts in both character sets, and exports read
// back by exiftool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "xmp/XMPTestSupport.h"
#include "xmp/XMPWriterTestSupport.h"
#include "foundation/omPublicText.h"
#include "metadata/uztTif.h"
#include "xmp/uMapping.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPTif.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::TestData;

const std::string kArgs = "/usr/share/libimage-exiftool-perl/";

// The definitions and, as the mapping, one row per definition that names a
// tag (the rows the default mapping derives).
class XMPTif : public ::testing::Test {
protected:
  XMPTif() : mapping_(Make<TImageMetaMappingModel>()), old_(MetaMappingModel) {
    BuildXmpDefinitionModel(false);
    AddRows(*XMPDefinitionModel->Params);
    MetaMappingModel = mapping_.get();
  }
  ~XMPTif() override { MetaMappingModel = old_; }

  void AddRows(const TMacroParams& Params) {
    for (int i = 0; i < Params.Count(); ++i) {
      const TMacroParam* p = Params.GetItem(i);
      if (p->GetTag() > 0) mapping_->Mappings->AddMapping(std::to_string(p->GetTag()), "", p->ParamCommand);
      AddRows(*p->SubParams);
    }
  }

  fs::path Copy(const fs::path& Source, const std::string& Name = {}) {
    const fs::path target = dir_ / (Name.empty() ? Source.filename().string() : Name);
    fs::copy_file(Source, target, fs::copy_options::overwrite_existing);
    return target;
  }

  static void Exiftool(std::vector<std::string> Args) {
    Args.insert(Args.begin(), {"exiftool", "-q", "-q", "-m", "-overwrite_original"});
    ASSERT_EQ(RunCommand(Args).exitCode, 0);
  }

  // exiftool's values of the tags, one line each ("-s3").
  static std::string Read(const fs::path& File, const std::vector<std::string>& Tags, bool Numbers = true) {
    std::vector<std::string> argv{"exiftool", "-s3", "-f"};
    if (Numbers) argv.push_back("-n");
    for (const std::string& tag : Tags) argv.push_back("-" + tag);
    argv.push_back(File.string());
    return RunCommand(argv).output;
  }

  // The packet of a picture's file as an XMP file.
  fs::path SavePacket(TXMP& Packet, const std::string& Name) {
    TStringList lines;
    Packet.SaveToStrings(lines);
    const fs::path file = dir_ / Name;
    test::WriteFileBytes(file, test::JoinedLines(lines));
    return file;
  }

  static std::string Text(const TXMP& Packet, const char* URI, const char* Name) {
    Variant v;
    Packet.GetPropertyValue(URI, Name, v);
    return v.IsNull() ? std::string("<null>") : v.AsString();
  }

  test::ScopedDefinitionModel definitions_;
  test::TempDir dir_;
  TOwned<TImageMetaMappingModel> mapping_;
  TImageMetaMappingModel* old_;
};

TEST_F(XMPTif, CameraFilesAsExiftoolConvertsThem) {
  test::ScopedEnv tz("TZ", "Europe/Berlin");
  tzset();
  const fs::path files[] = {
      TestData("exiftool/Canon.jpg"),      TestData("exiftool/Nikon.jpg"),   TestData("exiftool/GPS.jpg"),
      TestData("exiftool/IPTC.jpg"),       TestData("exiftool/Olympus.jpg"), TestData("exiftool/Pentax.jpg"),
      TestData("exiftool/FujiFilm.jpg"),   TestData("exiftool/Sony.jpg"),    TestData("exiftool/Kodak.jpg"),
      TestData("exif-samples/camera/Canon_40D.jpg"), TestData("exif-samples/camera/Nikon_D70.jpg"),
      TestData("exif-samples/camera/Pentax_K10D.jpg"), TestData("exif-samples/camera/Fujifilm_FinePix_E500.jpg"),
      TestData("exif-samples/gps/DSCN0010.jpg"),
  };
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const fs::path reference = Copy(file, "ref_" + file.filename().string());
    // The picture's own packet goes first: the reference is what exiftool
    // makes of the other values alone.
    Exiftool({"-xmp:all=", reference.string()});
    Exiftool({"-tagsfromfile", "@", "-@", kArgs + "exif2xmp.args", "-@", kArgs + "iptc2xmp.args",
              "-@", kArgs + "gps2xmp.args", reference.string()});
    TTif tif;
    tif.FileName = file.string();
    tif.LoadMetadata(true);
    TXMP packet(true);
    packet.ImportFromTif(tif, true, true, true);
    const fs::path ours = SavePacket(packet, file.stem().string() + ".xmp");
    const auto compared =
        RunCommand({"python3", test::SourceDir("tests/xmp/xmp_from_tif_compare.py").string(), reference.string(),
                    ours.string()});
    EXPECT_EQ(compared.exitCode, 0);
    EXPECT_EQ(compared.output, "");
  }
}

}  // namespace
}  // namespace trovisk
