#pragma once
// Zeroed memory for pixels. Large pictures are mapped straight from the
// system and ask for huge pages: first touching a photograph's memory page by
// page costs more than the work done on it.

#include <QImage>
#include <cstddef>
#include <cstdint>

namespace trovisk {

// Null when the system has no memory to give; free with the same size.
uint8_t* AllocatePixelMemory(size_t Size);
void FreePixelMemory(uint8_t* Memory, size_t Size);

// A zeroed image on such memory, which goes with its last copy; null when
// there is no memory for it. Rows are padded to 4 bytes.
QImage NewPixelImage(int Width, int Height, QImage::Format Format);

}  // namespace trovisk
