/*
 * Applies effects such as rotation, resizing, colour correction and blurring to an item's picture
 * and keeps an undo history of earlier pictures. An effect usually fetches the picture with
 * PictureOf, stores it as a step, runs a transform over it and calls EffectApplied. Steps share
 * pixels with the picture, pass through a writer's queue and become files in a private folder,
 * from which Undo can read them back. UndoSteps, stepWrites_ and UndoIndex use the same step
 * numbers and must change together. InitEffectProcessorUnit registers adapters that lead the image
 * core and the RAW development to these effects.
 */
#include "model/uEffectProcessor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "foundation/Round.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "foundation/uPublic.h"
#include "imaging/EffectProcessorService.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnTransf.h"
#include "imaging/HistogramLibrary.h"
#include "imaging/ImageLibraryGraphics.h"
#include "imaging/meta/EmbeddedProfile.h"
#include "model/uEffectProcessorShared.h"
#include "model/uWallSchedRawDevelopment.h"
#include "model/uWallSchedUnit.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace effectprocessor {

// The image core's packed 0x00RRGGBB of a colour (system colours resolved).
uint32_t PackColor(TColor Color) {
  // A TColor holds red in its low byte and the packed form holds it in the high one, so the bytes
  // change places: 0x000000FF becomes 0x00FF0000.
  const uint32_t c = static_cast<uint32_t>(ColorToRGBValue(Color));
  return PackRgb(static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                 static_cast<uint8_t>((c >> 16) & 0xFF));
}

TResolution ResolutionOf(const TDibGraphic& Graphic) {
  return {Graphic.BitmapInfo.bmiHeader.biXPelsPerMeter, Graphic.BitmapInfo.bmiHeader.biYPelsPerMeter};
}

void RestoreResolution(TDibGraphic& Graphic, const TResolution& Resolution) {
  // An empty picture is left alone, so a transform that ends with no image gets no resolution
  // written into its header.
  if (Graphic.IsEmpty()) return;
  Graphic.BitmapInfo.bmiHeader.biXPelsPerMeter = Resolution.X;
  Graphic.BitmapInfo.bmiHeader.biYPelsPerMeter = Resolution.Y;
}

// A true-colour copy of Source.
std::unique_ptr<TDibGraphic> TrueColorCopy(const TDibGraphic& Source) {
  auto copy = std::make_unique<TDibGraphic>();
  const int w = Source.Width(), h = Source.Height();
  copy->NewImage(w, h, ifTrueColor, nullptr, static_cast<uint16_t>(Source.GetXResolution()),
                 static_cast<uint16_t>(Source.GetYResolution()));
  // NewImage took the resolution cut to 16-bit whole numbers; the exact pixels a metre are put
  // back over it, so repeated copies do not drift.
  RestoreResolution(*copy, ResolutionOf(Source));
  if (Source.ImageFormat == ifTrueColor) {
    // Both pictures hold three bytes a pixel here, so whole rows can be copied. Other formats go
    // pixel by pixel below, which looks up their palette colours.
    for (int y = 0; y < h; ++y) std::memcpy(copy->GetScanline(y), Source.GetScanline(y), static_cast<size_t>(w) * 3);
    return copy;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) copy->SetPixel(x, y, Source.GetPixel(x, y));
  return copy;
}

void CopyLevels(const TAutoLevelColorValues* Source, TAutoLevelColorValues& Dest) {
  // Dest is emptied first, so a null Source leaves no levels at all rather than those Dest had
  // before.
  Dest.Clear();
  if (!Source) return;
  for (int i = 0; i < Source->Count(); ++i)
    if (const TAutoLevelColorValue* value = Source->GetItem(i)) Dest.SetLevel(value->Color, value->Level);
}

}  // namespace effectprocessor

using namespace effectprocessor;

