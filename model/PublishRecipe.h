#pragma once
// What the publishing engine is asked to do with a picture, and what it did:
// plain values that the main window reads from its controls and shows, its
// batch hands to every picture, and the benchmarks build themselves.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trovisk {

class TFrameDesign;
class TImageCaption;
class TDibGraphic;

// The longest side resized to Pixels with one of the window's methods.
enum class TResizeMethod { Smart, Lanczos3, BSpline };

struct TResizeRecipe {
  bool Enabled = false;
  int Pixels = 0;
  TResizeMethod Method = TResizeMethod::Smart;
  // Sharpened by Level percent after the resize (no step of its own in the undo history).
  bool Sharpen = false;
  int SharpenLevel = 0;
};

// A copyright caption as a value: the caption's settings and its text.
struct TCaptionValue {
  std::shared_ptr<const TImageCaption> Caption;
  std::string Text;
};

struct TFrameRecipe {
  // The design drawn around the picture; it is only read, so every picture
  // of a run may use it at once.
  const TFrameDesign* Design = nullptr;
  // Drawn after the design's own captions, at the reference size 640 x 480
  // (480 x 640 for a portrait); none when the first one's text is blank.
  TCaptionValue Caption1, Caption2;
};

struct TSaveRecipe {
  // At most this many kilobytes (of 1024 bytes).
  uint32_t TargetKB = 0;
  // The source's Exif, IPTC and XMP carried into the file.
  bool KeepMetadata = true;
  // The name chosen; the file written is TargetSizeFileName of it.
  std::string OutputName;
};

struct TUploadRecipe {
  bool Upload = false;
};

struct TPublishRecipe {
  TResizeRecipe Resize;
  TFrameRecipe Frame;
  TSaveRecipe Save;
  TUploadRecipe Upload;
};

// How long each step took, in milliseconds.
struct TStepTimes {
  double Load = 0, Resize = 0, Frame = 0, Save = 0;
};

struct TSaveOutcome {
  // The file written (empty when none was).
  std::string FileWritten;
  // The JPEG quality the size search settled on (0 when none fitted).
  int Quality = 0;
  uint64_t Bytes = 0;
  // Written and no larger than the target.
  bool Fits = false;
};

struct TPublishResult {
  enum class TOutcome {
    Saved,       // Save tells whether it fitted
    Unreadable,  // the picture could not be read; nothing was done
    Skipped,     // the target exists; nothing was written
    Failed,      // Error says why
    Cancelled,
  };
  TOutcome Outcome = TOutcome::Saved;
  // The step a failure came from.
  enum class TStep { Load, Resize, Frame, Save };
  TStep FailedStep = TStep::Load;
  std::string Source;
  std::string Target;
  // Where a batch wrote the file before it took its target's name.
  std::string Staged;
  TSaveOutcome Save;
  std::string Error;
  std::vector<std::string> Warnings;
  TStepTimes Times;
  // The size of the picture as loaded, and whether loading turned it upright.
  int LoadedWidth = 0, LoadedHeight = 0;
  bool Upright = false;
  // The picture was resized while it was decoded: Times.Load holds the
  // resize, Times.Resize the sharpening alone.
  bool ResizedAtLoading = false;
  // The picture as finished (resized, framed), for the window to show.
  std::shared_ptr<TDibGraphic> Picture;
};

}  // namespace trovisk
