#pragma once
// Camera maker notes: which make a note belongs to, what kind of note it is
// (from the bytes at its start), where its directory starts and how its
// values are addressed, how its data is rebuilt when a file is written, and
// which dictionary table names its tags.
//
// The decisions live here, apart from the directory reading and writing
// they steer, so that every rule can be checked on a few bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/TagDictionary.h"
#include "metadata/TifByteOrder.h"

namespace trovisk {

// The camera makes whose maker notes are understood, by the first five
// characters of the make ("KONIC" counts as Minolta).
enum class TMakerNoteMake { Other, Canon, Olympus, Casio, Fuji, Seiko, Sanyo, Minolta, Nikon };

// The make a camera-make text stands for; Other for an empty or unknown one.
TMakerNoteMake MakerNoteMakeOf(std::string_view CameraMake);

enum class TMakerNoteReading {
  None,         // the note is not parsed
  Standard,     // values at offsets of the containing stream plus its base
  OwnData,      // values at offsets inside the note's own data plus OwnBase
  NestedTiff,   // a complete TIFF structure from Start on (offsets relative to it)
};

struct TMakerNoteLayout {
  TMakerNoteReading Reading = TMakerNoteReading::None;
  std::string IFDType;                   // "1" to "5", empty for makes without types
  int64_t Start = 0;                     // where the directory (or the TIFF header) starts
  int64_t OwnBase = 0;                   // base of value offsets for OwnData
  TTifByteOrder ByteOrder = tboUnknown;  // forced order; tboUnknown: the document's
};

// How a maker note of Make with these first bytes is parsed.
TMakerNoteLayout DetectMakerNote(TMakerNoteMake Make, std::string_view Data);

enum class TMakerNoteRebuild {
  Unchanged,   // the data is written back as it is
  Directory,   // header kept, then the directory
  NestedTiff,  // header kept, then a complete TIFF structure
};

struct TMakerNoteRebuildPlan {
  TMakerNoteRebuild Rebuild = TMakerNoteRebuild::Unchanged;
  int64_t HeaderLength = 0;              // bytes of the present data kept in front
  TTifByteOrder ByteOrder = tboUnknown;  // tboUnknown: the outer stream's order
};

// How the data of a maker note of Make with these first bytes is rebuilt.
TMakerNoteRebuildPlan PlanMakerNoteRebuild(TMakerNoteMake Make, std::string_view Data);

// The table that lists all maker-note tags of a make and note type.
// ExifVersion is tag 36864 read as an integer, or -1 when absent or no number.
// False for makes without a table.
bool MakerNoteListTable(TMakerNoteMake Make, std::string_view IFDType, int ExifVersion, TTagTable& Table);
// The table that gives the text of one maker-note tag of a make.
bool MakerNoteTextTable(TMakerNoteMake Make, TTagTable& Table);

}  // namespace trovisk