namespace {

// Error is passed as a value because callers close or unlink first, and those calls may overwrite
// errno.
[[noreturn]] void RaiseErrno(const std::string& What, const std::string& FileName, int Error) {
  throw std::runtime_error(What + " \"" + FileName + "\": " + std::strerror(Error));
}

std::string ReadWholeFile(const std::string& FileName) {
  // O_NOFOLLOW makes the open fail when the name itself is a symbolic link.
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) RaiseErrno("Cannot open the undo step", FileName, errno);
  struct stat st {};
  // The check is made on the open descriptor, not on the name, so it speaks of the very file that
  // is read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("The undo step \"" + FileName + "\" is not a file");
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      RaiseErrno("Cannot read the undo step", FileName, error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// A step file: the magic, eight 32-bit numbers (width, height, format,
// bytes a row, horizontal and vertical pixels a metre, frame delay, palette
// entries), the palette's entries and the rows exactly as held. The file is
// the processor's own, in its private folder; it is read back checked all
// the same.
constexpr char kStepMagic[8] = {'T', 'R', 'V', 'S', 'T', 'E', 'P', '1'};
// 8 bytes of magic and 32 of numbers: the palette, or the rows when there is none, starts at byte
// 40.
constexpr size_t kStepHeader = sizeof kStepMagic + 8 * 4;

// Writes the low byte first whatever the machine's byte order, so 1080 (0x438) is stored as 38 04
// 00 00. NumberAt is its exact counterpart.
void PutNumber(std::string& Bytes, int32_t Value) {
  const auto v = static_cast<uint32_t>(Value);
  for (int i = 0; i < 4; ++i) Bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

int32_t NumberAt(const std::string& Bytes, size_t At) {
  uint32_t v = 0;
  // The cast to uint8_t comes first because char may be signed: a byte of 0x80 or more would
  // otherwise spread its sign over the higher bytes. The caller must have checked that four bytes
  // exist at At.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(Bytes[At + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

// Repeats until everything is out, since write may take just part of the data. An interrupted call
// is tried again, and a result of 0 counts as an I/O error, as the loop would otherwise make no
// progress.
void WriteAll(int Fd, const char* Data, size_t Size, const std::string& Name) {
  size_t done = 0;
  while (done < Size) {
    const ssize_t n = ::write(Fd, Data + done, Size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseErrno("Cannot write the undo step", Name, n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
}

// How many InitEffectProcessorUnit calls are still open; read and changed under ApplicationLock.
int g_unitCount = 0;

TOwned<TResizeSettings>& ThumbnailSettingsObject() {
  // Allocated once and not deleted, so the holder outlives other static objects at exit.
  // DoneEffectProcessorUnit empties the holder but leaves it in place.
  static auto* settings = new TOwned<TResizeSettings>;
  return *settings;
}

}  // namespace

// Null before the first InitEffectProcessorUnit and after the last DoneEffectProcessorUnit. The
// pointer is borrowed, so it must not be kept beyond that.
const TResizeSettings* ThumbnailResizeSettings() { return ThumbnailSettingsObject().get(); }

// Gives the caller an object of its own, because Resize writes the sizes it works out back into
// the settings it is handed.
TOwned<TResizeSettings> ThumbnailResizeSettingsForRun() {
  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  settings->SetDefaults();
  return settings;
}

// One mutex for the whole process: ConvertColorProfile holds it while it prepares and runs a
// conversion, whichever processor it belongs to.
std::mutex& ColorProfileLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// The hook that finds the options belonging to a model. While it is empty, GetOptions falls back
// to the processor's own options.
std::function<TOptions*(TObject* Model)>& TEffectProcessor::ModelOptionsReader() {
  static auto* reader = new std::function<TOptions*(TObject*)>;
  return *reader;
}

// ---- set-up ----

TEffectProcessor::TEffectProcessor(TObject* Model_, bool UndoEnabled_)
    : ProcessorId(CreateGUIDText()), Model(Model_), UndoEnabled(UndoEnabled_), Options(Make<TOptions>()) {
  // The GUID text without braces and dashes: 32 hexadecimal digits.
  ProcessorId.erase(std::remove_if(ProcessorId.begin(), ProcessorId.end(),
                                   [](char c) { return c == '{' || c == '}' || c == '-'; }),
                    ProcessorId.end());
  // The system's folder stands unless the model's options name an existing directory. The
  // error_code form of the test keeps an unreadable path from throwing out of the constructor.
  TempFolder = GetTempDir();
  if (Model) {
    const std::string loc = GetOptions()->TempLoc;
    std::error_code ec;
    if (!loc.empty() && fs::is_directory(loc, ec)) TempFolder = loc;
  }
}

TEffectProcessor::~TEffectProcessor() {
  // The order matters: the steps are withdrawn first, then the writer goes, because its callback
  // uses this object and writes into the private folder, and the folder is removed last.
  DropUndoSteps(0);
  writer_.reset();
  std::error_code ec;
  if (!privateFolder_.empty()) fs::remove_all(privateFolder_, ec);
}

// The result belongs to the model or to this processor and is not the caller's to delete. A model
// for which the hook returns null also gets the processor's own options.
TOptions* TEffectProcessor::GetOptions() const {
  if (Model && ModelOptionsReader())
    if (TOptions* options = ModelOptionsReader()(Model)) return options;
  return Options.get();
}

// ---- step files ----

const std::string& TEffectProcessor::EnsurePrivateFolder() {
  if (!privateFolder_.empty()) {
    std::error_code ec;
    // symlink_status looks at the name itself, so a link put in the folder's place does not count
    // as the folder and a new one is made.
    if (fs::is_directory(fs::symlink_status(privateFolder_, ec))) return privateFolder_;
    privateFolder_.clear();
  }
  std::string base = TempFolder;
  std::error_code ec;
  if (base.empty() || !fs::is_directory(base, ec)) base = GetTempDir();
  if (!base.empty() && base.back() != '/') base += '/';
  // mkdtemp replaces the six X in place with characters that give an unused name and creates the
  // folder, which is why the string is passed as writable memory.
  std::string pattern = base + "trovisk-steps-XXXXXX";
  if (!::mkdtemp(pattern.data())) RaiseErrno("Cannot create a folder in", base, errno);
  ::chmod(pattern.c_str(), 0700);
  privateFolder_ = pattern;
  return privateFolder_;
}

void TEffectProcessor::RemovePrivateFolderIfUnused() {
  // Does nothing while any step exists, as the step files live there. ConvertColorProfile calls it
  // too, since it may have created the folder just for a profile.
  if (privateFolder_.empty() || !UndoSteps.empty()) return;
  std::error_code ec;
  fs::remove_all(privateFolder_, ec);
  privateFolder_.clear();
}

// For index 3 the name is the folder, the 32 digits of ProcessorId, then "3.ztitmp".
// privateFolder_ must be set, so EnsurePrivateFolder has to run first.
std::string TEffectProcessor::StepFileName(int Index) const {
  return privateFolder_ + "/" + ProcessorId + std::to_string(Index) + ".ztitmp";
}

// The callback of the step writer. Everything goes to a ".part" name first and is renamed at the
// end, so the final name holds either a complete step or what it held before; each failure after
// the open removes the partial file.
void TEffectProcessor::WriteStepFile(TDibGraphic& Picture, const std::string& FileName) {
  if (Picture.IsEmpty()) throw std::runtime_error("There is no picture to store as an undo step");
  std::string header(kStepMagic, sizeof kStepMagic);
  const TBitmapInfoHeader& h = Picture.BitmapInfo.bmiHeader;
  // A true-colour picture stores no palette, whatever its LogPalette holds.
  const int entries = Picture.ImageFormat == ifTrueColor ? 0 : Picture.LogPalette.palNumEntries;
  // ReadStepFile takes these eight by position, v[0] to v[7], so the order must be changed in both
  // places or in neither.
  for (int32_t value : {h.biWidth, h.biHeight, static_cast<int32_t>(Picture.ImageFormat), Picture.ScanlineSize,
                        h.biXPelsPerMeter, h.biYPelsPerMeter, Picture.FrameDelay, static_cast<int32_t>(entries)})
    PutNumber(header, value);
  for (int i = 0; i < entries; ++i) {
    const TPaletteEntry& e = Picture.LogPalette.palPalEntry[i];
    header.push_back(static_cast<char>(e.peRed));
    header.push_back(static_cast<char>(e.peGreen));
    header.push_back(static_cast<char>(e.peBlue));
    header.push_back(static_cast<char>(e.peFlags));
  }
  const std::string temp = FileName + ".part";
  // O_EXCL makes the open fail if the name exists, so an existing file is not written into; 0600
  // lets the owner alone read the picture.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // A leftover (or anything planted) at the temporary name is removed, never followed.
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) RaiseErrno("Cannot create the undo step", temp, errno);
  try {
    WriteAll(fd, header.data(), header.size(), temp);
    // The rows straight from the picture's memory: nothing is copied.
    WriteAll(fd, reinterpret_cast<const char*>(Picture.Bits),
             static_cast<size_t>(Picture.ScanlineSize) * static_cast<size_t>(h.biHeight), temp);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  // Some file systems report a failed write no sooner than at close, so an error here discards the
  // file before it can take the final name.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    RaiseErrno("Cannot write the undo step", temp, error);
  }
  // rename replaces whatever the name held (a link too) without following it.
  if (::rename(temp.c_str(), FileName.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    RaiseErrno("Cannot store the undo step", FileName, error);
  }
}

// Rebuilds a picture from what WriteStepFile wrote. The checks come in the order in which the
// bytes are used, and whatever does not fit raises the same "damaged" error before any row is
// copied.
std::unique_ptr<TDibGraphic> TEffectProcessor::ReadStepFile(const std::string& FileName) {
  const std::string bytes = ReadWholeFile(FileName);
  const auto damaged = [&] { return std::runtime_error("The undo step \"" + FileName + "\" is damaged"); };
  if (bytes.size() < kStepHeader || bytes.compare(0, sizeof kStepMagic, kStepMagic, sizeof kStepMagic) != 0)
    throw damaged();
  size_t at = sizeof kStepMagic;
  int32_t v[8];
  for (int32_t& value : v) {
    value = NumberAt(bytes, at);
    at += 4;
  }
  const int32_t width = v[0], height = v[1], format = v[2], stride = v[3], entries = v[7];
  // These limits must hold before the numbers are used: entries indexes the palette array below,
  // and width, height and format go to NewImage.
  if (format < ifBlackWhite || format > ifTrueColor || entries < 0 || entries > 256 || width < 1 || height < 1)
    throw damaged();
  TLogPalette palette{};
  palette.palVersion = 0x300;
  palette.palNumEntries = static_cast<uint16_t>(entries);
  // The palette's bytes must be there before the loop reads them; 256 entries need 1024 bytes
  // after the header.
  if (bytes.size() < at + static_cast<size_t>(entries) * 4) throw damaged();
  for (int i = 0; i < entries; ++i, at += 4) {
    TPaletteEntry& e = palette.palPalEntry[i];
    e.peRed = static_cast<uint8_t>(bytes[at]);
    e.peGreen = static_cast<uint8_t>(bytes[at + 1]);
    e.peBlue = static_cast<uint8_t>(bytes[at + 2]);
    e.peFlags = static_cast<uint8_t>(bytes[at + 3]);
  }
  auto graphic = std::make_unique<TDibGraphic>();
  graphic->NewImage(width, height, static_cast<TImageFormat>(format), entries > 0 ? &palette : nullptr, 0, 0);
  const size_t size = static_cast<size_t>(graphic->ScanlineSize) * static_cast<size_t>(height);
  // The rows are copied as one block, so the new picture must have the row size that was stored,
  // and the file must end exactly after the rows. With 256 palette entries and 50 rows of 100
  // bytes that is 40 + 1024 + 5000 = 6064 bytes.
  if (graphic->ScanlineSize != stride || bytes.size() != at + size) throw damaged();
  // Set after NewImage, which was given a resolution of 0 and sets up the header anew.
  graphic->BitmapInfo.bmiHeader.biXPelsPerMeter = v[4];
  graphic->BitmapInfo.bmiHeader.biYPelsPerMeter = v[5];
  graphic->FrameDelay = v[6];
  std::memcpy(graphic->Bits, bytes.data() + at, size);
  return graphic;
}

// ---- undo ----

std::unique_ptr<TDibGraphic> TEffectProcessor::WithdrawStep(int Index) {
  // stepWrites_ may be shorter than UndoSteps or have an empty slot where nothing is queued; both
  // give null. A filled slot implies that writer_ exists, as QueueStep creates it first.
  if (Index < 0 || static_cast<size_t>(Index) >= stepWrites_.size() || !stepWrites_[static_cast<size_t>(Index)])
    return nullptr;
  std::unique_ptr<TDibGraphic> picture = writer_->Withdraw(*stepWrites_[static_cast<size_t>(Index)]);
  // The slot is emptied whether or not a picture came back, so the same write cannot be withdrawn
  // twice. Null tells the caller to use the step's file.
  stepWrites_[static_cast<size_t>(Index)].reset();
  return picture;
}

// Takes over Picture and hands it to the writer under the step's file name. The writer is created
// on first use, so a processor without undo steps has none.
void TEffectProcessor::QueueStep(int Index, std::unique_ptr<TDibGraphic> Picture) {
  if (!writer_)
    writer_ = std::make_unique<TUndoStepWriter>(
        [this](TDibGraphic& Picture_, const std::string& FileName) { WriteStepFile(Picture_, FileName); });
  if (static_cast<size_t>(Index) >= stepWrites_.size()) stepWrites_.resize(static_cast<size_t>(Index) + 1);
  stepWrites_[static_cast<size_t>(Index)] = writer_->Queue(std::move(Picture), StepFileName(Index));
}

void TEffectProcessor::WaitForUndoWrites() {
  if (writer_) writer_->WaitAll();
}

TImageItem* TEffectProcessor::StoreUndoStep(TDibGraphic* Graphic, const std::string& Caption) {
  // Null means that no step was stored; the history is then untouched.
  if (!UndoEnabled || !Graphic || Graphic->IsEmpty()) return nullptr;
  // The new step goes right above the current top: with UndoIndex 1 it becomes step 2, and
  // UndoSteps grows to three entries if it has to.
  const int index = UndoIndex + 1;
  auto snapshot = std::make_unique<TDibGraphic>();
  // The folder and the shared snapshot come before any change to the history, so a failure here
  // leaves the steps as they were and takes away a folder made for nothing.
  try {
    EnsurePrivateFolder();
    snapshot->ShareImage(*Graphic);
  } catch (...) {
    RemovePrivateFolderIfUnused();
    throw;
  }
  // A step above the history's top at this index is replaced, its file with it.
  WithdrawStep(index);
  ::unlink(StepFileName(index).c_str());
  if (static_cast<size_t>(index) >= UndoSteps.size()) UndoSteps.resize(static_cast<size_t>(index) + 1);
  TOwned<TImageItem>& step = UndoSteps[static_cast<size_t>(index)];
  // An item already at this index is used again and gets a new file name and caption.
  if (!step) step = Make<TImageItem>();
  step->SetFileName(StepFileName(index));
  step->SetImageName(Caption);
  UndoIndex = index;
  if (UndoThumbnails) {
    // A thumbnail that cannot be made only leaves the step without one.
    try {
      // The thumbnail is made from a picture of its own that shares the pixels, because the
      // snapshot is about to go to the writer.
      auto picture = std::make_unique<TDibGraphic>();
      picture->ShareImage(*Graphic);
      step->SetPicture(std::move(picture));
      TOwned<TResizeSettings> thumb = Make<TResizeSettings>();
      thumb->SetDefaults();
      thumb->Width = 160;
      thumb->Height = 160;
      step->LoadImageSized(thumb.get(), nullptr, nullptr, 85, 85, false, false, false);
    } catch (...) {
      step->ThumbData.clear();
    }
    // Once the thumbnail exists the step's item lets go of the full picture; the snapshot in the
    // queue is what Undo will need.
    if (TDibGraphic* picture = step->GetPicture()) picture->FreeImage();
  }
  QueueStep(index, std::move(snapshot));
  return step.get();
}

void TEffectProcessor::SaveUndoStepBeforeReplacing(TDibGraphic* Graphic, const std::string& Caption) {
  // With nothing to store, the steps above the top are still dropped, since they no longer follow
  // from the picture. Passing UndoIndex + 1 leaves UndoIndex itself unchanged.
  if (!UndoEnabled || !Graphic || Graphic->IsEmpty()) {
    DropUndoSteps(UndoIndex + 1);
    return;
  }
  // Storing replaces the step above the top, and dropping clears what lies beyond it. With steps 0
  // to 2 and UndoIndex 0, step 1 is replaced, step 2 is dropped and UndoIndex ends at 1.
  const int index = UndoIndex + 1;
  StoreUndoStep(Graphic, Caption);
  const int keep = UndoIndex;
  DropUndoSteps(index + 1);
  UndoIndex = keep;
}

// The form for effects that write into the picture's own pixels. It must be called before the
// first change, or the stored step would already show the effect.
void TEffectProcessor::SaveUndoStep(TDibGraphic* Graphic, const std::string& Caption) {
  SaveUndoStepBeforeReplacing(Graphic, Caption);
  // The routine writes into the picture: it gets pixels of its own, and the
  // step (or whatever else shares them) keeps those it had.
  if (Graphic) Graphic->Unshare();
}

void TEffectProcessor::DropUndoSteps(int From) {
  // Goes from the top down, so erasing an entry does not shift those still to be visited.
  for (int c = static_cast<int>(UndoSteps.size()) - 1; c >= std::max(From, 0); --c) {
    // Withdrawn before the file is unlinked, so that a write still waiting does not create the
    // file again afterwards.
    WithdrawStep(c);
    if (static_cast<size_t>(c) < stepWrites_.size()) stepWrites_.resize(static_cast<size_t>(c));
    if (TImageItem* step = UndoSteps[static_cast<size_t>(c)].get())
      if (!step->GetFileName().empty()) ::unlink(step->GetFileName().c_str());
    UndoSteps.erase(UndoSteps.begin() + c);
  }
  // The step below From becomes the top; From 0 gives -1, which stands for an empty history.
  UndoIndex = From - 1;
  RemovePrivateFolderIfUnused();
}

// Swaps the item's picture with the top step. With UndoIndex 2, step 2 is shown, the present
// picture is queued as step 2 and UndoIndex becomes 1. A Step other than -1 or the top changes
// nothing, yet EffectApplied is called all the same.
void TEffectProcessor::Undo(TImageItem* Item, int Step) {
  if (!Item) return;
  if (CanUndo() && (Step == -1 || Step == UndoIndex)) {
    const int index = UndoIndex;
    std::unique_ptr<TDibGraphic> held;
    try {
      // The step's picture while it is not in its file; else its file.
      held = WithdrawStep(index);
      std::unique_ptr<TDibGraphic> stored =
          held ? nullptr : ReadStepFile(UndoSteps[static_cast<size_t>(index)]->GetFileName());
      TDibGraphic* current = Item->GetPicture();
      // NewInstance keeps the class of the present picture, which a plain TDibGraphic would lose.
      std::unique_ptr<TDibGraphic> restored(current ? current->NewInstance() : new TDibGraphic);
      restored->Assign(held ? held.get() : stored.get());
      stored.reset();
      // The picture as it is now takes the step's place, sharing its pixels.
      std::unique_ptr<TDibGraphic> now;
      if (current && !current->IsEmpty()) {
        now = std::make_unique<TDibGraphic>();
        now->ShareImage(*current);
      }
      Item->SetPicture(std::move(restored));
      held.reset();
      // Lowered once the restored picture is in the item, so an error before this point leaves the
      // top where it was.
      --UndoIndex;
      if (now) QueueStep(index, std::move(now));
    } catch (...) {
      // The history and the picture stay as they were.
      if (held) QueueStep(index, std::move(held));
    }
  }
  EffectApplied(Item);
}

void TEffectProcessor::ClearUndo() {
  DropUndoSteps(0);
  UndoIndex = -1;
}

// ---- helpers ----

void TEffectProcessor::EffectApplied(TImageItem* Item) {
  if (OnEffectApplied) OnEffectApplied(Item);
}

// Gives an item without a picture an empty one, so effects can work on the result without a null
// test; they may still meet an empty picture. Loaded reports that a reload was made here, so that
// the caller can unload again.
TDibGraphic* TEffectProcessor::PictureOf(TImageItem* Item, bool LoadIfEmpty, bool* Loaded) {
  if (Loaded) *Loaded = false;
  if (!Item) return nullptr;
  TDibGraphic* picture = Item->GetPicture();
  if ((!picture || picture->IsEmpty()) && LoadIfEmpty && !Item->GetFileName().empty()) {
    // The item's own loading: its size limit, RAW switches, placeholders and events.
    Item->ReloadImage(false, false);
    picture = Item->GetPicture();
    if (Loaded) *Loaded = true;
  }
  if (!picture) {
    Item->SetPicture(std::make_unique<TDibGraphic>());
    picture = Item->GetPicture();
  }
  return picture;
}

namespace effectprocessor {

// Applies Transform to Picture in place with the processor's progress, the
// picture's resolution kept.
void ApplyKeepingResolution(TImageTransform& Transform, TDibGraphic& Picture, const TProgressEvent& OnProgress) {
  Transform.OnProgress = OnProgress;
  KeepingResolution(Picture, [&] { Transform.Apply(&Picture); });
}

const std::string& NameOf(TEffect Effect) { return EffectNames()[Effect]; }

}  // namespace effectprocessor

TColor TEffectProcessor::GetMedianColor(TGraphic* Bitmap) {
  // No bitmap and an empty bitmap both give 0, which is black.
  if (!Bitmap) return 0;
  std::unique_ptr<TDibGraphic> copy;
  const TDibGraphic* work = dynamic_cast<TDibGraphic*>(Bitmap);
  if (!work) {
    auto assigned = std::make_unique<TDibGraphic>();
    assigned->Assign(Bitmap);
    copy = std::move(assigned);
    work = copy.get();
  }
  if (work->IsEmpty()) return 0;
  if (work->ImageFormat != ifTrueColor) {
    // The new copy is complete before the assignment releases the old one, so this also works when
    // work points into copy.
    copy = TrueColorCopy(*work);
    work = copy.get();
  }
  uint8_t medians[3] = {};
  // The median is taken for each plane by itself, so the resulting colour need not occur in the
  // picture. Plane 1 goes to the low byte: medians of 200, 100 and 50 give 0x3264C8.
  for (uint8_t plane = 1; plane <= 3; ++plane) {
    THistogram histogram;
    GetHistogram(*work, plane, histogram);
    int64_t n = 0;
    uint8_t minimum = 0, maximum = 0, mode = 0, median = 0;
    double mean = 0, deviation = 0, skewness = 0, kurtosis = 0;
    histogram.GetStatistics(n, minimum, maximum, mode, median, mean, deviation, skewness, kurtosis);
    medians[plane - 1] = median;
  }
  return static_cast<TColor>(medians[0] | (medians[1] << 8) | (medians[2] << 16));
}

// ---- geometry ----

void TEffectProcessor::Rotate(TImageItem* Item, bool Lossless, double Angle, TColor Background) {
  if (!Item || Item->IsNonImage()) return;
  // A lossless turn changes the file, so an item that cannot be saved is refused instead of being
  // turned in memory.
  if (Lossless && !Item->IsSaveable()) return;
  // Negative quarter turns become their positive equals, so the test below needs to know just 90,
  // 180 and 270; -90 becomes 270.
  if (Angle == -180.0) Angle = 180.0;
  else if (Angle == -90.0) Angle = 270.0;
  else if (Angle == -270.0) Angle = 90.0;
  else if (Angle == -360.0 || Angle == 360.0) Angle = 0.0;
  // Lossless is a wish: another angle or a file that is no JPEG falls through to the turn of the
  // pixels below.
  const bool lossless = Lossless && (Angle == 90.0 || Angle == 180.0 || Angle == 270.0) && Item->IsJpegFile();
  if (lossless) {
    RotateFileLosslessly(Item, Angle);
    EffectApplied(Item);
    return;
  }
  bool loaded = false;
  TDibGraphic* picture = PictureOf(Item, true, &loaded);
  try {
    SaveUndoStep(picture, NameOf(efRotateFree));
    TRotateTransform transform;
    transform.Angle = Angle;
    transform.BackgroundColor = PackColor(Background);
    ApplyKeepingResolution(transform, *picture, OnProgress);
  } catch (...) {
    if (loaded) Item->UnloadImage();
    throw;
  }
  if (loaded) Item->UnloadImage();
  EffectApplied(Item);
}

void TEffectProcessor::Flip(TImageItem* Item, bool Horizontal, bool Vertical) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  // Flipping both ways is stored as one step, named after the horizontal flip, so a single undo
  // takes back both.
  SaveUndoStep(picture, NameOf(Horizontal ? efFlipHorizontal : efFlipVertical));
  if (Horizontal) {
    TFlipHorizontalTransform transform;
    ApplyKeepingResolution(transform, *picture, OnProgress);
  }
  if (Vertical) {
    TFlipVerticalTransform transform;
    ApplyKeepingResolution(transform, *picture, OnProgress);
  }
  EffectApplied(Item);
}

void TEffectProcessor::Crop(TImageItem* Item, const TRect& Rect) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efCrop));
  TCropTransform transform;
  transform.UseRect = true;
  transform.Left = Rect.Left;
  transform.Top = Rect.Top;
  transform.Right = Rect.Right;
  transform.Bottom = Rect.Bottom;
  ApplyKeepingResolution(transform, *picture, OnProgress);
  EffectApplied(Item);
}

// Finds the largest centred rectangle of ratio X to Y. X and Y must be positive, as both serve as
// divisors. Without a graphic the sides are 0 and so is the rectangle.
void TEffectProcessor::GetRatioRect(TGraphic* Graphic, bool Orientated, double X, double Y, TRect& Rect) {
  const int w = Graphic ? Graphic->Width() : 0, h = Graphic ? Graphic->Height() : 0;
  double r1 = X, r2 = Y;
  // With Orientated a portrait picture gets the ratio turned round, so 3 to 2 is taken as 2 to 3.
  if (Orientated && h > w) std::swap(r1, r2);
  int64_t nw = 0, nh = 0;
  if (r1 > r2) {
    // The full width is tried first: 4000 x 3000 at 16 to 9 gives a height of 2250. If the height
    // does not fit, it sets the width instead: 4000 x 2000 at 4 to 3 would need 3000, so the width
    // becomes 2667.
    nw = w;
    nh = Round(w / r1 * r2);
    if (h < nh) {
      nw = Round(h / r2 * r1);
      nh = h;
    }
  } else {
    nw = Round(h / r2 * r1);
    nh = h;
    if (w < nw) {
      nw = w;
      nh = Round(w / r1 * r2);
    }
  }
  Rect.Left = static_cast<int>(Round((w - nw) / 2.0));
  Rect.Top = static_cast<int>(Round((h - nh) / 2.0));
  // Right and Bottom mirror Left and Top, so both margins are equal. An odd remainder therefore
  // makes the rectangle one pixel wider or narrower than nw, as with 4000 - 2667 = 1333.
  Rect.Right = w - Rect.Left;
  Rect.Bottom = h - Rect.Top;
}

void TEffectProcessor::CropToRatio(TImageItem* Item, bool Orientated, double X, double Y) {
  if (!Item) return;
  TRect rect{0, 0, 0, 0};
  GetRatioRect(PictureOf(Item, false), Orientated, X, Y, rect);
  Crop(Item, rect);
  EffectApplied(Item);
}

void ProportionalResizeSize(const TResizeSettings& S, int w, int h, int64_t& tw, int64_t& th) {
  const int W = S.Width, H = S.Height;
  tw = W;
  th = H;
  switch (S.ProportionalSetting) {
    case rsAuto:
      // The longer side gets its limit and the other follows: 4000 x 3000 with limits of 480 gives
      // 480 x 360, and 3000 x 4000 gives 360 x 480. The cast to double keeps h / w from being cut
      // to 0.
      if (w > h) {
        tw = W;
        th = Round(static_cast<double>(h) / w * W);
      } else {
        tw = Round(static_cast<double>(w) / h * H);
        th = H;
      }
      break;
    case rsWidth:
      tw = W;
      th = Round(static_cast<double>(h) / w * W);
      // With MaintainRatio the height is a limit too. 4000 x 3000 into 800 x 300 first gives 800 x
      // 600; 600 is above 300, so it becomes 400 x 300.
      if (S.MaintainRatio && th > H) {
        th = H;
        tw = Round(static_cast<double>(w) / h * H);
      }
      break;
    case rsHeight:
      th = H;
      tw = Round(static_cast<double>(w) / h * H);
      if (S.MaintainRatio && tw > W) {
        tw = W;
        th = Round(static_cast<double>(h) / w * W);
      }
      break;
  }
}

void TEffectProcessor::Resize(TImageItem* Item, TResizeSettings* S) {
  if (!S || !S->Enabled || (S->Width == 0 && S->Height == 0) || !Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  // Negative sizes are codes: -1 stands for 480, and -2 and -3 for the picture's own side. The
  // results are written into S, so a caller that uses the object again finds plain numbers there.
  if (S->Width == -1) {
    S->Width = 480;
  } else if (S->Width == -2 || S->Width == -3) {
    S->Width = picture->Width();
    // A proportional resize gets a square box, so a 4000 x 3000 picture gives 4000 x 4000 here.
    // This also replaces a negative Height before the test below sees it.
    if (S->Proportional) S->Height = S->Width;
  }
  if (S->Height == -1) {
    S->Height = 480;
  } else if (S->Height == -2 || S->Height == -3) {
    S->Height = picture->Height();
    if (S->Proportional) S->Width = S->Height;
  }
  SaveUndoStepBeforeReplacing(picture, NameOf(efResize));
  TResizeTransform transform;
  transform.OnProgress = OnProgress;
  const int w = picture->Width(), h = picture->Height();
  const int W = S->Width, H = S->Height;
  int64_t tw = W, th = H;
  if (S->Proportional) {
    ProportionalResizeSize(*S, w, h, tw, th);
  } else if (S->MaintainRatio) {
    TOwned<TResizeSettings> copy = Make<TResizeSettings>();
    copy->Assign(*S);
    copy->Proportional = true;
    copy->ProportionalSetting = w > h ? rsWidth : rsHeight;
    TEffectProcessor processor(Model, false);
    processor.Resize(Item, copy.get());
    return;
  }
  // Skips the resize when neither side would shrink; a target smaller in just one direction still
  // goes on.
  if (!S->EnlargeSmallImages && tw >= w && th >= h) return;
  transform.Width = static_cast<int32_t>(tw);
  transform.Height = static_cast<int32_t>(th);
  transform.Interpolated = S->Interpolated;
  if (S->Interpolated) {
    transform.Filter = S->Filter;
    if (S->Format != picture->ImageFormat) {
      transform.ForceFormat = true;
      transform.ForcedFormat = S->Format;
      if (S->Format == ifColor16 || S->Format == ifColor256)
        ShowMessageBox(std::string("When converting to 16 or 256 colors it is\r"
                                   "recommended to use the Format Conversion operation\r"
                                   "as the Resize operation will not perform color\r"
                                   "quantization."),
                       TMsgDlgButtons{mbOK}, mtInformation);
    }
  }
  transform.Apply(picture);
  // The resolution is held in 16 bits, so it is cut to a whole number and limited: 299.9 becomes
  // 299 and 70000 becomes 65535.
  const auto dpi = static_cast<uint16_t>(std::clamp<int64_t>(Trunc(S->Resolution), 0, 65535));
  picture->SetXResolution(dpi);
  picture->SetYResolution(dpi);
  EffectApplied(Item);
}

void TEffectProcessor::CanvasSize(TImageItem* Item, int W, int H, TColor Color, TWindDirection Anchor,
                                  bool SkipCanvas, bool ForceResize) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efCanvasSize));
  // A picture larger than the canvas is first reduced to fit, by a processor without undo because
  // the step is already stored.
  if (ForceResize || picture->Width() > W || picture->Height() > H) {
    TOwned<TResizeSettings> settings = Make<TResizeSettings>();
    settings->SetDefaults();
    settings->Width = W;
    settings->Height = H;
    settings->Proportional = false;
    settings->MaintainRatio = true;
    TEffectProcessor processor(nullptr, false);
    processor.Resize(Item, settings.get());
    picture = PictureOf(Item, false);
  }
  const int w = picture->Width(), h = picture->Height();
  int x = 0, y = 0;
  switch (Anchor) {
    // Each half is cut to a whole number by itself: a canvas 101 wide and a picture 50 wide give
    // 50 - 25 = 25.
    case wdCenter: x = W / 2 - w / 2, y = H / 2 - h / 2; break;
    case wdN: x = W / 2 - w / 2, y = 0; break;
    case wdE: x = W - w, y = H / 2 - h / 2; break;
    case wdS: x = W / 2 - w / 2, y = H - h; break;
    case wdW: x = 0, y = H / 2 - h / 2; break;
    case wdNE: x = W - w, y = 0; break;
    case wdSE: x = W - w, y = H - h; break;
    case wdSW: x = 0, y = H - h; break;
    case wdNW: x = 0, y = 0; break;
  }
  if (!SkipCanvas && W > 0 && H > 0) {
    // Read before the new canvas is made, since NewImage starts it with a resolution of 0.
    const TResolution resolution = ResolutionOf(*picture);
    std::unique_ptr<TDibGraphic> canvas(picture->NewInstance());
    canvas->NewImage(W, H, ifTrueColor, nullptr, 0, 0);
    canvas->Fill(PackColor(Color));
    if (!picture->IsEmpty()) {
      std::unique_ptr<TDibGraphic> converted;
      const TDibGraphic* source = picture;
      // The rows are copied at three bytes a pixel, so other formats need a true-colour copy;
      // converted owns it for as long as source points to it.
      if (picture->ImageFormat != ifTrueColor) source = (converted = TrueColorCopy(*picture)).get();
      // Clips the copy to the canvas, also for a negative x. A picture 640 wide centred on 800 has
      // x = 80, so columns 80 up to but not including 720 are filled.
      const int x0 = std::max(0, x), x1 = std::min(W, x + w);
      for (int row = std::max(0, y); row < std::min(H, y + h) && x0 < x1; ++row)
        std::memcpy(canvas->GetScanline(row) + static_cast<size_t>(x0) * 3,
                    source->GetScanline(row - y) + static_cast<size_t>(x0 - x) * 3, static_cast<size_t>(x1 - x0) * 3);
    }
    RestoreResolution(*canvas, resolution);
    Item->SetPicture(std::move(canvas));
  }
  EffectApplied(Item);
}

