/*
 * Turns a recurrence rule into periods inside a window. GetOccurrences adjusts the window and
 * hands it to the active sub-schedule, whose Generate steps from the start moment through the days
 * its rule selects. Occurrence trims each such day's period to the window, adds it to the caller's
 * list and reports whether the repeat limit is reached, which ends the stepping. The sub-schedules
 * read the times of day and the limit through their Schedule pointer, set by the TSchedule
 * constructor.
 */
#include "objectmodel/uSchedule.h"

#include <cmath>

#include "foundation/omPublicDates.h"

namespace trovisk {

const std::array<const char*, 7> kScheduleWeekDayNames = {"monday", "tuesday", "wednesday", "thursday",
                                                          "friday", "saturday", "sunday"};
const std::array<const char*, 12> kScheduleMonthNames = {"januari", "februari", "march",     "april",
                                                         "may",     "june",     "july",      "august",
                                                         "september", "october", "november", "december"};
const std::array<const char*, 5> kScheduleFrequenceNames = {"first", "second", "third", "fourth", "last"};

int IsoWeekDay(double Moment) {
  // Day 0, 1899-12-30, was a Saturday.
  long long day = static_cast<long long>(std::floor(Moment));
  // Day 2, 1900-01-01, was a Monday: (2 + 5) % 7 is 0, returned as 1. Day 0 gives 5, returned as
  // 6.
  long long r = (day + 5) % 7;
  // The remainder takes the sign of a negative day: day -6 gives -1, raised to 6 and returned as
  // 7, a Sunday.
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

namespace {

double EndOfDayTime() { return EncodeTime(23, 59, 59, 999); }

double Today() { return DateOfMoment(NowLocalDateTime()); }

void YearMonthOf(double Moment, int& Year, int& Month) {
  int d;
  DecodeDate(Moment, Year, Month, d);
}

// The month Count months after (Year, Month).
void AddMonths(int& Year, int& Month, int Count) {
  // Counting months from year 0 lets the division carry into the next year: November 2023 plus 3
  // is 24276 + 10 + 3 = 24289, which gives year 2024, month 2.
  int m = Year * 12 + (Month - 1) + Count;
  Year = m / 12;
  Month = m % 12 + 1;
}

}  // namespace

TROVISK_PUBLISHED(TScheduleObject)
TROVISK_PUBLISHED(TSubScheduleObject)

int TSubScheduleObject::NthWeekdayOfMonth(TFrequence Frequence, TWeekDay WeekDay, double Date) const {
  int y, m, d;
  DecodeDate(Date, y, m, d);
  const int want = static_cast<int>(WeekDay) + 1;
  if (Frequence == frLast) {
    // Walking back takes at most six steps, since seven days in a row hold every weekday.
    int day = DaysInAMonth(y, m);
    while (IsoWeekDay(EncodeDate(y, m, day)) != want) --day;
    return day;
  }
  // The first match lies in days 1 to 7, so the fourth is day 28 at the latest and exists in every
  // month. In a month that starts on a Wednesday the first Monday is day 6 and the third is day
  // 20.
  int first = 1;
  while (IsoWeekDay(EncodeDate(y, m, first)) != want) ++first;
  switch (Frequence) {
    case frFirst: return first;
    case frSecond: return first + 7;
    case frThird: return first + 14;
    case frFourth: return first + 21;
    default: return 1;
  }
}

bool TSubScheduleObject::Occurrence(TPeriod* Window, TPeriods* Periods, double Day) const {
  const TSchedule& s = *Schedule;
  const double periodStart = TimeOfMoment(s.Period->FromMoment), periodEnd = TimeOfMoment(s.Period->ToMoment);
  // Both times land on the same day, so a Period whose end time is before its start time gets a
  // negative length and yields no occurrence.
  double start = MomentOf(Day, periodStart), end = MomentOf(Day, periodEnd);
  // Clipped to the window on its first and last day.
  if (CompareMoments(Day, DateOfMoment(Window->FromMoment)) == 0 &&
      CompareMoments(periodStart, TimeOfMoment(Window->FromMoment)) < 0)
    start = MomentOf(Day, TimeOfMoment(Window->FromMoment));
  // A 09:00 to 17:00 occurrence ends at 12:00 on the last day of a window that closes at 12:00. In
  // a window of one day both trims can apply.
  if (CompareMoments(Day, DateOfMoment(Window->ToMoment)) == 0 &&
      CompareMoments(periodEnd, TimeOfMoment(Window->ToMoment)) > 0)
    end = MomentOf(Day, TimeOfMoment(Window->ToMoment));
  // When the window begins at StartMoment, an occurrence under way at that moment has just been
  // trimmed to begin there and passes. Earlier ones are skipped without ending the generation.
  if (CompareMoments(s.StartMoment, start) > 0) return false;
  // Only occurrences inside the window are kept (no period is made just to be freed).
  if (MomentsOverlap(Window->FromMoment, Window->ToMoment, start, end) && CompareMoments(end - start, 0) >= 0) {
    TPeriod* p = Periods->Add();
    p->FromMoment = start;
    p->ToMoment = end;
  }
  // Asked whether or not a period was added just now, so a list that was full beforehand also ends
  // the stepping.
  return s.Repeating->IsComplete(Periods);
}

bool TSubScheduleObject::OccurrenceOnDay(TPeriod* Window, TPeriods* Periods, int Year, int Month,
                                         int DayNumber) const {
  // A month without this day is passed over, not moved to its last day: day 31 gives nothing in
  // April, and the false answer lets the next month be tried.
  if (DayNumber < 1 || DayNumber > DaysInAMonth(Year, Month)) return false;
  return Occurrence(Window, Periods, EncodeDate(Year, Month, DayNumber));
}

TROVISK_PUBLISHED(TDailySchedule, Published("Interval", &TDailySchedule::Interval).WithDefault(1))

void TDailySchedule::Generate(TPeriod* Window, TPeriods* Periods, double Start) {
  if (!Window || !Periods || !Schedule || Interval < 1) return;
  const double last = DateOfMoment(Window->ToMoment);
  // Stepping from Start's day, not the window's, keeps the rhythm the same for every window: with
  // Interval 3 and Start on day 10, a window over days 14 to 20 gets days 16 and 19.
  for (double day = DateOfMoment(Start); CompareMoments(day, last) <= 0; day += Interval)
    if (Occurrence(Window, Periods, day)) return;
}

TROVISK_PUBLISHED(TWeeklySchedule,
  Published("Interval", &TWeeklySchedule::Interval).WithDefault(1),
  Published("WeekDays", &TWeeklySchedule::WeekDays).WithDefault(0))

void TWeeklySchedule::Generate(TPeriod* Window, TPeriods* Periods, double Start) {
  if (!Window || !Periods || !Schedule || Interval < 1) return;
  const double last = DateOfMoment(Window->ToMoment);
  // Week 0 runs from Start's day through the first Monday, which may be Start's day itself. With
  // Interval 2 and Start on a Wednesday, the days up to that Monday count, the next Tuesday to
  // Monday is skipped, and the week after counts again.
  int week = 0;
  for (double day = DateOfMoment(Start); CompareMoments(day, last) <= 0; day += 1) {
    const int weekday = IsoWeekDay(day);
    if (week % Interval == 0 && WeekDays.Has(static_cast<TWeekDay>(weekday - 1)) &&
        Occurrence(Window, Periods, day))
      return;
    if (weekday == 1) ++week;  // a new week starts after each Monday
  }
}

namespace {

// The months from Start's month on, Interval apart, up to the month of the
// window's end: calls Each(year, month) until it answers true.
template <class F>
void EachMonth(TPeriod* Window, double Start, int Interval, F Each) {
  const double span = EndOfMonthMoment(Window->ToMoment) - FirstDayOfMonth(Start);
  // January to March of a common year spans about 90 days, and 90 / 30.4375 truncates to 2, so n
  // takes 0, 1 and 2. July and August give 2 as well, so September is tried too; it adds nothing,
  // because Occurrence keeps only what overlaps the window.
  const long long months = static_cast<long long>(std::trunc(span / 30.4375));
  int year, month;
  YearMonthOf(Start, year, month);
  // Here n counts months, not calls, so it grows by Interval. Callers must rule out an Interval
  // below 1, which would never advance.
  for (long long n = 0; n <= months && year <= 9999; n += Interval) {
    if (Each(year, month)) return;
    AddMonths(year, month, Interval);
  }
}

template <class F>
void EachYear(TPeriod* Window, double Start, F Each) {
  const double span = LastDayOfYear(Window->ToMoment) - FirstDayOfYear(Start);
  // A single common year gives just under 1, truncated to 0, so that year alone is tried; 2021 to
  // 2023 gives 2, hence three years.
  const long long years = static_cast<long long>(std::trunc(span / 365.25));
  int year, month;
  YearMonthOf(Start, year, month);
  for (long long n = 0; n <= years && year <= 9999; ++n, ++year)
    if (Each(year)) return;
}

}  // namespace

TROVISK_PUBLISHED(TMonthlyIntervalSchedule,
  Published("DayNumber", &TMonthlyIntervalSchedule::DayNumber).WithDefault(1),
  Published("Interval", &TMonthlyIntervalSchedule::Interval).WithDefault(1))

void TMonthlyIntervalSchedule::Generate(TPeriod* Window, TPeriods* Periods, double Start) {
  if (!Window || !Periods || !Schedule || Interval < 1 || DayNumber < 1) return;
  EachMonth(Window, Start, Interval,
            [&](int y, int m) { return OccurrenceOnDay(Window, Periods, y, m, DayNumber); });
}

TROVISK_PUBLISHED(TMonthlyDaySchedule,
  Published("Frequence", &TMonthlyDaySchedule::Frequence).WithDefault(frFirst),
  Published("WeekDay", &TMonthlyDaySchedule::WeekDay).WithDefault(wdMo),
  Published("Interval", &TMonthlyDaySchedule::Interval).WithDefault(1))

void TMonthlyDaySchedule::Generate(TPeriod* Window, TPeriods* Periods, double Start) {
  if (!Window || !Periods || !Schedule || Interval < 1) return;
  EachMonth(Window, Start, Interval, [&](int y, int m) {
    // The first of the month merely names the month: NthWeekdayOfMonth uses only the year and
    // month of its date.
    return OccurrenceOnDay(Window, Periods, y, m, NthWeekdayOfMonth(Frequence, WeekDay, EncodeDate(y, m, 1)));
  });
}

TROVISK_PUBLISHED(TYearlyIntervalSchedule,
  Published("Month", &TYearlyIntervalSchedule::Month).WithDefault(moJan),
  Published("DayNumber", &TYearlyIntervalSchedule::DayNumber).WithDefault(1))

void TYearlyIntervalSchedule::Generate(TPeriod* Window, TPeriods* Periods, double Start) {
  if (!Window || !Periods || !Schedule || DayNumber < 1) return;
  // February with DayNumber 29 yields an occurrence in leap years only, as OccurrenceOnDay turns
  // the other years down.
  EachYear(Window, Start,
           [&](int y) { return OccurrenceOnDay(Window, Periods, y, static_cast<int>(Month) + 1, DayNumber); });
}

TROVISK_PUBLISHED(TYearlyDaySchedule,
  Published("Frequence", &TYearlyDaySchedule::Frequence).WithDefault(frFirst),
  Published("WeekDay", &TYearlyDaySchedule::WeekDay).WithDefault(wdMo),
  Published("Month", &TYearlyDaySchedule::Month).WithDefault(moJan))

void TYearlyDaySchedule::Generate(TPeriod* Window, TPeriods* Periods, double Start) {
  if (!Window || !Periods || !Schedule) return;
  EachYear(Window, Start, [&](int y) {
    const int m = static_cast<int>(Month) + 1;
    return OccurrenceOnDay(Window, Periods, y, m, NthWeekdayOfMonth(Frequence, WeekDay, EncodeDate(y, m, 1)));
  });
}

TROVISK_PUBLISHED(TSchedRepeating,
  Published("RepeatType", &TSchedRepeating::RepeatType).WithDefault(rtForever),
  Published("MaxOccurences", &TSchedRepeating::MaxOccurences).WithDefault(10),
  Published("RepeatUntil", &TSchedRepeating::GetRepeatUntil, &TSchedRepeating::SetRepeatUntil).AsDate())

TSchedRepeating::TSchedRepeating() { SetRepeatUntil(Today() + 7); }

void TSchedRepeating::DefineProps() {
  TScheduleObject::DefineProps();
  if (TOMProp* p = DefineProp("RepeatType", dkEnumeration)) p->InSummary = true;
  DefineProp("RepeatUntil", dkDateTime);
}

bool TSchedRepeating::IsComplete(const TPeriods* Periods) const {
  // Counts everything in Periods, including what the caller had put there before.
  return RepeatType == rtMaximized && Periods && Periods->Count() >= MaxOccurences;
}

// Going to the end of the day keeps occurrences on the final day itself within the limit.
void TSchedRepeating::SetRepeatUntil(double Value) { RepeatUntil_ = MomentOf(DateOfMoment(Value), EndOfDayTime()); }

TROVISK_PUBLISHED(TSchedule,
  Published("Period", &TSchedule::Period),
  Published("ScheduleType", &TSchedule::ScheduleType).WithDefault(stDaily),
  Published("StartMoment", &TSchedule::StartMoment).AsDate(),
  Published("DaySched", &TSchedule::DaySched),
  Published("WeekSched", &TSchedule::WeekSched),
  Published("MonthIntSched", &TSchedule::MonthIntSched),
  Published("MonthDaySched", &TSchedule::MonthDaySched),
  Published("YearIntSched", &TSchedule::YearIntSched),
  Published("YearDaySched", &TSchedule::YearDaySched),
  Published("Repeating", &TSchedule::Repeating))

TSchedule::TSchedule() : StartMoment(Today()) {
  // Generate adds nothing while Schedule is null, so a new kind of sub-schedule has to be listed
  // here as well.
  for (TSubScheduleObject* s : std::initializer_list<TSubScheduleObject*>{
           DaySched.get(), WeekSched.get(), MonthIntSched.get(), MonthDaySched.get(), YearIntSched.get(),
           YearDaySched.get()})
    s->Schedule = this;
}

void TSchedule::DefineProps() {
  TScheduleObject::DefineProps();
  if (TOMProp* p = DefineProp("Period", dkSubObject)) p->InSummary = true;
  if (TOMProp* p = DefineProp("ScheduleType", dkEnumeration)) p->InSummary = true;
  DefineProp("StartMoment", dkDateTime);
  for (const char* name : {"DaySched", "WeekSched", "MonthIntSched", "MonthDaySched", "YearIntSched", "YearDaySched",
                           "Repeating"})
    DefineProp(name, dkSubObject);
}

TSubScheduleObject* TSchedule::ActiveSchedule() const {
  switch (ScheduleType) {
    case stDaily: return DaySched.get();
    case stWeekly: return WeekSched.get();
    case stMonthlyInterval: return MonthIntSched.get();
    case stMonthlyDay: return MonthDaySched.get();
    case stYearlyInterval: return YearIntSched.get();
    case stYearlyDay: return YearDaySched.get();
  }
  return nullptr;
}

void TSchedule::GetOccurrences(TPeriod* Window, TPeriods* Periods, bool ResetStart) {
  if (!Window || !Periods) return;
  // This comes before the comparison below, which then finds both moments equal and leaves the
  // window's start alone.
  if (ResetStart) StartMoment = Window->FromMoment;
  if (CompareMoments(StartMoment, Window->FromMoment) > 0) Window->FromMoment = StartMoment;
  // The end is replaced even when RepeatUntil lies later, so a caller that still needs its own
  // window must keep a copy.
  if (Repeating->RepeatType == rtLimited) Window->ToMoment = Repeating->GetRepeatUntil();
  // A RepeatUntil before StartMoment ends here; a window of zero length still goes on.
  if (CompareMoments(Window->GetDuration(), 0) < 0) return;
  // The sub-schedule gets StartMoment, not the window's start, because intervals are counted from
  // it.
  if (TSubScheduleObject* s = ActiveSchedule()) s->Generate(Window, Periods, StartMoment);
}

}  // namespace trovisk
