#pragma once
// The size of the image-preview pop-up: the setting "PreviewSize" of the
// settings store's own key, read once when the unit starts, by default a
// little under half the screen's shorter side.

namespace trovisk {

// Set when the unit starts; 0 before.
extern int PreviewSize;

// The default for a screen of Width x Height pixels: half the shorter side less 5 % of it.
int DefaultPreviewSize(int Width, int Height);

// Reads PreviewSize, with the default of the primary screen (the application
// object made first); only the first start reads, until the unit is done.
void InitAlphaImagePreviewUnit();
void DoneAlphaImagePreviewUnit();

}  // namespace trovisk