// ---- tone and colour ----

void TEffectProcessor::AdjustBrightness(TImageItem* Item, int Amount) {
  // An amount of 0 returns before the undo step, so it leaves no entry that would undo nothing.
  if (!Item || Amount == 0) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efBrightness));
  TBrightnessTransform transform;
  transform.SetPercent(Amount);
  ApplyKeepingResolution(transform, *picture, OnProgress);
  EffectApplied(Item);
}

void TEffectProcessor::CorrectColors(TImageItem* Item, const TAutoLevelColorValues* LevelColors) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efColorCorrection));
  TColorBalanceTransform transform;
  CopyLevels(LevelColors, *transform.Levels);
  ApplyKeepingResolution(transform, *picture, OnProgress);
  EffectApplied(Item);
}

void TEffectProcessor::ApplyAutoLevels(TImageItem* Item, int Level, const TAutoLevelColorValues* LevelColors) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efAutoLevels));
  TAutoLevelTransform transform;
  transform.Level = Level;
  // Without LevelColors the transform keeps the values it was built with; copying from null would
  // empty them.
  if (LevelColors) CopyLevels(LevelColors, *transform.ColorValues);
  ApplyKeepingResolution(transform, *picture, OnProgress);
  EffectApplied(Item);
}

// Blends the picture with an even layer of a correcting colour, derived from the inverse of Color,
// at the given Opacity.
void TEffectProcessor::AutoCorrectColors(TImageItem* Item, int Opacity, TColor Color, int Mode) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efAutoColorCorrection));
  if (picture->IsEmpty()) {
    EffectApplied(Item);
    return;
  }
  std::unique_ptr<TDibGraphic> bitmap = TrueColorCopy(*picture);
  // -1 asks for the picture's own median colour. It must be taken before Fill, which overwrites
  // the copy it is measured on.
  if (Color == -1) Color = GetMedianColor(bitmap.get());
  TColor c = InvertColor(Color);
  const TColor grey = ColorToGrey(c, Mode);
  if (Mode != 3) c = AddColors(c, grey);
  bitmap->Fill(PackColor(c));
  TBlender blender;
  blender.OnProgress = OnProgress;
  blender.BlendInto(9, picture, bitmap.get(), picture, clNone, clNone, 7, Opacity);
  EffectApplied(Item);
}

