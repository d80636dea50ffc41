#pragma once
// A picture's XMP packet in the catalog: stored as the datum "XMP" of its
// item or version (uCatalogXMPDatum.h), loaded back, chosen over the file's
// packet while the file is unusable or unchanged since the last write, saved
// to the file and the catalog together, and single values read and written
// through the value index.
//
// Every routine takes the context first (none, or one without a data
// module, does nothing; false where there is a result). A packet argument
// that is no TXMP does nothing as well.

#include <string>

#include "catalog/uCatalog.h"
#include "catalog/uCatalogContext.h"

namespace trovisk {

class TImageItem;
class TMacroParam;

namespace catalog {

// Stores XMP (its GUIDs renumbered from "3") as Item's datum "XMP", marked
// when the picture's own XMP file is not writable (offline, or a read-only
// writable XMP file). False when nothing was stored, also for a packet
// whose read failed: it would stand for nothing.
bool StoreXMPPacket(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP);
// Reads Item's datum "XMP" into XMP; Marked is the datum's flag. False when
// there is none. A datum no form reads raises EXMPDatumError (the packet is
// then empty and its read marked as failed).
bool LoadStoredXMP(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP, bool& Marked);
bool LoadStoredXMP(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP);
bool HasStoredXMP(TCatalogContext* Context, TCatalogItem* Item);
// StoreXMPPacket and the value index rebuilt from the packet, with the
// current user's catalog right only; the index's result.
bool StoreItemXMPInCatalog(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP);

// Fills XMP for Item: from the catalog's copy when FromCatalog, or when the
// picture's writable XMP file is unusable (offline, missing, read-only), or
// when the stamp file's last write equals Item's FileStamp and a packet is
// stored; completed from the picture while it is online. Otherwise from the
// file. A stored datum no form reads raises EXMPDatumError.
void LoadCatalogItemXMP(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP, bool FromCatalog);
// Whether that load takes the catalog's copy first (FromCatalog, an
// unusable file, or an unchanged one with a packet stored).
bool CatalogCopyServes(TCatalogContext* Context, TCatalogItem* Item, bool FromCatalog);
// The same for the image's entry, found or (with the catalog right) made.
void LoadImageXMP(TCatalogContext* Context, TImageItem* ImageItem, TObject* XMP, bool FromCatalog);

// Item takes the packet's mapped fields; the packet is stored (with
// IndexProperties also indexed); then, unless CatalogOnly or the file is
// unwritable, the packet is written to the picture's writable XMP file and
// the entry takes the file's stamp and is saved in sync. Otherwise, or when
// the write wrote nothing, the entry is marked out of sync. A packet whose
// read failed raises EXMPError before anything is changed.
void SaveItemXMP(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP, bool IndexProperties,
                 bool CatalogOnly);
void SaveCatalogItemXMP(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP, bool CatalogOnly);
// SaveItemXMP for the image's entry, found or made; the image takes the
// entry's in-sync flag.
void SaveImageXMP(TCatalogContext* Context, TImageItem* ImageItem, TObject* XMP, bool CatalogOnly);
void SaveImageXMPEx(TCatalogContext* Context, TImageItem* ImageItem, TObject* XMP, bool IndexProperties,
                    bool CatalogOnly);
// The image's file holds XMP already, written by the caller together with
// the rest of its metadata: the entry (found or made) takes the packet as
// SaveImageXMP gives it, the file's stamp, and is in sync; the file is not
// written again (a second write would sync the packet's values back into
// the Exif the caller has just written). Without MayCatalogue an image
// without an entry is left out of the catalog.
void StoreWrittenImageXMP(TCatalogContext* Context, TImageItem* ImageItem, TObject* XMP, bool MayCatalogue = true);

// Indexed values: of Param's property for Item; by qualified name for Item
// (false when none); by name for the image's entry, which must exist (it is
// never made here); one property's rows replaced for the image's entry.
void GetCatalogItemXMPValue(TCatalogContext* Context, TCatalogItem* Item, const TMacroParam* Param,
                            std::string& Value);
bool GetItemStoredXMPValue(TCatalogContext* Context, TCatalogItem* Item, const std::string& PropertyName,
                           std::string& Value);
bool GetImageXMPValue(TCatalogContext* Context, TImageItem* ImageItem, const std::string& PropertyName,
                      std::string& Value);
bool StoreImageXMPValue(TCatalogContext* Context, TImageItem* ImageItem, const TObject* Param);

// The callers below the catalog reach these through what the catalog unit
// installs at start-up (the macros' operations, the save's packet source)
// and removes at shut-down.
void InstallXMPCallers();
void RemoveXMPCallers();

}  // namespace catalog
}  // namespace trovisk
