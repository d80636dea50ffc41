// The engine's save: a JPEG of at most the recipe's size, with the source's
// metadata, standing upright when the picture was turned upright.
#include <filesystem>
#include <system_error>

#include "metadata/TargetSizeSave.h"
#include "model/PublishSteps.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk {

TSaveOutcome SaveForPublishing(TImageItem& Item, const TSaveRecipe& Recipe, const std::string& Target, bool Upright) {
  TSaveOutcome outcome;
  const std::string written = TargetSizeFileName(Target);
  const uint32_t limit = Recipe.TargetKB * 1024u;
  const bool keep = Recipe.KeepMetadata;
  const TDibGraphic& picture = *Item.GetPicture();
  // A picture that cannot reach the size is not written: a file of that name stays as it was.
  if (!Item.SaveGraphicToFile(*Item.GetPicture(), Item.GetFileName(), written, keep, keep, -1, limit, 3, true, tcLZW))
    return outcome;
  // The metadata kept say how the source stands; the picture turned upright at loading stands upright.
  if (keep && Upright) {
    TImageItem saved;
    saved.SetFileName(written);
    saved.WriteUprightCode(picture.GetWidth(), picture.GetHeight());
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(written, ec);
  if (!ec) {
    outcome.FileWritten = written;
    outcome.Bytes = size;
    outcome.Fits = size <= limit;
  }
  return outcome;
}

}  // namespace trovisk