void TEffectProcessor::ConvertColorProfile(TImageItem* Item, TZCSSettings* Settings, std::string& Source,
                                           std::string& Target, std::string& Proof, bool Reverse) {
  if (!Item || !Settings) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efZCSColors));
  TZCSTransform transform;
  transform.OnProgress = OnProgress;
  std::string source = Settings->SourceZCSFile, target = Settings->TargetZCSFile;
  // Taken before any profile is looked up and held to the end of the method. removeExtracted is
  // declared later and so destroyed earlier, which means the temporary profile is deleted while
  // the lock is still held.
  std::lock_guard<std::mutex> lock(ColorProfileLock());
  std::string extracted;
  // Cleans up on every way out, exceptions included. While Name is empty no file was created, and
  // just the unused folder is considered.
  struct TRemoveExtracted {
    std::string& Name;
    TEffectProcessor& Processor;
    ~TRemoveExtracted() {
      if (!Name.empty()) ::unlink(Name.c_str());
      Processor.RemovePrivateFolderIfUnused();
    }
  } removeExtracted{extracted, *this};
  if (Settings->AutoInputProfile) {
    // The embedded profile goes to a new private file, never to a fixed name.
    std::string pattern = EnsurePrivateFolder() + "/profile-XXXXXX.icm";
    // The 4 is the length of ".icm", which mkstemps leaves in place while it fills in the X before
    // it. The file is created at once, so the name is taken when it is closed again.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) RaiseErrno("Cannot create a profile file in", privateFolder_, errno);
    ::close(fd);
    extracted = pattern;
    bool found = false;
    // A profile that cannot be extracted is treated like none, and the choice goes on below.
    try {
      found = ExtractEmbeddedProfile(Item->GetMetadataFileName(), extracted);
    } catch (const std::exception&) {
      found = false;
    }
    if (found) {
      source = extracted;
    } else {
      // Next in order is the colour space named in the EXIF data; with any other value the source
      // from the settings stays.
      const std::string space = Item->GetExifValue("ColorSpace");
      if (space == "sBW" || space == "sRGB") source = SRGBProfilePath();
      else if (space == "AdobeRGB") source = AdobeProfilePath();
    }
  }
  // Swapped after the automatic choice, so with Reverse the picture's own profile becomes the
  // target. The proof profile is not affected.
  if (Reverse) std::swap(source, target);
  transform.SourceProfile = source;
  transform.TargetProfile = target;
  transform.ProofProfile = Settings->ProofZCSFile;
  transform.Intent = Settings->Intent;
  transform.ProofIntent = Settings->ProofIntent;
  transform.WBCompensation = Settings->WBCompensation;
  transform.NoTransForm = Settings->NoTransForm;
  transform.Precalculation = Settings->Precalculation;
  transform.InputFormat = Settings->InputFormat;
  transform.OutputFormat = Settings->OutputFormat;
  transform.SoftProofing = Settings->SoftProofing;
  const TResolution resolution = ResolutionOf(*picture);
  transform.Apply(picture);
  RestoreResolution(*picture, resolution);
  Source = transform.SourceProfile;
  Target = transform.TargetProfile;
  Proof = transform.ProofProfile;
  EffectApplied(Item);
}

