// The engine's save: a JPEG of at most the recipe's size, with the source's
// metadata, standing upright when the picture was turned upright.
#include "metadata/TargetSizeSave.h"
#include "model/PublishSteps.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk {

TSaveOutcome SaveForPublishing(TImageItem& Item, const TSaveRecipe& Recipe, const std::string& Target, bool Upright) {
  TSaveOutcome outcome;
  const std::string written = TargetSizeFileName(Target);
  const uint32_t limit = Recipe.TargetKB * 1024u;
  const bool keep = Recipe.KeepMetadata;
  // The metadata kept say how the source stands; the picture turned upright
  // at loading is written saying it stands upright, in the one write.
  TGraphicSaveExtras extras;
  extras.Upright = keep && Upright;
  // A picture that cannot reach the size is not written: a file of that name stays as it was.
  if (!Item.SaveGraphicToFile(*Item.GetPicture(), Item.GetFileName(), written, keep, keep, -1, limit, 3, true, tcLZW,
                              &extras))
    return outcome;
  outcome.FileWritten = written;
  outcome.Quality = extras.Quality;
  outcome.Bytes = extras.Bytes;
  outcome.Fits = extras.Bytes <= limit;
  return outcome;
}

}  // namespace trovisk
