/*
 * Holds one process-wide set of image-model routines and forwards calls to them. Registering
 * replaces the whole set under a mutex. A call copies the set under that mutex, releases it and
 * runs the routine from the copy, so a routine may itself register or call again without deadlock.
 */
#include "imaging/ImageModelServices.h"

#include <mutex>

#include "imaging/EnDiGrph.h"

namespace trovisk {

namespace {

std::mutex& ServicesLock() {
  // Created on first use and never deleted, so it stays usable while other static objects are
  // destroyed at exit.
  static auto* lock = new std::mutex;
  return *lock;
}

TImageModelServices& Services() {
  static auto* services = new TImageModelServices;
  return *services;
}

// A copy taken under the lock, so a registration meanwhile does not pull the
// routine away from under a running call.
TImageModelServices Current() {
  std::lock_guard<std::mutex> guard(ServicesLock());
  return Services();
}

[[noreturn]] void NotStarted() { throw ERiduruzoError("The image model is not started"); }

}  // namespace

void RegisterImageModelServices(TImageModelServices NewServices) {
  std::lock_guard<std::mutex> guard(ServicesLock());
  Services() = std::move(NewServices);
}

bool HasImageModelServices() {
  const TImageModelServices s = Current();
  // Both routines must be set; with only one, calls to that one still work.
  return s.FindEmbeddedJpeg && s.DrawCenteredText;
}

bool ModelFindEmbeddedJpeg(std::istream& Stream, int64_t& StartPos, int64_t& EndPos, TGraphic* Graphic,
                           int64_t MinPixels, int64_t MaxPixels, bool Backwards, int64_t MinSize, int64_t MaxSize,
                           int64_t SearchLimit, const std::string& Marker) {
  const TImageModelServices s = Current();
  if (!s.FindEmbeddedJpeg) NotStarted();
  return s.FindEmbeddedJpeg(Stream, StartPos, EndPos, Graphic, MinPixels, MaxPixels, Backwards, MinSize, MaxSize,
                            SearchLimit, Marker);
}

int ModelDrawCenteredText(TCanvas& Canvas, const std::string& Text, int TopOffset, const TRect& Rect) {
  const TImageModelServices s = Current();
  if (!s.DrawCenteredText) NotStarted();
  return s.DrawCenteredText(Canvas, Text, TopOffset, Rect);
}

}  // namespace trovisk