// ---- filters ----

void TEffectProcessor::Sharpen(TImageItem* Item, uint8_t Factor) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efSharpen));
  TSharpenTransform transform;
  // Above 100 the kernel's divisor reaches 0 and turns negative.
  transform.Factor = std::min<uint8_t>(Factor, 100);
  ApplyKeepingResolution(transform, *picture, OnProgress);
  EffectApplied(Item);
}

void TEffectProcessor::ApplyGaussianBlur(TImageItem* Item, bool SwitchA, double Radius, bool SwitchB) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efGaussianBlur));
  // Radius is meant for a picture whose longer side is 640 pixels and grows with the picture: a
  // radius of 2 becomes 4 at 1280 pixels and 1 at 320.
  double r = std::max(picture->Width(), picture->Height()) / 640.0 * Radius;
  // A Radius of 0 or an empty picture gives 0; the small value keeps the transform from getting a
  // radius of 0.
  if (r == 0) r = 0.01;
  TGaussianBlurTransform transform;
  transform.Radius = r;
  transform.Horizontal = SwitchA;
  transform.Vertical = SwitchB;
  ApplyKeepingResolution(transform, *picture, OnProgress);
  EffectApplied(Item);
}

// ---- the processor the image core uses ----

namespace {

class TServiceItem : public TEffectImageItem {
public:
  TServiceItem() : item_(Make<TImageItem>()) { item_->SetPicture(std::make_unique<TDibGraphic>()); }
  TDibGraphic& Picture() override {
    // Makes an empty picture when the item has none, so the reference returned has something to
    // refer to.
    if (!item_->GetPicture()) item_->SetPicture(std::make_unique<TDibGraphic>());
    return *item_->GetPicture();
  }
  // The item's own unloading, so scripts see "OnImageUnLoaded" as for any item.
  void UnloadImage() override { item_->UnloadImage(); }
  TImageItem* Item() const { return item_.get(); }

private:
  TOwned<TImageItem> item_;
};

// Offers the processor to the image core through the core's own interface, one processor to a
// service, with the progress event given at creation. It accepts items made by NewImageItem, since
// ItemOf needs a TServiceItem to reach the TImageItem inside.
class TProcessorService : public TEffectProcessorService {
public:
  explicit TProcessorService(const TProgressEvent& OnProgress) { processor_.OnProgress = OnProgress; }
  std::unique_ptr<TEffectImageItem> NewImageItem() override { return std::make_unique<TServiceItem>(); }
  void ApplyGaussianBlur(TEffectImageItem& Item, bool Horizontal, bool Vertical, double Radius) override {
    // The processor takes the radius between the two switches, so the arguments change places
    // here.
    processor_.ApplyGaussianBlur(ItemOf(Item), Horizontal, Radius, Vertical);
  }
  void Resize(TEffectImageItem& Item, int Width, int Height, bool Proportional) override {
    TOwned<TResizeSettings> settings = ThumbnailResizeSettingsForRun();
    settings->Width = Width;
    settings->Height = Height;
    settings->Proportional = Proportional;
    processor_.Resize(ItemOf(Item), settings.get());
  }
  void Sharpen(TEffectImageItem& Item, uint8_t Factor) override { processor_.Sharpen(ItemOf(Item), Factor); }

private:
  static TImageItem* ItemOf(TEffectImageItem& Item) {
    // An item of another class raises an error here instead of being used as something it is not.
    auto* own = dynamic_cast<TServiceItem*>(&Item);
    if (!own) throw ERiduruzoError("The image item was not made by this effect processor");
    return own->Item();
  }
  TEffectProcessor processor_;
};

// The RAW development's steps after the converter, on a private processor
// without model or undo: the developed picture is a stand-alone item.
class TRawDevelopmentAdapter : public TRawDevelopmentEffects {
public:
  void ConvertColorProfile(TImageItem& Item, TZCSSettings& Settings) override {
    // The profile names that were used are not needed by the RAW development, so they end with
    // this call.
    std::string source, target, proof;
    processor_.ConvertColorProfile(&Item, &Settings, source, target, proof, false);
  }
  void CorrectColors(TImageItem& Item, const TAutoLevelColorValues& Levels) override {
    processor_.CorrectColors(&Item, &Levels);
  }
  void AdjustBrightness(TImageItem& Item, int Amount) override { processor_.AdjustBrightness(&Item, Amount); }
  void ApplyAutoLevels(TImageItem& Item, int Level, const TAutoLevelColorValues* LevelColors) override {
    processor_.ApplyAutoLevels(&Item, Level, LevelColors);
  }
  void AutoCorrectColors(TImageItem& Item, int Opacity, int Mode, int Color) override {
    // The processor expects Color before Mode, the reverse of this interface.
    processor_.AutoCorrectColors(&Item, Opacity, static_cast<TColor>(Color), Mode);
  }

private:
  TEffectProcessor processor_;
};

}  // namespace

