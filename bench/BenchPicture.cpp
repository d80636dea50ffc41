/*
 * Reads JPEG and binary PPM files into 24-bit pictures and writes pictures back as PPM. The files
 * hold red first and the picture's rows blue first, so loading and saving both swap the two. A
 * file that cannot be opened or decoded reaches the caller as std::runtime_error, and File closes
 * the handle on the way out.
 */
#include "BenchPicture.h"

#include <csetjmp>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace trovisk::bench {

namespace {

struct ErrorManager {
  // Must stay the first member: OnError gets a pointer to it and casts that to the whole
  // ErrorManager.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, err->message);
  // libjpeg requires that error_exit never return, so this jumps back to the setjmp in LoadJpeg,
  // which throws from there, outside the library's C frames.
  std::longjmp(err->jump, 1);
}

struct File {
  std::FILE* f;
  explicit File(const std::string& name, const char* mode) : f(std::fopen(name.c_str(), mode)) {
    if (!f) throw std::runtime_error("cannot open " + name);
  }
  ~File() { std::fclose(f); }
};

}  // namespace

void LoadJpeg(const std::string& file, TDibGraphic& picture) {
  File in(file, "rb");
  jpeg_decompress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  std::vector<uint8_t> row;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    throw std::runtime_error(file + ": " + err.message);
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, in.f);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // jpeg_start_decompress has filled in the output size by now, so this cannot move above it.
  picture.NewImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), ifTrueColor, nullptr,
                   72, 72);
  while (info.output_scanline < info.output_height) {
    JSAMPROW line = picture.GetScanline(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &line, 1);
  }
  for (int y = 0; y < picture.Height(); ++y) TDibGraphic::SwapRedBlue(picture.GetScanline(y), 3 * picture.Width());
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

void LoadPpm(const std::string& file, TDibGraphic& picture) {
  File in(file, "rb");
  int w = 0, h = 0, maxval = 0;
  if (std::fscanf(in.f, "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255 || w < 1 || h < 1)
    throw std::runtime_error(file + ": not an 8-bit binary PPM");
  // Takes the single whitespace byte after 255. A blank at the end of the scanf format would also
  // swallow first pixel bytes that happen to look like whitespace.
  std::fgetc(in.f);
  picture.NewImage(w, h, ifTrueColor, nullptr, 72, 72);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = picture.GetScanline(y);
    if (std::fread(row, 3, static_cast<size_t>(w), in.f) != static_cast<size_t>(w))
      throw std::runtime_error(file + ": truncated");
    TDibGraphic::SwapRedBlue(row, 3 * w);
  }
}

void SavePpm(const TDibGraphic& picture, const std::string& file) {
  File out(file, "wb");
  std::fprintf(out.f, "P6\n%d %d\n255\n", picture.Width(), picture.Height());
  // The swap is done in this copy, as the picture itself must stay unchanged.
  std::vector<uint8_t> row(static_cast<size_t>(picture.Width()) * 3);
  for (int y = 0; y < picture.Height(); ++y) {
    std::copy(picture.GetScanline(y), picture.GetScanline(y) + row.size(), row.begin());
    TDibGraphic::SwapRedBlue(row.data(), static_cast<int>(row.size()));
    std::fwrite(row.data(), 1, row.size(), out.f);
  }
}

const TDibGraphic& KeptJpeg(const std::string& file) {
  static std::map<std::string, std::unique_ptr<TDibGraphic>> kept;
  std::unique_ptr<TDibGraphic>& picture = kept[file];
  if (!picture) {
    picture = std::make_unique<TDibGraphic>();
    LoadJpeg(file, *picture);
  }
  return *picture;
}

void LoadPicture(const std::string& file, TDibGraphic& picture) {
  // The match is case-sensitive, so a name ending in .PPM goes to the JPEG decoder.
  if (file.size() > 4 && file.compare(file.size() - 4, 4, ".ppm") == 0) LoadPpm(file, picture);
  else LoadJpeg(file, picture);
}

}  // namespace trovisk::bench
