/*
 * Turns one stored processing step into work on an image item. A step object holds a kind, a few
 * plain values and a set of nested settings objects; Apply picks the processor routine for the
 * kind and hands it the values that routine takes. The display names live in one table indexed by
 * the kind, which starts in English and can be refilled with translations. The prototype list
 * sorts by those names while it is being built, so the names have to be filled first if the order
 * is to follow the translation.
 */
#include "model/uWallSchedEffect.h"

#include <algorithm>
#include <cstdint>

#include "foundation/Round.h"
#include "foundation/uMyGnuGetText.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedFrameDesign.h"
#include "model/uWallSchedImageItem.h"
#include "platform/ScreenCursor.h"

namespace trovisk {

TROVISK_PUBLISHED(TEffectObject,
  Published("Effect", &TEffectObject::Effect_, &TEffectObject::SetEffect),
  Published("EffectValue", &TEffectObject::EffectValue),
  Published("EffectValue2", &TEffectObject::EffectValue2),
  Published("EffectBoolValue", &TEffectObject::EffectBoolValue),
  Published("EffectStrValue", &TEffectObject::EffectStrValue),
  Published("AutoLevelColors", &TEffectObject::AutoLevelColors),
  Published("ResizeSettings", &TEffectObject::ResizeSettings),
  Published("EffectFrameDesign", &TEffectObject::EffectFrameDesign),
  Published("SaveSettings", &TEffectObject::SaveSettings),
  Published("RenameSettings", &TEffectObject::RenameSettings),
  Published("RedateSettings", &TEffectObject::RedateSettings),
  Published("Properties", &TEffectObject::Properties),
  Published("ZCSSettings", &TEffectObject::ZCSSettings),
  Published("_EffectName", &TEffectObject::GetEffectName),
  Published("Color", &TEffectObject::Color),
  Published("WindDirection", &TEffectObject::WindDirection))

TROVISK_PUBLISHED(TEffectObjects)

namespace {

// Indexed by the numeric value of TEffect, so the order must match the enumeration entry for
// entry: efCrop is 19 and entry 19 is "Crop". An entry inserted in only one of the two would shift
// the label of the kinds after it. The texts are also the keys given to TranslateText.
const char* const kEffectNames[EffectCount] = {
    "none", "Brightness", "Contrast", "Gamma Correction", "Lighten", "Fill Flash", "Darken Background",
    "Auto Color Correction", "Shadow Enriching", "High Key Filter", "Glamour Filter", "Auto Contrast",
    "Rotate Right", "Rotate Left", "Free Rotate", "Quick Rotate Left", "Quick Rotate Right", "Flip Horizontal",
    "Flip Vertical", "Crop", "Resize", "Sharpen", "Dynamic Sharpen", "Canvas Size", "Smooth", "Gaussian Blur",
    "Gray Scale", "Sepia Duotone", "Color Correction", "Color Profile Conversion (ICC/ICM)", "Frame",
    "Caption Titles", "Watermarks", "Red Eye Reduction", "Crop to Ratio", "Crop to 2:3", "Crop to 3:4",
    "Crop to 9:16", "Crop to 1:1 (square)", "Crop to 4:5", "Crop to 5:7", "Crop to Existing Ratio", "Saturation",
    "Auto Fix-Up", "Emboss", "Polarize", "Negative", "Anti Alias", "Auto Levels", "Rename File", "(Re)Date File",
    "Image Meta Properties", "Import XMP File", "Export XMP to File", "Remove Exif Info", "Update Exif Thumbnail",
    "Convert File", "Save Image", "Reload Image", "Noise Removal", "Dynamic Range", "Soft Focus", "Add Noise",
    "Film Grain"};

// The table is allocated on first use and never deleted, so the names stay readable while other
// static objects are destroyed at exit. It starts with the English names, which makes it usable
// before FillEffectNames has run.
std::array<std::string, EffectCount>& NameTable() {
  static auto* table = [] {
    auto* t = new std::array<std::string, EffectCount>;
    for (int i = 0; i < EffectCount; ++i) (*t)[static_cast<size_t>(i)] = kEffectNames[i];
    return t;
  }();
  return *table;
}

// Only the owning slot lives until the process ends; the list inside it comes and goes with
// BuildEffectPrototypes and FreeEffectPrototypes. Outside that span EffectPrototypes has no list
// to return.
TOwned<TEffectObjects>& PrototypeList() {
  static auto* list = new TOwned<TEffectObjects>;
  return *list;
}

// Leaves out five of the 64 kinds, so BuildEffectPrototypes creates 59 objects. FindByEffect on
// the prototypes returns null for the kinds refused here.
bool HasPrototype(TEffect Effect) {
  return Effect != efNone && Effect != efCrop && Effect != efRedEye && Effect != efCropToExistingRatio &&
         Effect != efDynamicRange;
}

// Stored amounts of any size saturate, never wrap.
int TruncValue(double Value) { return static_cast<int>(std::clamp<int64_t>(Trunc(Value), INT32_MIN, INT32_MAX)); }
// Cuts the fraction first and then limits the result to 0..Maximum, so 300.7 becomes 255, and -3
// becomes 0. With a Maximum of 100, as efSharpen uses, 150 becomes 100.
uint8_t TruncByte(double Value, int Maximum = 255) { return static_cast<uint8_t>(std::clamp<int64_t>(Trunc(Value), 0, Maximum)); }

}  // namespace

// Returns the live table, not a copy: a reference kept by a caller shows the new texts after
// FillEffectNames or ClearEffectNames.
const std::array<std::string, EffectCount>& EffectNames() { return NameTable(); }

// Translates from the English constants and not from the current table, so it can run again after
// a language change without translating a translation. It does not re-sort prototypes that already
// exist.
void FillEffectNames() {
  for (int i = 0; i < EffectCount; ++i) NameTable()[static_cast<size_t>(i)] = TranslateText(kEffectNames[i]);
}

// Puts the English names back; the table itself stays allocated and no entry becomes empty.
void ClearEffectNames() {
  for (int i = 0; i < EffectCount; ++i) NameTable()[static_cast<size_t>(i)] = kEffectNames[i];
}

// ---- TEffectObject ----

TEffectObject::TEffectObject() = default;
TEffectObject::~TEffectObject() = default;

// Creates all nested settings whatever the kind, because the kind is set later and may change.
// Apply relies on this and uses ResizeSettings, SaveSettings and EffectFrameDesign without a null
// check.
void TEffectObject::AfterConstruction() {
  TZTIObject::AfterConstruction();
  AutoLevelColors = Make<TAutoLevelColorValues>();
  AutoLevelColors->GUID = "{67964E05-C340-4C96-972E-AFA721E3F07E}";
  ResizeSettings = Make<TResizeSettings>();
  ResizeSettings->GUID = "{6FF64657-C2C1-4409-9BC1-AF9F30F771FA}";
  EffectFrameDesign = Make<TFrameDesign>();
  constexpr const char* kDesignGUID = "{BA41E34B-FCE8-4F9A-A8DA-D1A8149F2266}";
  EffectFrameDesign->GUID = kDesignGUID;
  // Framers and Captions exist at this point because Make has already run the design's own
  // AfterConstruction. Both get the same GUID as the design.
  EffectFrameDesign->Framers->GUID = kDesignGUID;
  EffectFrameDesign->Captions->GUID = kDesignGUID;
  SaveSettings = Make<TSaveSettings>();
  SaveSettings->GUID = "{24670E92-719F-4BEC-96A1-8701CDCF9382}";
  SaveSettings->ICMSettings->GUID = "{55453BAF-F902-49AD-8FBD-E2583873B6B2}";
  RenameSettings = Make<TRenameSettings>();
  RedateSettings = Make<TRedateSettings>();
  Properties = Make<TImageDetail>();
  Properties->GUID = "{0537F449-D84D-40F0-B0C2-9F56B0D34687}";
  Properties->IPTCTags->GUID = "{465A967E-5ADB-45DA-9843-ABE6BC3F651E}";
  Properties->IPTCTags->AddDefaultTags();
  ZCSSettings = Make<TZCSSettings>();
  ZCSSettings->GUID = "{D6E5ADC3-58C5-4ABF-A944-AFA1F1789529}";
  NeedsImage = true;
  CropRect = TRect{0, 0, 0, 0};
}

// The base class runs first, while the nested settings are still alive; only then are they
// released.
void TEffectObject::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  EffectFrameDesign.reset();
  ResizeSettings.reset();
  SaveSettings.reset();
  RenameSettings.reset();
  RedateSettings.reset();
  ZCSSettings.reset();
  AutoLevelColors.reset();
  Properties.reset();
}

