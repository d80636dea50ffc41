/*
 * Draws the shapes in list order, so a later one covers an earlier one where they meet.
 */
#include "imaging/VectorGraphicsListLibrary.h"

#include "imaging/Graphic.h"

namespace trovisk {

void TVectorGraphicsList::Draw(TCanvas& Canvas) {
  Canvas.PenMode = pmCopy;
  for (TVectorGraphicsNode* node : items_) {
    // Set again for each shape, as each has its own pen.
    Canvas.PenColor = ColorToQColor(node->Color);
    Canvas.PenStyle = node->Style;
    Canvas.PenWidth = node->Width;
    Canvas.BrushStyle = bsClear;
    node->Draw(Canvas, 0);
  }
}

void TVectorGraphicsList::DrawInset(TCanvas& Canvas, int Inset) {
  for (TVectorGraphicsNode* node : items_) node->Draw(Canvas, Inset);
}

}  // namespace trovisk
