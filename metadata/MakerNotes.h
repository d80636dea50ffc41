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
#include <vector>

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

// Notes whose inner offsets count from the note itself, so that their bytes
// stay valid wherever they are written: Nikon's type 3 (a TIFF structure of
// its own), Fuji's, the newer Olympus notes ("OLYMPUS" with a byte order) and
// Apple's.
bool MakerNoteIsSelfContained(TMakerNoteMake Make, std::string_view Data);

// A DNG's private data holding the original file's maker note ("Adobe",
// "MakN", length, byte order, the note's offset in its original file, the
// note): the note, the base its value offsets need (minus that offset) and
// its byte order. False for any other data.
bool UnwrapDngMakerNote(const std::vector<uint8_t>& Data, std::vector<uint8_t>& Note, int64_t& Base,
                        TTifByteOrder& Order);

// The table that lists all maker-note tags of a make and note type.
// ExifVersion is tag 36864 read as an integer, or -1 when absent or no number.
// False for makes without a table.
bool MakerNoteListTable(TMakerNoteMake Make, std::string_view IFDType, int ExifVersion, TTagTable& Table);
// The table that gives the text of one maker-note tag of a make.
bool MakerNoteTextTable(TMakerNoteMake Make, TTagTable& Table);

class TTifIFD;
class TTifTag;

// A digest of a maker-note directory's tags together with the note's bytes.
std::string MakerNoteState(const TTifIFD& Notes, const std::vector<uint8_t>& NoteBytes);
// True when the note's bytes are to be written as they are: its make's notes
// are never rebuilt, or neither the directory nor the bytes changed since
// they last agreed (the bytes then hold every value, also those no
// directory of ours describes, such as a preview inside the note).
bool MakerNoteKeepsItsBytes(const TTifTag& Note, const TTifIFD& Notes);

}  // namespace trovisk
