#pragma once
// The domain model unit: the two bases every persistent class of the image
// model derives from, the model lock, and the picture and volume routines
// that the image item, the frame layers, the captions and the RAW loaders
// call. The unit's classes live in headers of their own beside this one
// (uWallSchedImageItem.h ...).
//
// Routines that run under the model lock take it on entry and leave it on
// every path; it is re-entrant, so a routine holding it may call another.
// The background readers load pictures and thumbnails on their own threads
// while the main thread draws: that is what the lock serialises.

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/TColor.h"
#include "imaging/EnDiGrphRegistry.h"
#include "objectmodel/DBXOM.h"
#include "platform/Canvas.h"
#include "platform/Volumes.h"

namespace trovisk {

// The base of every persistent domain object; it adds nothing, so the whole
// model shares one base.
class TZTIObject : public TDBXOMObject {
  TROVISK_CLASS(TZTIObject, TDBXOMObject)
};

// The base of every persistent domain list; each list adds its typed item access.
class TZTIClass : public TDBXOMClass {
  TROVISK_CLASS(TZTIClass, TDBXOMClass)
public:
  using TDBXOMClass::TDBXOMClass;
};

// The model lock (made on first use, kept until the process ends).
std::recursive_mutex& ModelLock();

// While one of these lives on a thread, reading an image item's PhotoDate on
// that thread gives the stored field as it is instead of reading metadata,
// so that copying and saving items never open picture files. Nested
// suspensions count.
class TPhotoDateSuspension {
public:
  TPhotoDateSuspension();
  ~TPhotoDateSuspension();
  TPhotoDateSuspension(const TPhotoDateSuspension&) = delete;
  TPhotoDateSuspension& operator=(const TPhotoDateSuspension&) = delete;
};
bool PhotoDateLookupsSuspended();

// Extensions (with their dot) of files the system lists and manages but does
// not decode. Empty at start; nothing in the system adds to it.
std::vector<std::string>& NonImageExtensions();
// The substitute picture class for such files (the file-type icon, or a box
// naming the type). None until the format adapters register theirs; while
// none is set, RegisterNonImageFormats registers nothing and resources render
// their data-bearing placeholder as a blank box.
void SetNonImageGraphicClass(TDibGraphicClass GraphicClass);
TDibGraphicClass NonImageGraphicClass();
// The RAW graphic class (the RAW converter's picture). None until the format
// adapters register it; while none is set no loaded picture counts as RAW.
void SetRawGraphicClass(TDibGraphicClass GraphicClass);
TDibGraphicClass RawGraphicClass();
// Graphic is an object of exactly GraphicClass (false for none of either).
bool IsGraphicOfClass(const TDibGraphic* Graphic, TDibGraphicClass GraphicClass);

// Registers every non-image extension that has no graphic class yet with the
// substitute picture class ("Supported Non Image File (*.ext)"), and the
// reverse.
void RegisterNonImageFormats();
void UnregisterNonImageFormats();

// A two-dimensional mask: Mask[column][row].
using TColorMask = std::vector<std::vector<bool>>;

// Makes Bitmap true colour and marks the pixels whose red, green and blue each
// lie within Tolerance percent (MulDiv, rounded) of Color's.
void BuildColorMask(TDibGraphic& Bitmap, TColor Color, TColorMask& Mask, int Tolerance);
// The marked pixels of Source (true colour, at least Target's size) replace
// those of Target (true colour).
void CopyMaskedPixels(TDibGraphic& Target, const TDibGraphic& Source, const TColorMask& Mask);
// UNCToDrivePath under the model lock.
void MapUNCToDrivePath(const std::string& Path, std::string& Result);

// The volume facts of the drive (the mount point) holding FileName: from the
// volume cache when it is switched on and knows the drive, else read and
// cached; Removable only for a volume with a serial number. False, with
// Info cleared, when no mount holds the name or the volume cannot be read.
// Under the model lock.
bool GetDriveVolumeInfo(const std::string& FileName, bool& Removable, TVolumeInformation& Info);
// The trimmed volume name of FileName's drive; empty when it cannot be read.
void GetVolumeLabel(const std::string& FileName, std::string& Text);
// The volume serial number of FileName's drive; 0 when it cannot be read.
uint32_t GetVolumeSerial(const std::string& FileName);

// Finds a JPEG stored inside another file: a candidate starts at Marker (the
// callers pass FF D8 FF) and ends after the next FF D9, or a JPEG nested in
// it (a thumbnail) is taken instead. A candidate must be longer than 1,024
// bytes and MinSize..MaxSize long (-1: 0 and 8 MiB); with a graphic it must
// decode, have at least MinPixels pixels (when above 0), and at most
// MaxPixels (when above 0) unless it is wider than 2,800. A negative
// StartPos starts at the stream's start (forwards) or end (backwards);
// SearchLimit above 0 ends the search at that position. True with
// StartPos..EndPos the accepted candidate. Under the model lock.
bool FindEmbeddedJpeg(std::istream& Stream, int64_t& StartPos, int64_t& EndPos, TGraphic* Graphic,
                      int64_t MinPixels, int64_t MaxPixels, bool Backwards, int64_t MinSize, int64_t MaxSize,
                      int64_t SearchLimit, const std::string& Marker);

// Frees a bitmap's pixel memory at once (none: nothing). Under the model lock.
void ReleaseBitmapMemory(TDibGraphic* Bitmap);
// Draws Text in the canvas's font with a transparent background, centred
// across Rect, its top at Rect.Top + TopOffset, clipped to the text's box;
// returns the left margin. Under the model lock.
int DrawCenteredText(TCanvas& Canvas, const std::string& Text, int TopOffset, const TRect& Rect);
// Brightens Base by the screen blend with Overlay drawn (transparently) at
// (X, Y) on black; wherever the layer is black the base stays exactly as it
// was. Base becomes true colour and keeps its resolution.
void ScreenOverlay(TDibGraphic& Base, TGraphic& Overlay, int X, int Y);
// Bitmap becomes a white Width by Height picture with Text at the top centre
// and two red lines, 3 pixels wide, from corner to corner. Under the model lock.
void DrawPlaceholder(TDibGraphic& Bitmap, int Width, int Height, const std::string& Text);

}  // namespace trovisk
