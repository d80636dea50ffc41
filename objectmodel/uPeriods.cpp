/*
 * Does arithmetic on spans of time whose ends are floating-point moments: the whole part is the
 * day, the fraction the time of day. Comparisons of moments go through CompareMoments, so overlap,
 * subtraction and clipping agree on when two ends are equal. Subtract changes the period itself
 * and may add a piece to a list, while Clip leaves both periods alone and writes the common part
 * to a third.
 */
#include "objectmodel/uPeriods.h"

#include <cmath>

#include "foundation/FormatSettings.h"
#include "foundation/omPublicDates.h"

namespace trovisk {

double DateOfMoment(double Moment) { return std::trunc(Moment); }

// The sign is dropped, so for a moment before day zero such as -1.25 the time is 0.25, or 06:00.
double TimeOfMoment(double Moment) { return std::fabs(Moment - std::trunc(Moment)); }

double MomentOf(double Day, double Time) { return ComposeDateTime(Day, Time); }

// Ten decimals of a day are about 9 microseconds. That hides the noise of adding fractions yet
// keeps apart moments one millisecond, about 0.0000000116, from each other.
int CompareMoments(double A, double B) {
  double a = RoundToTenDecimals(A), b = RoundToTenDecimals(B);
  return a < b ? -1 : a > b ? 1 : 0;
}

namespace {

bool Lt(double a, double b) { return CompareMoments(a, b) < 0; }
bool Le(double a, double b) { return CompareMoments(a, b) <= 0; }
bool Gt(double a, double b) { return CompareMoments(a, b) > 0; }
bool Ge(double a, double b) { return CompareMoments(a, b) >= 0; }
bool Eq(double a, double b) { return CompareMoments(a, b) == 0; }

double EndOfDayTime() { return EncodeTime(23, 59, 59, 999); }

}  // namespace

bool MomentsOverlap(double S, double E, double B, double C) {
  // Periods that merely touch do not overlap: 10 to 20 and 20 to 30 fail both halves. The second
  // half lets in an empty period on an edge, such as 10 to 10 against 10 to 20.
  return (Lt(B, E) && Gt(C, S)) || (Ge(B, S) && Le(C, E));
}

TROVISK_PUBLISHED(TPeriod,
  Published("FromMoment", &TPeriod::FromMoment).AsDate(),
  Published("ToMoment", &TPeriod::ToMoment).AsDate(),
  Published("Data", &TPeriod::Data),
  // A reference to a live object: nothing a file could bring back.
  Published("DataObject", &TPeriod::DataObject).NotStored())

void TPeriod::DefineProps() {
  TPlanObject::DefineProps();
  if (TOMProp* p = DefineProp("FromMoment", dkTime)) {
    p->Caption = "From Moment";
    p->InSummary = true;
  }
  if (TOMProp* p = DefineProp("ToMoment", dkTime)) {
    p->Caption = "To Moment";
    p->InSummary = true;
  }
  if (TOMProp* p = DefineProp("Data", dkFloat)) p->Visible = false;
}

void TPeriod::GetText(std::string& Text) { FormatText(" -> ", "", Text); }

void TPeriod::FormatText(const std::string& Separator, const std::string& Format, std::string& Text) {
  std::string format = Format;
  if (format.empty()) format = FormatSettings().ShortDateFormat + " " + FormatSettings().ShortTimeFormat;
  Text = FormatDateTime(format, FromMoment) + Separator + FormatDateTime(format, ToMoment);
}

// A period from midnight to the same midnight stands for the whole day and gets 23:59:59.999 as
// its end. Other periods stay as they are.
void TPeriod::ExpandWholeDay() {
  if (Eq(FromMoment, ToMoment) && Eq(TimeOfMoment(FromMoment), 0) && Eq(TimeOfMoment(ToMoment), 0))
    ToMoment = MomentOf(DateOfMoment(FromMoment), EndOfDayTime());
}

double TPeriod::GetOverlapDuration(const TPeriod* Other) const {
  if (!Other) return 0;
  TOwned<TPeriod> part = Make<TPeriod>();
  return Clip(Other, part.get(), 3) ? part->GetDuration() : 0;
}

bool TPeriod::ContainsMoment(double Moment) const {
  TOwned<TPeriod> p = Make<TPeriod>();
  p->FromMoment = Moment;
  // The moment is tested as a span of one millisecond. The start of the period is therefore inside
  // and its end is outside.
  p->ToMoment = Moment + EncodeTime(0, 0, 0, 1);
  return Overlaps(p.get());
}

bool TPeriod::Overlaps(const TPeriod* Other) const {
  if (!Other) return false;
  return MomentsOverlap(FromMoment, ToMoment, Other->FromMoment, Other->ToMoment);
}

void TPeriod::Shift(int Count) {
  if (Count == 0) return;
  // Worked out once, before either end moves. With a duration of 2, Count -1 turns 10 to 12 into 8
  // to 10.
  const double by = Count * GetDuration();
  FromMoment += by;
  ToMoment += by;
}

// Cuts Other out of this period. From 10 to 20, taking 15 to 25 leaves 10 to 15, taking 5 to 12
// leaves 12 to 20, and taking 5 to 25 leaves 0 to 0. Taking 12 to 14 leaves 10 to 12 here and adds
// 14 to 20 to Pieces. Without Pieces nothing is changed, even when no split is needed.
void TPeriod::Subtract(const TPeriod* Other, TPeriods* Pieces) {
  if (!Other || !Pieces || !Overlaps(Other)) return;
  const double S = FromMoment, E = ToMoment, B = Other->FromMoment, C = Other->ToMoment;
  if (Ge(B, S) && Gt(C, S) && Lt(B, E) && Ge(C, E)) {
    ToMoment = B;
  } else if (Le(B, S) && Gt(C, S) && Lt(B, E) && Ge(C, E)) {
    FromMoment = ToMoment = 0;
  } else if (Le(B, S) && Gt(C, S) && Lt(B, E) && Le(C, E)) {
    FromMoment = C;
  } else if (Ge(B, S) && Gt(C, S) && Lt(B, E) && Le(C, E)) {
    TPeriod* piece = Pieces->Add();
    piece->FromMoment = C;
    piece->ToMoment = E;
    piece->DataObject = DataObject;
    piece->IsSplitPiece = true;
    ToMoment = B;
  }
}

void TPeriod::SubtractAll(const TPeriods* Others, TPeriods* Pieces) {
  if (!Others || !Pieces) return;
  for (int i = 0; i < Others->Count(); ++i) Subtract(Others->GetItem(i), Pieces);
}

bool TPeriod::Clip(const TPeriod* Other, TPeriod* Result, int Parts) const {
  if (!Result) return false;
  // An end before the start marks "no common part" and stays when no case below applies. As this
  // is written before the periods are read, Result must be neither this period nor Other.
  Result->FromMoment = 0;
  Result->ToMoment = -1;
  if (!Other) return false;
  double S, E, B, C;
  switch (Parts & 3) {
    case 3:
      S = FromMoment, E = ToMoment, B = Other->FromMoment, C = Other->ToMoment;
      break;
    case 2:
      // Compares days only: 100.4 to 103.7 is taken as 100 to 103.
      S = DateOfMoment(FromMoment), E = DateOfMoment(ToMoment);
      B = DateOfMoment(Other->FromMoment), C = DateOfMoment(Other->ToMoment);
      break;
    case 1: {
      // Times of day, all placed on Other's start date; Other's end keeps the days it spans.
      const double day = DateOfMoment(Other->FromMoment);
      double span = DateOfMoment(Other->ToMoment) - day;
      // A single moment is stretched to a full day: 10:00 on day 100 runs until 10:00 on day 101.
      if (Eq(Other->FromMoment, Other->ToMoment)) span = 1;
      S = MomentOf(day, TimeOfMoment(FromMoment));
      E = MomentOf(day, TimeOfMoment(ToMoment));
      B = MomentOf(day, TimeOfMoment(Other->FromMoment));
      C = MomentOf(day + span, TimeOfMoment(Other->ToMoment));
      break;
    }
    default:
      return false;
  }
  // The later start and the earlier end win: 10 to 20 with 15 to 25 gives 15 to 20.
  if (Ge(B, S) && Gt(C, S) && Lt(B, E) && Ge(C, E)) {
    Result->FromMoment = B, Result->ToMoment = E;
  } else if (Le(B, S) && Gt(C, S) && Lt(B, E) && Ge(C, E)) {
    Result->FromMoment = S, Result->ToMoment = E;
  } else if (Le(B, S) && Gt(C, S) && Lt(B, E) && Le(C, E)) {
    Result->FromMoment = S, Result->ToMoment = C;
  } else if (Ge(B, S) && Gt(C, S) && Lt(B, E) && Le(C, E)) {
    Result->FromMoment = B, Result->ToMoment = C;
  }
  return Gt(Result->ToMoment, Result->FromMoment);
}

TROVISK_PUBLISHED(TPeriods)

}  // namespace trovisk
