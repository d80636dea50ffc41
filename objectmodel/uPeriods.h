#pragma once
// A span of time (two date-times: days since 1899-12-30, the time of day as
// the fraction) with overlap, clipping and subtraction. Every comparison is
// made on both values rounded to ten decimal places, so moments that differ
// only by floating-point noise compare equal.

#include <string>

#include "objectmodel/uPlannerBase.h"

namespace trovisk {

class TPeriods;

class TPeriod : public TPlanObject {
  TROVISK_CLASS(TPeriod, TPlanObject)
public:
  void DefineProps() override;

  using TPlanObject::GetText;
  // "<from> -> <to>" in the short date and time formats.
  virtual void GetText(std::string& Text);
  virtual double GetDuration() const { return ToMoment - FromMoment; }
  // Both moments in Format (empty: short date format, a blank, short time
  // format), joined by Separator.
  virtual void FormatText(const std::string& Separator, const std::string& Format, std::string& Text);
  // A period of one moment without a time of day becomes that whole day.
  virtual void ExpandWholeDay();
  virtual double GetOverlapDuration(const TPeriod* Other) const;
  virtual bool ContainsMoment(double Moment) const;
  // Other starts before this ends and ends after this starts, or lies within
  // this period bounds included; periods that only touch do not overlap.
  virtual bool Overlaps(const TPeriod* Other) const;
  // Moves both moments by Count times the duration.
  virtual void Shift(int Count);
  // Takes Other out of this period; when Other lies inside, the part after it
  // is added to Pieces as a split piece.
  virtual void Subtract(const TPeriod* Other, TPeriods* Pieces);
  virtual void SubtractAll(const TPeriods* Others, TPeriods* Pieces);
  // The part of Other within this period into Result (0..-1 when none).
  // Parts: 1 times of day, 2 dates, 3 both (the moments themselves).
  bool Clip(const TPeriod* Other, TPeriod* Result, int Parts) const;

  double FromMoment = 0;
  double ToMoment = 0;
  double Data = 0;
  TPersistent* DataObject = nullptr;  // not owned, not stored
  bool IsSplitPiece = false;
};

class TPeriods : public TXOMClassOf<TPeriod, TPlanClass> {
  TROVISK_CLASS(TPeriods, TXOMClassOf<TPeriod, TPlanClass>)
public:
  using TXOMClassOf::TXOMClassOf;
};

// Date-time helpers of the planner units.
double DateOfMoment(double Moment);  // the whole day
double TimeOfMoment(double Moment);  // the time of day
// The date-time of a whole day and a time of day.
double MomentOf(double Day, double Time);
// Whether B..C overlaps S..E as TPeriod::Overlaps says.
bool MomentsOverlap(double S, double E, double B, double C);
// Compares rounded to ten decimals: -1, 0 or 1.
int CompareMoments(double A, double B);

}  // namespace trovisk
