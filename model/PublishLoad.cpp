// The engine's load: the picture of a file as the main window shows it.
#include "model/PublishSteps.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk {

void TurnPictureUpright(TImageItem& Item) {
  const TDibGraphic* picture = Item.GetPicture();
  if (!picture || picture->IsEmpty() || Item.PictureIsStandIn() || Item.PictureIsUpright() || Item.IsRawFile()) return;
  Item.RotateByOrientation(false, -1, true, true);
}

bool LoadForPublishing(TImageItem& Item) {
  Item.ReloadImage(false, true);
  TurnPictureUpright(Item);
  const TDibGraphic* picture = Item.GetPicture();
  return picture && !picture->IsEmpty() && !Item.PictureIsStandIn();
}

}  // namespace trovisk