void InitEffectProcessorUnit() {
  std::lock_guard<std::recursive_mutex> guard(ApplicationLock());
  // Calls may nest: the first one does the work and later ones just count. Each needs its own
  // DoneEffectProcessorUnit.
  if (g_unitCount++ > 0) return;
  // Set up before the registrations, so the settings exist by the time another unit can reach the
  // processor.
  ThumbnailSettingsObject() = Make<TResizeSettings>();
  ColorProfileLock();
  RegisterEffectProcessor([](const TProgressEvent& OnProgress) -> std::unique_ptr<TEffectProcessorService> {
    return std::make_unique<TProcessorService>(OnProgress);
  });
  RegisterRawDevelopmentEffects([] { return std::make_unique<TRawDevelopmentAdapter>(); });
}

void DoneEffectProcessorUnit() {
  std::lock_guard<std::recursive_mutex> guard(ApplicationLock());
  // A call without a matching InitEffectProcessorUnit does nothing and cannot push the count below
  // 0. After two calls of InitEffectProcessorUnit, the second call here does the clearing.
  if (g_unitCount == 0 || --g_unitCount > 0) return;
  // The registrations are withdrawn before the settings are released, the reverse of the order in
  // which they were set up.
  RegisterRawDevelopmentEffects({});
  RegisterEffectProcessor(nullptr);
  ThumbnailSettingsObject().reset();
}

}  // namespace trovisk
