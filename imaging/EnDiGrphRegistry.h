#pragma once
// The graphic-format registry of the bitmap container and its file access:
// which TDibGraphic class reads a file, found by the file's extension, and
// loading and saving by file name through the remote-file client when one is
// installed. Include it beside imaging/EnDiGrph.h.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/EnDiGrph.h"
#include "objectmodel/uRFSClient.h"

namespace trovisk {

// A class reference for the graphic classes: one descriptor per class, so
// classes compare by pointer, with the class's virtual constructor.
struct TDibGraphicClassInfo {
  TDibGraphic* (*Create)();
  std::string ClassName() const;
};
using TDibGraphicClass = const TDibGraphicClassInfo*;

template <class T>
TDibGraphicClass GraphicClassOf() {
  static const TDibGraphicClassInfo info{[]() -> TDibGraphic* { return new T; }};
  return &info;
}

// Registers GraphicClass for Extension (without the dot) with the picture
// container's file formats and appends it to the extension list; for an
// extension registered twice the first registration is the one found.
void RegisterGraphicFormat(const std::string& Extension, const std::string& Description, TDibGraphicClass GraphicClass);
// Removes the class found for Extension from the picture container (with every
// extension it has there) and that one entry from the extension list.
void UnregisterGraphicFormat(const std::string& Extension);
// The class for the extension of FileName, letter case ignored; a name
// without an extension is looked up whole; null when none is registered.
TDibGraphicClass GetGraphicClassForFile(const std::string& FileName);
// A new graphic of the class for FileName, made under the registry lock;
// raises ERiduruzoError "Graphic files of %s format are not supported or not
// registered" with the extension and its dot.
std::unique_ptr<TDibGraphic> NewGraphicForFile(const std::string& FileName);

// The picture container's own list of file formats, which its file dialogs read.
// A graphic class outside the bitmap container has no GraphicClass; its
// NewGraphic makes one.
using TNewGraphicFunction = TGraphic* (*)();
struct TPictureFileFormat {
  std::string Extension;  // lower case, without the dot
  std::string Description;
  TDibGraphicClass GraphicClass;
  TNewGraphicFunction NewGraphic = nullptr;
  // A new empty graphic of the entry's class.
  std::unique_ptr<TGraphic> Create() const;
  bool SameClass(const TPictureFileFormat& Other) const {
    return GraphicClass == Other.GraphicClass && NewGraphic == Other.NewGraphic;
  }
};
std::vector<TPictureFileFormat> PictureFileFormats();
// Registers a graphic class that is no bitmap container with the picture
// container only (NewGraphicForFile makes bitmap containers), and removes it
// again with every extension it has there.
void RegisterPictureFormat(const std::string& Extension, const std::string& Description, TNewGraphicFunction NewGraphic);
void UnregisterPictureFormat(TNewGraphicFunction NewGraphic);
// A file-dialog filter: "All pictures (*.jpg *.jpeg ...);;JPEG (*.jpg *.jpeg);;...".
std::string PictureFileFilter();

// Writes Bytes to FileName through a new temporary file in the same folder
// that replaces it by rename; on failure the file stays as it was.
void ReplaceFileSafely(const std::string& FileName, const std::string& Bytes);

// File access of TDibGraphic (its LoadFromFile and SaveToFileEx call these):
// locally without a remote-file client (RemoteFileClient); with one, through
// a memory stream, where a load the client answers false for leaves the
// graphic as it was.
void DibLoadFromFile(TDibGraphic& Graphic, const std::string& FileName);
void DibSaveToFileEx(TDibGraphic& Graphic, const std::string& FileName);

}  // namespace trovisk