// The range test depends on the enumeration order: efRename (49) to efUpdateExifThumb (55) are the
// kinds that work on the file or its metadata. A kind inserted between them would clear NeedsImage
// too, while efConvertFile, efSave and efLoad come right after the range and leave it set.
// Changing an object from efRename to efResize does not set the flag again, so use a new object
// for that.
void TEffectObject::SetEffect(TEffect Value) {
  Effect_ = Value;
  if (Value == efQuickRotateLeft || Value == efQuickRotateRight || (Value >= efRename && Value <= efUpdateExifThumb))
    NeedsImage = false;
}

// The kind is a byte and could hold a value past the last name; 64 to 255 give an empty text
// instead of reading beyond the table.
std::string TEffectObject::GetEffectName() const {
  return static_cast<int>(Effect_) < EffectCount ? EffectNames()[Effect_] : std::string();
}

// Uses Processor only if it really is a TEffectProcessor; another class is treated like null and
// gets the private one. Answers and ScriptObjects matter only to the rename, XMP export and meta
// properties steps, which pass them on.
void TEffectObject::Apply(TImageItem* Item, TObject* Processor, TStrings* Answers,
                          TCustomScriptObjects* ScriptObjects) {
  if (!Item) return;
  // Declared outside the test so that a private processor lives until the switch has finished; p
  // never owns what it points to.
  std::unique_ptr<TEffectProcessor> own;
  auto* p = dynamic_cast<TEffectProcessor*>(Processor);
  if (!p) p = (own = std::make_unique<TEffectProcessor>(nullptr, false)).get();
  TCursorScope hourglass(crHourGlass);
  // Most amounts are passed as whole numbers, so 12.9 acts as 12. Gamma, free rotation, Gaussian
  // blur and the free crop ratio read EffectValue itself, because there the fraction counts.
  const int value = TruncValue(EffectValue);
  constexpr TColor white = 0xFFFFFF;
  switch (Effect_) {
    case efNone:
    case efRedEye:
    case efRemoveExif:
    case efUpdateExifThumb:
    case efDynamicRange:
      break;
    case efBrightness: p->AdjustBrightness(Item, value); break;
    case efAutoColorCorrection: p->AutoCorrectColors(Item, value, Color, 0); break;
    case efRotateRight: p->Rotate(Item, false, 90.0, white); break;
    case efRotateLeft: p->Rotate(Item, false, -90.0, white); break;
    case efRotateFree: p->Rotate(Item, false, EffectValue, white); break;
    case efQuickRotateLeft: p->QuickRotate(Item, false, -90.0); break;
    case efQuickRotateRight: p->QuickRotate(Item, false, 90.0); break;
    case efFlipHorizontal: p->Flip(Item, true, false); break;
    case efFlipVertical: p->Flip(Item, false, true); break;
    case efCrop: p->Crop(Item, CropRect); break;
    case efResize: p->Resize(Item, ResizeSettings.get()); break;
    case efSharpen: p->Sharpen(Item, TruncByte(EffectValue, 100)); break;
    case efContrast: p->AdjustContrast(Item, value); break;
    case efGamma: p->AdjustGamma(Item, EffectValue); break;
    case efLighten: p->Lighten(Item, value); break;
    case efFillFlash: p->FillFlash(Item, value); break;
    case efDarkenBackground: p->DarkenBackground(Item, value); break;
    case efEnrichShadow: p->EnrichShadow(Item, value); break;
    case efHighKey: p->HighKey(Item, value); break;
    case efGlamour: p->Glamour(Item, value); break;
    case efEnhContrast: p->EnhanceContrast(Item); break;
    case efDynamicSharpen: p->DynamicSharpen(Item, value); break;
    case efSmooth: p->Smooth(Item, value); break;
    case efGray: p->ConvertToGray(Item, value); break;
    case efSephia: p->Sepia(Item, AutoLevelColors.get()); break;
    case efSaturate: p->Saturate(Item, value); break;
    case efAutoFix: p->AutoFix(Item); break;
    case efEmboss: p->Emboss(Item); break;
    case efPolarize: p->Polarize(Item, value); break;
    case efNegative: p->Negative(Item); break;
    case efAntiAlias: p->AntiAlias(Item); break;
    case efDenoise: p->Denoise(Item, value); break;
    case efSoftFocus: p->SoftFocus(Item, TruncByte(EffectValue)); break;
    case efAddNoise: p->AddNoise(Item, TruncByte(EffectValue)); break;
    case efFilmGrain: p->FilmGrain(Item, TruncByte(EffectValue)); break;
    case efCanvasSize:
      p->CanvasSize(Item, ResizeSettings->Width, ResizeSettings->Height, Color, WindDirection, false, false);
      break;
    case efGaussianBlur: p->ApplyGaussianBlur(Item, true, EffectValue, true); break;
    case efColorCorrection: p->CorrectColors(Item, AutoLevelColors.get()); break;
    case efZCSColors: {
      std::string source, target, proof;
      p->ConvertColorProfile(Item, ZCSSettings.get(), source, target, proof, false);
      break;
    }
    case efCropToRatio: p->CropToRatio(Item, true, EffectValue, EffectValue2); break;
    // The fixed ratios pass the larger number first: 2:3 goes in as 3 and 2, and 9:16 as 16 and 9.
    case efCropToRatio2_3: p->CropToRatio(Item, true, 3, 2); break;
    case efCropToRatio3_4: p->CropToRatio(Item, true, 4, 3); break;
    case efCropToRatio9_16: p->CropToRatio(Item, true, 16, 9); break;
    case efCropToRatio1_1: p->CropToRatio(Item, true, 1, 1); break;
    case efCropToRatio4_5: p->CropToRatio(Item, true, 5, 4); break;
    case efCropToRatio5_7: p->CropToRatio(Item, true, 7, 5); break;
    case efCropToExistingRatio: {
      const TDibGraphic* picture = Item->GetPicture();
      // The ratio is the picture's own width and height; an item without a picture passes 0 and 0.
      const int w = picture ? picture->Width() : 0, h = picture ? picture->Height() : 0;
      p->CropToRatio(Item, true, w, h);
      break;
    }
    case efAutoLevels: p->ApplyAutoLevels(Item, value, AutoLevelColors.get()); break;
    case efFrame: p->ApplyFrame(Item, EffectFrameDesign.get(), nullptr); break;
    case efCaption: p->ApplyCaptions(Item, EffectFrameDesign->Captions.get(), p->GetOptions()); break;
    case efWatermark: p->ApplyWatermarks(Item, EffectFrameDesign->Watermarks.get()); break;
    case efRename: p->RenameByMask(Item, RenameSettings.get(), Answers, ScriptObjects); break;
    case efRedate: {
      // Starts at zero on each call and is dropped afterwards, so no shift carries over from one
      // item to the next through this object.
      TDateTime shift = 0;
      p->RedateFile(Item, RedateSettings.get(), shift);
      break;
    }
    case efImportXMP: p->ImportXMPFile(Item, SaveSettings->GetFileName(), nullptr, nullptr); break;
    case efExportXMP: p->ExportXMPFile(Item, RenameSettings.get(), Answers, ScriptObjects); break;
    case efConvertFile: p->ConvertFile(Item, SaveSettings.get()); break;
    case efSave: p->SaveFile(Item, SaveSettings.get(), RenameSettings.get()); break;
    case efLoad: {
      // GetFileName has priority; TargetFileName is used only when the former is empty.
      const std::string file =
          SaveSettings->GetFileName().empty() ? SaveSettings->TargetFileName : SaveSettings->GetFileName();
      // The flag is the low byte of the truncated number: 1.9 becomes 1 and turns it on, 0.5
      // becomes 0 and leaves it off, and 256 is off as well because its low byte is 0.
      const bool autoRotate = (static_cast<uint64_t>(Trunc(EffectValue2)) & 0xFF) != 0;
      p->ReloadFromFile(Item, file, EffectBoolValue, autoRotate);
      break;
    }
    case efIPTC: p->ApplyImageDetails(Item, Properties.get(), false, nullptr, true, Answers, ScriptObjects); break;
    // Each declared kind has a case above, so only a number of 64 or more gets here, and the name
    // in the message is then empty.
    default:
      // The routines of the other kinds come with their own processor operations.
      throw ERiduruzoError("The effect \"" + GetEffectName() + "\" is not available");
  }
}

