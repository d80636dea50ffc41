// The geometry routines of the effect processor that turn the file itself:
// the lossless path of Rotate, QuickRotate, RotateFileNow and the turn by
// orientation, with the lossless rewrite of a JPEG file they share with the
// cache files.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "foundation/omPublicDialogs.h"
#include "imaging/EnDiGrph.h"
#include "imaging/Graphic.h"
#include "imaging/jpegex.h"
#include "metadata/SafeRewrite.h"
#include "macro/uMacroParser.h"
#include "model/CatalogServices.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedOptions.h"
#include "model/uWallSchedUnit.h"
#include "platform/Dialogs.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

bool IsRegularFile(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_regular_file(Name, ec);
}

// The transform that turns a file clockwise by Angle degrees; -1 for an
// angle no lossless turn gives.
int TurnTransform(double Angle) {
  if (Angle == 90.0) return jftRotate90;
  if (Angle == 180.0) return jftRotate180;
  if (Angle == 270.0 || Angle == -90.0) return jftRotate270;
  return -1;
}

// -180, -90 and -270 as the positive turns they are.
double NormalisedTurn(double Angle) {
  if (Angle == -180.0) return 180.0;
  if (Angle == -90.0) return 270.0;
  if (Angle == -270.0) return 90.0;
  return Angle;
}

void WriteFileSafely(const std::string& FileName, const std::string& Bytes) {
  const SafeRewriteResult result = SafeRewriteFile(
      FileName, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
  if (!result) throw ERiduruzoError(result.error);
}

void ReportError(const std::exception& Error) {
  ShowMessageBox(std::string(Error.what()), TMsgDlgButtons{mbOK}, mtInformation);
}

}  // namespace

bool FileIsReadOnly(const std::string& FileName) {
  const std::string target = ResolveSymbolicLinks(FileName);
  if (target.empty()) return false;
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return false;
  // A file without any write permission is read-only also for a user the
  // system would let write it (root): that is what its owner asked for.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  if (::access(target.c_str(), W_OK) != 0) return true;
  // The rewrite puts a new file beside the old one.
  const fs::path folder = fs::path(target).has_parent_path() ? fs::path(target).parent_path() : fs::path(".");
  return ::access(folder.c_str(), W_OK) != 0;
}

void TransformJpegFile(const std::string& FileName, int Transform, TJPEGImage* Result) {
  if (Transform < jftFlipHorizontal || Transform > jftRotate270)
    throw ERiduruzoError("Invalid JPEG transform " + std::to_string(Transform));
  if (FileIsReadOnly(FileName)) throw ERiduruzoError("The file \"" + FileName + "\" is read-only");
  TJPEGImage own;
  TJPEGImage& jpeg = Result ? *Result : own;
  jpeg.LoadFromFile(FileName);
  if (jpeg.Data().Data.empty()) throw ERiduruzoError("The file \"" + FileName + "\" holds no JPEG picture");
  jpeg.Transform(Transform);
  WriteFileSafely(FileName, jpeg.Data().Data);
}

// ---- the lossless path of Rotate ----

void TEffectProcessor::RotateFileLosslessly(TImageItem* Item, double Angle) {
  rebuiltCacheFiles_.clear();
  const std::string file = Item->GetFileName();
  // An offline item's medium counts as unreachable: a file under its name may
  // be another one (a different card in the same reader).
  if (!Item->IsOnline()) throw ERiduruzoError("The file \"" + file + "\" is offline and cannot be rotated");
  if (FileIsReadOnly(file)) {
    Dialogs().Beep();
    throw ERiduruzoError("The file \"" + file + "\" is read-only and cannot be rotated");
  }
  struct TFinish {
    TEffectProcessor& Processor;
    TImageItem* Item;
    ~TFinish() {
      try {
        if (Processor.OnFileChanged) Processor.OnFileChanged(Item);
      } catch (...) {
      }
      try {
        Item->UnloadImage();
      } catch (...) {
      }
    }
  } finish{*this, Item};
  TJPEGImage jpeg;
  TransformJpegFile(file, TurnTransform(Angle), &jpeg);
  fileTurned_ = true;
  Item->RefreshFileInfo(false);
  TDibGraphic* picture = Item->GetPicture();
  jpeg.EightBitOutput = false;
  picture->Assign(&jpeg.Bitmap());
  if (picture->IsEmpty()) Item->ReloadImage(false, false);
  if (OnFileChanged) OnFileChanged(Item);
  Item->UpdateExifThumbnail(true);
  // The thumbnail data and the medium preview from the turned picture.
  TOptions* options = GetOptions();
  const bool orientated = !Model || options->ThumbCreateExifOrientated;
  const std::string mediumFile = Item->GetCachedMediumFileName();
  std::string medium;
  const bool mediumWanted = options->UseMediumSizeCache && IsRegularFile(mediumFile);
  Item->LoadFile(file, true, options->ThumbSize, options->ThumbQuality, false, orientated, options->MediumImageWidth,
                 options->MediumQuality, mediumWanted ? &medium : nullptr);
  if (!medium.empty()) {
    WriteFileSafely(mediumFile, medium);
    rebuiltCacheFiles_.push_back(mediumFile);
  }
}

