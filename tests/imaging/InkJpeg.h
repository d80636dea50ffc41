#pragma once
// Ink (CMYK and YCCK) JPEGs written with libjpeg itself, for the decoders' tests.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace trovisk::test {

// Writes a JPEG in an ink colour space with libjpeg itself: blocks of 8 x 8
// pixels, each of one stored (C, M, Y, K), at quality 100 so that they come
// back unchanged.
inline std::string InkJpeg(const std::vector<std::array<uint8_t, 4>>& blocks, J_COLOR_SPACE space) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(8 * blocks.size());
  c.image_height = 8;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, space);
  jpeg_set_quality(&c, 100, TRUE);
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(c.image_width * 4);
  for (size_t b = 0; b < blocks.size(); ++b)
    for (int x = 0; x < 8; ++x) std::copy(blocks[b].begin(), blocks[b].end(), row.begin() + (b * 8 + x) * 4);
  for (int y = 0; y < 8; ++y) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return bytes;
}

}  // namespace trovisk::test
