#pragma once
// Image details: a stored set of descriptive values that the metadata effect
// ("Image Meta Properties") writes into pictures. A detail carries an image
// item with the name, description and user fields to apply, IPTC tag
// values, and an XMP packet whose values may hold macros that are expanded
// for each picture. Every effect object owns one; the batch keeps a list.

#include <stdexcept>
#include <string>

#include "foundation/omPublicText.h"
#include "model/uWallSched.h"
#include "model/uWallSchedIPTCTag.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {

class TImageItem;
class TCatalogContext;
class TCustomScriptObjects;

// A detail whose packet cannot be read: the message names the detail and why.
class EImageDetailError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TImageDetail : public TZTIObject {
  TROVISK_CLASS(TImageDetail, TZTIObject)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;
  // The published properties, then "XMPStreamData": the whole stream is
  // written, also when empty; what is read is appended to the stream.
  void DefineProperties(TFiler& Filer) override;
  // The published properties; from another detail also its whole stream
  // (the copy's own, emptied first).
  void AssignObject(const TPersistent* Source) override;

  std::string DetailName;
  // Carries ImageName, ImageDescription and UDF1 to UDF5 to apply; its file
  // name stays empty.
  TOwned<TImageItem> ImageItem;
  // The packet as text lines; used while the stream is empty.
  TOwned<TStrings> XMP;
  // Stored with the detail only.
  TOwned<TStrings> MetaSchema;
  // Stored with the detail only: the callers of the metadata effect decide
  // whether empty fields are applied.
  bool OnlyFilled = true;
  TOwned<TIPTCTags> IPTCTags;
  // The packet's parameter model in binary form (a model stream).
  TModelStream XMPStream;
};

class TImageDetails : public TXOMClassOf<TImageDetail, TZTIClass> {
  TROVISK_CLASS(TImageDetails, TXOMClassOf<TImageDetail, TZTIClass>)
public:
  using TXOMClassOf::TXOMClassOf;
};

// Fills XMP (nothing when it is no XMP packet) from Detail: every value
// reset, then the detail's stream loaded as the packet's parameter model, or
// while the stream is empty its lines parsed. With an item that has a file
// name, every value holding macros is then expanded for that item on its own
// (Options, Answers and Context for the macros; no file-name mode, as the
// values name no file) and set back; values without macros stay as they
// are. Answers (none: a list of this call's own) remembers the answers to
// "%user:" prompts, so each is asked once. A stream that reads as no
// parameter model, or lines that read as no packet, raise EImageDetailError
// before anything is expanded.
void ApplyDetailToXMP(const TImageDetail* Detail, TObject* XMP, TImageItem* Item,
                      TCustomScriptObjects* ScriptObjects, TStringList* Answers, TCatalogContext* Context,
                      TObject* Options);

}  // namespace trovisk