// ---- turning the file ----

bool TEffectProcessor::RotateFileByPixels(TImageItem* Item, double Angle) {
  // Only a file that is here and can be written again is turned: nothing is
  // loaded or turned for one that cannot.
  const std::string file = Item->GetFileName();
  if (!Item->IsOnline() || !IsRegularFile(file))
    throw ERiduruzoError("The file \"" + file + "\" is not available and cannot be rotated");
  if (!IsWritableImageFile(file))
    throw ERiduruzoError("The file \"" + file + "\" is of a kind that cannot be saved and cannot be rotated");
  if (FileIsReadOnly(file)) {
    Dialogs().Beep();
    throw ERiduruzoError("The file \"" + file + "\" is read-only and cannot be rotated");
  }
  // The picture is turned and saved over its file with every default of a
  // save: its own kind, its own metadata kept.
  const bool wasLoaded = Item->GetPicture() && !Item->GetPicture()->IsEmpty();
  Item->ReloadImage(false, false);
  struct TUnload {
    TImageItem* Item;
    bool Unload;
    ~TUnload() {
      if (Unload) Item->UnloadImage();
    }
  } unload{Item, !wasLoaded};
  Rotate(Item, false, Angle, clWhite);
  TOwned<TSaveSettings> settings = Make<TSaveSettings>();
  return SaveWithSettings(Item, settings.get(), true);
}

bool TEffectProcessor::TurnFileNow(TImageItem* Item, bool Lossless, double& Angle) {
  Angle = NormalisedTurn(Angle);
  // A non-image item is left alone on either path.
  if (!Item || Item->IsNonImage()) return false;
  fileTurned_ = false;
  const bool lossless = Lossless && (Angle == 90.0 || Angle == 180.0 || Angle == 270.0) && Item->IsJpegFile();
  try {
    if (lossless) {
      Rotate(Item, true, Angle, clWhite);
    } else {
      fileTurned_ = RotateFileByPixels(Item, Angle);
    }
  } catch (const std::exception& e) {
    ReportError(e);
  }
  return fileTurned_;
}

void TEffectProcessor::RotateFileNow(TImageItem* Item, bool Lossless, double Angle) {
  TurnFileNow(Item, Lossless, Angle);
}

bool TEffectProcessor::TurnByOrientation(TImageItem* Item, double& Angle) {
  // Without a catalog nothing else records a turn: the file itself turns,
  // losslessly where it can.
  if (!CatalogContext) return TurnFileNow(Item, true, Angle);
  // The catalog's entry with its packet records the turn.
  ICatalogServices* services = CatalogServices();
  auto* context = dynamic_cast<TCatalogContext*>(CatalogContext);
  if (!Item || !services || !context) return false;
  try {
    return services->TurnByOrientation(context, *Item, Angle, GetOptions()->CachedXMP);
  } catch (const std::exception& e) {
    ReportError(e);
  }
  return false;
}

void TEffectProcessor::QuickRotateByOrientation(TImageItem* Item, double Angle) { TurnByOrientation(Item, Angle); }

void TEffectProcessor::QuickRotate(TImageItem* Item, bool Lossless, double Angle) {
  if (!Item) return;
  rebuiltCacheFiles_.clear();  // a turn that does not rewrite the file rebuilds none
  bool turned = false;
  if (Item->IsOnline() && Item->IsSaveable() && !FileIsReadOnly(Item->GetFileName())) {
    if (!GetOptions()->QuickRotate) turned = TurnFileNow(Item, Lossless, Angle);
    else if (!Item->IsNonImage()) turned = TurnByOrientation(Item, Angle);
  } else if (!Item->IsNonImage()) {
    turned = TurnByOrientation(Item, Angle);
  }
  // The catalog's pictures of the item follow the file only when it turned;
  // one the turn has already rebuilt from the turned file stays as it is.
  const int transform = TurnTransform(Angle);
  if (!turned || transform < 0) return;
  for (const std::string& cache : {Item->GetCachedMediumFileName(), Item->GetCachedThumbFileName()}) {
    if (!IsRegularFile(cache) ||
        std::find(rebuiltCacheFiles_.begin(), rebuiltCacheFiles_.end(), cache) != rebuiltCacheFiles_.end())
      continue;
    try {
      TransformJpegFile(cache, transform);
    } catch (const std::exception& e) {
      ReportError(e);
    }
  }
  rebuiltCacheFiles_.clear();
}

}  // namespace trovisk
