#pragma once
// Camera facts that need no document: the pixel sizes of RAW files by camera,
// Exif date texts, and the small text rules the document's facts are built
// of (ISO pairs, Canon lens ranges, the choice of the date taken, inline
// lists in listings).

#include <string>
#include <string_view>
#include <vector>

#include "foundation/omPublicDates.h"

namespace trovisk {

// The sensor size of a RAW file's camera, for the cameras whose RAW files do
// not say it plainly. The make is found by containment ("NIKON CORPORATION"
// is a Nikon); a model name must stand in the model text as whole words and
// end it (only the words "DIGITAL" and "IS" may follow), so "D70" does not
// match a D7000 and "5D" not a 5D Mark III. Case does not matter.
bool LookupCameraSize(std::string_view Make, std::string_view Model, int& Width, int& Height);

// "yyyy:mm:dd hh:nn:ss" with an optional ":" and up to three digits of
// sub-seconds; 0 for a text that does not convert.
TDateTime ExifTextToDateTime(const std::string& Text);
void DateTimeToExif(TDateTime DateTime, std::string& Text);

// The larger of the two numbers of a text "a,b"; the text itself when it has
// no "," or either side is no number.
std::string LargerOfPair(const std::string& Text);

// "S-L mm" of a Canon lens's short and long focal lengths, exchanged when
// both are numbers and L is the smaller; lengths counted in Units per
// millimetre (above 1) are given in millimetres.
std::string CanonLensText(std::string Short, std::string Long, const std::string& Units = "1");

struct TDateTakenSource {
  std::string Date;     // DateTimeOriginal, DateTimeDigitized or DateTime
  std::string SubSecs;  // the matching SubSecTime tag
};
// The date-taken text from the original, digitised and file date in that
// order: the first that is not empty and does not begin "0000", with ":"
// and its sub-seconds when those are a number; empty when none qualifies.
std::string ChooseDateTaken(const TDateTakenSource& Original, const TDateTakenSource& Digitized,
                            const TDateTakenSource& Modified);

// A listing line holding "INLINE;": the comma list after it, one line per
// item, then an empty line. Any other line is appended whole.
void AppendInlineList(const std::string& Line, std::vector<std::string>& Strings);

}  // namespace trovisk