// ---- TEffectObjects ----

TEffectObject* TEffectObjects::FindByEffect(TEffect Effect) const {
  // Walks the list in its current order and skips null entries; in the prototypes that order is
  // alphabetical, not that of the enumeration.
  for (int i = 0; i < Count(); ++i)
    if (TEffectObject* object = GetItem(i); object && object->GetEffect() == Effect) return object;
  return nullptr;
}

// One step that needs the picture is enough to make the whole list need it; an empty list needs
// none.
bool TEffectObjects::NeedsImage() const {
  for (int i = 0; i < Count(); ++i)
    if (const TEffectObject* object = GetItem(i); object && object->NeedsImage) return true;
  return false;
}

// ---- prototypes ----

TEffectObjects* EffectPrototypes() { return PrototypeList().get(); }

// Replaces an earlier list, so pointers taken from EffectPrototypes before this call must not be
// used afterwards.
void BuildEffectPrototypes() {
  PrototypeList() = Make<TEffectObjects>("EffectPrototypes");
  for (int i = 0; i < EffectCount; ++i) {
    const auto effect = static_cast<TEffect>(i);
    if (!HasPrototype(effect)) continue;
    // Going through SetEffect, and not only storing the kind, also gives each prototype the right
    // NeedsImage.
    PrototypeList()->Add()->SetEffect(effect);
  }
  // Sorted once, after all objects have their kind, since the sort key is the name derived from
  // it.
  PrototypeList()->Sort({"_EffectName"}, stAscending);
}

void FreeEffectPrototypes() { PrototypeList().reset(); }

}  // namespace trovisk
