#pragma once
// The XMP definition model: the one schema every packet is read, written,
// edited and shown against. It is a TMacroParamModel of four levels:
// namespace groups (prefix as command and Id, title as name, URI as
// content), their properties (qualified names "prefix:local"), the fields,
// vocabularies, qualifiers and default items of those properties, and the
// fields' own vocabularies and fields.
//
// The structure routines below turn a property definition into a structure
// of a shared type: they set its namespace (content) and prefix (Id) first
// and only then add the fields, because a field and a vocabulary entry take
// the owner's Id (and an entry its editor and data type) when added.

#include <array>
#include <string>

#include "macro/uMacroParser.h"

namespace trovisk {

// Namespace URIs. Packets and the catalog store them: they never change.
inline constexpr char XMPNamespaceRDF[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr char XMPNamespaceDC[] = "http://purl.org/dc/elements/1.1/";
inline constexpr char XMPNamespacePhotoshop[] = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr char XMPNamespaceXap[] = "http://ns.adobe.com/xap/1.0/";
inline constexpr char XMPNamespaceXapRights[] = "http://ns.adobe.com/xap/1.0/rights/";
inline constexpr char XMPNamespaceXapMM[] = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr char XMPNamespaceXapBJ[] = "http://ns.adobe.com/xap/1.0/bj/";
inline constexpr char XMPNamespaceXapTPg[] = "http://ns.adobe.com/xap/1.0/t/pg/";
inline constexpr char XMPNamespacePDF[] = "http://ns.adobe.com/pdf/1.3/";
inline constexpr char XMPNamespaceTIFF[] = "http://ns.adobe.com/tiff/1.0/";
inline constexpr char XMPNamespaceExif[] = "http://ns.adobe.com/exif/1.0/";
inline constexpr char XMPNamespaceAux[] = "http://ns.adobe.com/exif/1.0/aux/";
inline constexpr char XMPNamespaceIptcCore[] = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
// The catalog's own namespace.
inline constexpr char XMPNamespaceZCS[] = "http://ns.trovisk.org/zcs/1.0/";
inline constexpr char XMPNamespaceMediaPro[] = "http://ns.iview-multimedia.com/mediapro/1.0/";

// Namespaces of the shared structure types and of the thumbnail.
inline constexpr char XMPTypeResourceRef[] = "http://ns.adobe.com/xap/1.0/sType/ResourceRef#";
inline constexpr char XMPTypeResourceEvent[] = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#";
inline constexpr char XMPTypeVersion[] = "http://ns.adobe.com/xap/1.0/sType/Version#";
inline constexpr char XMPTypeJob[] = "http://ns.adobe.com/xap/1.0/sType/Job#";
inline constexpr char XMPTypeDimensions[] = "http://ns.adobe.com/xap/1.0/sType/Dimensions#";
inline constexpr char XMPTypeThumbnail[] = "http://ns.adobe.com/xap/1.0/g/img/";

inline constexpr char XMPDefinitionModelName[] = "XMP - eXtensible Metadata Platform";

// Adds the property definitions of one namespace to its group's SubParams.
using TXMPPropertyTable = void (*)(TMacroParam& Group);

// One namespace of the definition model.
struct TXMPNamespaceDefinition {
  const char* Prefix;  // command and Id of the group
  const char* Title;   // the group's caption
  const char* URI;     // the group's content
  // The namespace's property table; a namespace without one is built as an
  // empty group.
  TXMPPropertyTable AddProperties;
};

// The fourteen namespaces in build order, dc first and mediapro last.
const std::array<TXMPNamespaceDefinition, 14>& XMPNamespaceDefinitions();

// The definition file: the program folder with "default.ztxmpdef", set by
// the XMP start-up before it builds the model.
extern std::string XMPDefinitionFileName;

// Fills XMPDefinitionModel (which must exist). With UseFile and an existing
// XMPDefinitionFileName the model is loaded from that file (uncompressed,
// then compressed) and is exactly what the file holds; a file that cannot be
// read raises the reader's error and leaves the model empty. Otherwise the
// model is emptied and built in code.
void BuildXmpDefinitionModel(bool UseFile);

// Makes a definition display-only: empty text content, etLabel, dtString.
void MarkAsLabel(TMacroParam* Param);

// Shared structure types (the fields are added to the property itself).
void DefineResourceRef(TMacroParam* Param);     // stRef
void DefineRenditionClass(TMacroParam* Param);  // vocabulary of rendition classes
void DefineResourceEvent(TMacroParam* Param);   // stEvt
void DefineVersion(TMacroParam* Param);         // stVer, with an stEvt event
void DefineJob(TMacroParam* Param);             // stJob
void DefineDimensions(TMacroParam* Param);      // stDim
// The four xapGImg fields of a thumbnail; the caller has made the property
// an array of structures with Id xapGImg and the thumbnail namespace.
void AddThumbnailFields(TMacroParam* Param);
// Exif structures: fields in the property's own namespace (empty content, Id exif).
void DefineOECF(TMacroParam* Param);
void DefineFlash(TMacroParam* Param);
void DefineCFAPattern(TMacroParam* Param);
void DefineDeviceSettings(TMacroParam* Param);
// The IPTC Core contact details (empty content, Id Iptc4xmpCore).
void DefineContactInfo(TMacroParam* Param);

}  // namespace trovisk
