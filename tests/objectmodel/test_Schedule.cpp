// Periods and schedules: the period operations at their bounds, the
// occurrence rules against python's own calendar over twenty years, and a
// schedule stored with its owner in a model file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "common/TestSupport.h"
#include "foundation/omPublicDates.h"
#include "objectmodel/uSchedule.h"

namespace trovisk {

namespace {

// A moment is a double counted in days, with the time of day as its fraction: 12:00 adds 0.5 to
// the date and 06:00 adds 0.25. This is why the tests can add and compare moments as plain
// numbers.
double At(int y, int mo, int d, int h = 0, int mi = 0) { return EncodeDate(y, mo, d) + EncodeTime(h, mi, 0, 0); }

// The bounds are stored as given, without ordering them. Tests use this to build zero-length
// periods and a window that ends before it starts.
TOwned<TPeriod> Span(double From, double To) {
  TOwned<TPeriod> p = Make<TPeriod>();
  p->FromMoment = From;
  p->ToMoment = To;
  return p;
}

// Rounding to whole milliseconds keeps floating-point noise out of the comparisons. For 17:00 the
// fraction 17/24 times 86400000 gives 61200000 ms; divided by 3600000 that is hour 17, and the
// minute, second and millisecond remainders are 0.
std::string Stamp(double Moment) {
  int y, m, d;
  DecodeDate(Moment, y, m, d);
  long long ms = std::llround(TimeOfMoment(Moment) * 86400000.0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02lld:%02lld.%03lld", y, m, d, ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return buf;
}

// Gives one "from|to" line per period in collection order. The python script below prints the same
// layout, so a whole result can be compared as one string, and a wrong order shows up as well as a
// wrong time.
std::string Lines(const TPeriods& Periods) {
  std::string out;
  for (int i = 0; i < Periods.Count(); ++i)
    out += Stamp(Periods.GetItem(i)->FromMoment) + "|" + Stamp(Periods.GetItem(i)->ToMoment) + "\n";
  return out;
}

// A schedule with Period 09:00-17:00 starting at StartMoment.
TOwned<TSchedule> Schedule(TScheduleType Type, double Start) {
  TOwned<TSchedule> s = Make<TSchedule>();
  s->ScheduleType = Type;
  s->StartMoment = Start;
  // The date 2000-01-01 only carries the time of day. Occurrences take their date from the
  // schedule's rule, so the same 09:00-17:00 appears on days in 2004 or 2024.
  s->Period->FromMoment = At(2000, 1, 1, 9);
  s->Period->ToMoment = At(2000, 1, 1, 17);
  return s;
}

// GetOccurrences writes to the window it is handed, so each call here builds its own window and
// its own list. With the last argument false, StartMoment stays as it was, and one schedule can be
// asked several times with different windows.
std::string Occurrences(TSchedule& s, double From, double To) {
  TOwned<TPeriod> window = Span(From, To);
  TOwned<TPeriods> periods = Make<TPeriods>();
  s.GetOccurrences(window.get(), periods.get(), false);
  return Lines(*periods);
}

// A period includes its start and excludes its end: 10:00 belongs to 10:00-11:00 and not to
// 09:00-10:00, so neighbours do not overlap. A zero-length period is the exception, since one at
// 10:00 overlaps both.
TEST(Periods, OverlapsAndContainsAtTheirBounds) {
  auto nine_ten = Span(At(2024, 3, 1, 9), At(2024, 3, 1, 10));
  auto ten_eleven = Span(At(2024, 3, 1, 10), At(2024, 3, 1, 11));
  auto at_ten = Span(At(2024, 3, 1, 10), At(2024, 3, 1, 10));
  EXPECT_FALSE(nine_ten->Overlaps(ten_eleven.get()));
  EXPECT_FALSE(ten_eleven->Overlaps(nine_ten.get()));
  EXPECT_TRUE(nine_ten->Overlaps(at_ten.get()));  // a zero-length period on a bound
  EXPECT_TRUE(ten_eleven->Overlaps(at_ten.get()));
  EXPECT_FALSE(nine_ten->ContainsMoment(At(2024, 3, 1, 10)));
  EXPECT_TRUE(ten_eleven->ContainsMoment(At(2024, 3, 1, 10)));
  EXPECT_TRUE(nine_ten->ContainsMoment(At(2024, 3, 1, 9)));
  // moments that differ only by floating-point noise are the same moment
  auto noisy = Span(At(2024, 3, 1, 10) + 1e-12, At(2024, 3, 1, 11));
  EXPECT_FALSE(nine_ten->Overlaps(noisy.get()));
  EXPECT_FALSE(nine_ten->Overlaps(nullptr));
}

TEST(Periods, SubtractAtItsBounds) {
  // Each row is a cut, what stays in the period itself, and the piece split off. In the first row,
  // 10-11 taken out of 09-12 shortens the period to 09-10 and puts 11-12 in the pieces list. Only
  // a cut strictly inside yields a piece.
  struct Case {
    int from, to;         // hours taken out of 09:00-12:00
    int left_from, left_to;
    int piece_from, piece_to;  // -1: no piece
  } cases[] = {
      {10, 11, 9, 10, 11, 12},  // inside: a split piece after it
      {11, 13, 9, 11, -1, -1},  // over the end
      {8, 10, 10, 12, -1, -1},  // over the start
      {9, 12, 9, 9, -1, -1},    // the same bounds: the end moves to the start
      {8, 13, 0, 0, -1, -1},    // all of it and more
      {12, 13, 9, 12, -1, -1},  // only touching: nothing
      {7, 9, 9, 12, -1, -1},
  };
  for (const Case& c : cases) {
    auto p = Span(At(2024, 3, 1, 9), At(2024, 3, 1, 12));
    TXOMObject marker;
    // The marker shows that a split piece inherits DataObject from the period it was cut from, so
    // both halves still point to the same data. Only the new piece is flagged IsSplitPiece; the
    // shortened original is not.
    p->DataObject = &marker;
    auto other = Span(At(2024, 3, 1, c.from), At(2024, 3, 1, c.to));
    TOwned<TPeriods> pieces = Make<TPeriods>();
    p->Subtract(other.get(), pieces.get());
    std::string what = std::to_string(c.from) + "-" + std::to_string(c.to);
    // A left_to of 0 stands for a period swallowed whole. Its bounds then become the moment 0
    // itself, not midnight on 1 March, so they are compared as raw numbers. Equal bounds are a
    // different case: the period keeps its start and has zero length.
    if (c.left_to == 0) {
      EXPECT_EQ(p->FromMoment, 0) << what;
      EXPECT_EQ(p->ToMoment, 0) << what;
    } else {
      EXPECT_EQ(Stamp(p->FromMoment), Stamp(At(2024, 3, 1, c.left_from))) << what;
      EXPECT_EQ(Stamp(p->ToMoment), Stamp(At(2024, 3, 1, c.left_to))) << what;
    }
    ASSERT_EQ(pieces->Count(), c.piece_from < 0 ? 0 : 1) << what;
    if (c.piece_from >= 0) {
      TPeriod* piece = pieces->GetItem(0);
      EXPECT_EQ(Stamp(piece->FromMoment), Stamp(At(2024, 3, 1, c.piece_from)));
      EXPECT_EQ(Stamp(piece->ToMoment), Stamp(At(2024, 3, 1, c.piece_to)));
      EXPECT_TRUE(piece->IsSplitPiece);
      EXPECT_EQ(piece->DataObject, &marker);
      EXPECT_FALSE(p->IsSplitPiece);
    }
  }
  // SubtractAll takes every period out in turn
  auto day = Span(At(2024, 3, 1, 8), At(2024, 3, 1, 18));
  TOwned<TPeriods> busy = Make<TPeriods>(), pieces = Make<TPeriods>();
  // Taking out 08-09 moves the start of 08-18 to 09:00 without a piece. Taking out 12-13 then cuts
  // inside what is left: the period ends as 09-12 and 13-18 goes to the pieces list.
  for (auto [a, b] : {std::pair{8, 9}, {12, 13}}) {
    TPeriod* p = busy->Add();
    p->FromMoment = At(2024, 3, 1, a);
    p->ToMoment = At(2024, 3, 1, b);
  }
  day->SubtractAll(busy.get(), pieces.get());
  EXPECT_EQ(Stamp(day->FromMoment) + " " + Stamp(day->ToMoment), "2024-03-01 09:00:00.000 2024-03-01 12:00:00.000");
  EXPECT_EQ(Lines(*pieces), "2024-03-01 13:00:00.000|2024-03-01 18:00:00.000\n");
}

TEST(Periods, ClipOverlapExpandShiftAndText) {
  auto p = Span(At(2024, 3, 1, 9), At(2024, 3, 3, 17));
  auto other = Span(At(2024, 3, 2, 20), At(2024, 3, 5, 8));
  TOwned<TPeriod> r = Make<TPeriod>();
  // Mode 3 intersects the full moments: the later start, 2 March 20:00, and the earlier end, 3
  // March 17:00. Those 21 hours are the 21/24 day that GetOverlapDuration returns.
  ASSERT_TRUE(p->Clip(other.get(), r.get(), 3));
  EXPECT_EQ(Stamp(r->FromMoment) + " " + Stamp(r->ToMoment), "2024-03-02 20:00:00.000 2024-03-03 17:00:00.000");
  EXPECT_NEAR(p->GetOverlapDuration(other.get()), 21.0 / 24, 1e-9);
  // Mode 2 drops the times of day, so the same pair now gives midnight of 2 March to midnight of 3
  // March.
  ASSERT_TRUE(p->Clip(other.get(), r.get(), 2));  // whole days
  EXPECT_EQ(Stamp(r->FromMoment) + " " + Stamp(r->ToMoment), "2024-03-02 00:00:00.000 2024-03-03 00:00:00.000");
  // times of day on Other's start date; Other's end keeps the days it spans
  auto evening = Span(At(2024, 3, 1, 16), At(2024, 3, 2, 2));
  auto office = Span(At(2020, 1, 1, 9), At(2020, 1, 1, 17));
  // Mode 1 takes only the times of day from the period it is called on. The 2020 office hours are
  // laid on 1 March 2024 as 09:00-17:00, and the evening from 16:00 to 02:00 the next day leaves
  // 16:00-17:00 of them.
  ASSERT_TRUE(office->Clip(evening.get(), r.get(), 1));
  EXPECT_EQ(Stamp(r->FromMoment) + " " + Stamp(r->ToMoment), "2024-03-01 16:00:00.000 2024-03-01 17:00:00.000");
  // A mode outside 1 to 3 clips nothing. The result period is still written to, with -1 as its
  // end, so a caller must go by the return value and not expect the earlier contents.
  EXPECT_FALSE(p->Clip(other.get(), r.get(), 0));
  EXPECT_EQ(r->ToMoment, -1);
  auto apart = Span(At(2024, 4, 1), At(2024, 4, 2));
  EXPECT_FALSE(p->Clip(apart.get(), r.get(), 3));
  EXPECT_EQ(p->GetOverlapDuration(apart.get()), 0);
  EXPECT_EQ(p->GetOverlapDuration(nullptr), 0);

  // Only a period lying on midnight is read as a whole day and stretched to its last millisecond.
  // The zero-length one at 08:00 below is a real time and keeps its bounds.
  auto whole = Span(At(2024, 5, 5), At(2024, 5, 5));
  whole->ExpandWholeDay();
  EXPECT_EQ(Stamp(whole->ToMoment), "2024-05-05 23:59:59.999");
  auto timed = Span(At(2024, 5, 5, 8), At(2024, 5, 5, 8));
  timed->ExpandWholeDay();
  EXPECT_EQ(timed->ToMoment, timed->FromMoment);

  auto shift = Span(At(2024, 3, 1, 9), At(2024, 3, 1, 11));
  // Shift counts in lengths of the period, not in hours or days. This one lasts two hours, so -2
  // moves it back four: 09:00-11:00 becomes 05:00-07:00.
  shift->Shift(-2);
  EXPECT_EQ(Stamp(shift->FromMoment), "2024-03-01 05:00:00.000");
  std::string text;
  shift->FormatText(" / ", "yyyy-MM-dd hh:mm", text);
  EXPECT_EQ(text, "2024-03-01 05:00 / 2024-03-01 07:00");
}

// Plan objects find the plan model of their collection; ClearClass is a
// published method that empties the collection.
TEST(Periods, PlanModelAndClearClass) {
  TOwned<TPlanModel> plan = Make<TPlanModel>();
  TOwned<TPeriods> periods = Make<TPeriods>("periods", 0, plan.get());
  TOwned<TPeriods> loose = Make<TPeriods>();
  TPeriod* p = periods->Add();
  EXPECT_EQ(p->GetPlanModel(), plan.get());
  EXPECT_EQ(periods->GetPlanModel(), plan.get());
  // Without an owning model there is no plan model to find, and the answer is null. A collection
  // owned by a plain TXOMModel, further down, gives null too, so callers must check the result.
  EXPECT_EQ(loose->Add()->GetPlanModel(), nullptr);
  TOwned<TPlanRelation> links = Make<TPlanRelation>(TPeriod::ClassInfo(), "links", "", "", plan.get());
  EXPECT_EQ(static_cast<TPeriod*>(links->Add())->GetPlanModel(), plan.get());
  TOwned<TXOMModel> other = Make<TXOMModel>();
  TOwned<TPeriods> elsewhere = Make<TPeriods>("x", 0, other.get());
  EXPECT_EQ(elsewhere->GetPlanModel(), nullptr);
  const TPropInfo& info = GetPropInfo(*periods, "ClearClass");
  // The method is looked up by its published name and bound to this one collection. Calling Code
  // then empties periods and leaves the other collections alone.
  TPublishedMethod clear = info.GetMethod(*periods);
  ASSERT_TRUE(static_cast<bool>(clear));
  clear.Code();
  EXPECT_EQ(periods->Count(), 0);
  TOMProp* prop = periods->FindProp("ClearClass");
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(prop->Caption, "Clear Class");
  EXPECT_EQ(prop->DisplayKind, dkMethod);
  // never written to a file
  EXPECT_EQ(WriteComponentStream(*plan).find("ClearClass"), std::string::npos);
}

TEST(Schedules, DailyCaseClipsToTheWindow) {
  auto s = Schedule(stDaily, At(2024, 3, 1));
  const double from = At(2024, 3, 1, 12), to = At(2024, 3, 3, 10);
  EXPECT_EQ(Occurrences(*s, from, to),
            "2024-03-01 12:00:00.000|2024-03-01 17:00:00.000\n"
            "2024-03-02 09:00:00.000|2024-03-02 17:00:00.000\n"
            "2024-03-03 09:00:00.000|2024-03-03 10:00:00.000\n");
  // The limit counts occurrences that fall in the window, and the clipped one on 1 March is the
  // first of the two. The third day therefore drops out.
  s->Repeating->RepeatType = rtMaximized;
  s->Repeating->MaxOccurences = 2;
  EXPECT_EQ(Occurrences(*s, from, to),
            "2024-03-01 12:00:00.000|2024-03-01 17:00:00.000\n"
            "2024-03-02 09:00:00.000|2024-03-02 17:00:00.000\n");
  s->Repeating->RepeatType = rtLimited;
  s->Repeating->SetRepeatUntil(At(2024, 3, 2));
  EXPECT_EQ(Occurrences(*s, from, At(2024, 12, 31)),
            "2024-03-01 12:00:00.000|2024-03-01 17:00:00.000\n"
            "2024-03-02 09:00:00.000|2024-03-02 17:00:00.000\n");
  // the caller's window follows the schedule: from StartMoment on, to RepeatUntil
  s->StartMoment = At(2024, 3, 2, 10);
  // The window is kept here because its changed bounds are part of the result. Its start moves up
  // from 1 March to the schedule's 2 March 10:00, and its end comes down from 1 June to the end of
  // 2 March.
  auto window = Span(At(2024, 3, 1), At(2024, 6, 1));
  TOwned<TPeriods> periods = Make<TPeriods>();
  s->GetOccurrences(window.get(), periods.get(), false);
  EXPECT_EQ(Stamp(window->FromMoment), "2024-03-02 10:00:00.000");
  EXPECT_EQ(Stamp(window->ToMoment), "2024-03-02 23:59:59.999");
  EXPECT_EQ(Lines(*periods), "2024-03-02 10:00:00.000|2024-03-02 17:00:00.000\n");
  // ResetStart: StartMoment becomes the window's start
  s->Repeating->RepeatType = rtForever;
  auto later = Span(At(2024, 4, 1, 16), At(2024, 4, 2, 12));
  periods->Clear();
  s->GetOccurrences(later.get(), periods.get(), true);
  EXPECT_EQ(Stamp(s->StartMoment), "2024-04-01 16:00:00.000");
  EXPECT_EQ(Lines(*periods),
            "2024-04-01 16:00:00.000|2024-04-01 17:00:00.000\n"
            "2024-04-02 09:00:00.000|2024-04-02 12:00:00.000\n");
  // a window that ends before it starts gives nothing; none given, nothing done
  periods->Clear();
  EXPECT_EQ(Occurrences(*s, At(2024, 5, 2), At(2024, 5, 1)), "");
  s->GetOccurrences(nullptr, periods.get(), false);
  s->GetOccurrences(later.get(), nullptr, false);
}

TEST(Schedules, RepeatUntilStoresTheEndOfTheDay) {
  TOwned<TSchedRepeating> r = Make<TSchedRepeating>();
  r->SetRepeatUntil(At(2024, 5, 5, 8));
  EXPECT_EQ(Stamp(r->GetRepeatUntil()), "2024-05-05 23:59:59.999");
  // Writing through the published property ends up at the same end-of-day value as the setter, so
  // 13:00 on 1 June is stored as 23:59:59.999.
  SetPropValue(*r, "RepeatUntil", Variant::FromDate(At(2024, 6, 1, 13)));
  EXPECT_EQ(Stamp(r->GetRepeatUntil()), "2024-06-01 23:59:59.999");
  // a new one: seven days after today, at its end
  EXPECT_EQ(Stamp(Make<TSchedRepeating>()->GetRepeatUntil()),
            Stamp(DateOfMoment(NowLocalDateTime()) + 7 + EncodeTime(23, 59, 59, 999)));
  EXPECT_EQ(Make<TSchedule>()->StartMoment, DateOfMoment(NowLocalDateTime()));
}

TEST(Schedules, NthWeekdayOfMonth) {
  // Only the month of the given date matters, not its day. With 1 March 2024 on a Friday, the
  // first Monday is the 4th and the fourth is 4 + 21 = 25. A frequency outside the enum falls back
  // to day 1, which in May 2024 is no Friday.
  TDailySchedule s;
  // March 2024 began on a Friday and ended on a Sunday; May 2024 ended on a Friday.
  EXPECT_EQ(s.NthWeekdayOfMonth(frFirst, wdFr, At(2024, 3, 20)), 1);
  EXPECT_EQ(s.NthWeekdayOfMonth(frFirst, wdMo, At(2024, 3, 20)), 4);
  EXPECT_EQ(s.NthWeekdayOfMonth(frFourth, wdMo, At(2024, 3, 20)), 25);
  EXPECT_EQ(s.NthWeekdayOfMonth(frLast, wdSu, At(2024, 3, 20)), 31);
  EXPECT_EQ(s.NthWeekdayOfMonth(frLast, wdFr, At(2024, 5, 1)), 31);
  EXPECT_EQ(s.NthWeekdayOfMonth(static_cast<TFrequence>(9), wdFr, At(2024, 5, 1)), 1);
}

// Values that would never end a loop produce nothing.
TEST(Schedules, IntervalOrDayNumberBelowOneGivesNothing) {
  const double from = At(2024, 1, 1), to = At(2024, 12, 31, 23, 59);
  auto daily = Schedule(stDaily, from);
  daily->DaySched->Interval = 0;
  EXPECT_EQ(Occurrences(*daily, from, to), "");
  daily->DaySched->Interval = -3;
  EXPECT_EQ(Occurrences(*daily, from, to), "");
  auto weekly = Schedule(stWeekly, from);
  weekly->WeekSched->WeekDays = TWeekDays{wdMo};
  weekly->WeekSched->Interval = 0;
  EXPECT_EQ(Occurrences(*weekly, from, to), "");
  auto monthly = Schedule(stMonthlyInterval, from);
  monthly->MonthIntSched->Interval = 0;
  EXPECT_EQ(Occurrences(*monthly, from, to), "");
  // The interval is made valid again so that the day number alone explains the empty result.
  monthly->MonthIntSched->Interval = 1;
  monthly->MonthIntSched->DayNumber = 0;
  EXPECT_EQ(Occurrences(*monthly, from, to), "");
  auto monthDay = Schedule(stMonthlyDay, from);
  monthDay->MonthDaySched->Interval = 0;
  EXPECT_EQ(Occurrences(*monthDay, from, to), "");
  auto yearly = Schedule(stYearlyInterval, from);
  yearly->YearIntSched->DayNumber = -1;
  EXPECT_EQ(Occurrences(*yearly, from, to), "");
}

// The same rules computed by python's own calendar: weeks counted from
// Tuesday to Monday, every month and year from the start's on, days a month
// lacks skipped, each occurrence clipped to the window.
const char* kOracle = R"(
import sys, calendar
from datetime import datetime, date, time, timedelta
ws, we, st = (datetime.strptime(a, '%Y-%m-%d %H:%M') for a in sys.argv[1:4])
ps, pe = (datetime.strptime(a, '%H:%M').time() for a in sys.argv[4:6])
kind, args = sys.argv[6], [int(a) for a in sys.argv[7:]]
if st > ws: ws = st
def months(step):
    y, m = st.year, st.month
    while (y, m) <= (we.year, we.month):
        yield y, m
        m += step
        y, m = y + (m - 1) // 12, (m - 1) % 12 + 1
def nth(y, m, freq, wd):
    days = [d for d in range(1, calendar.monthrange(y, m)[1] + 1) if date(y, m, d).isoweekday() == wd]
    return days[-1] if freq == 4 else days[freq]
def on_day(y, m, d):
    return [date(y, m, d)] if d <= calendar.monthrange(y, m)[1] else []
def candidates():
    d = st.date()
    if kind == 'daily':
        while d <= we.date():
            yield d
            d += timedelta(days=args[0])
    elif kind == 'weekly':
        week = 0
        while d <= we.date():
            if week % args[0] == 0 and d.isoweekday() in args[1:]:
                yield d
            if d.isoweekday() == 1:
                week += 1
            d += timedelta(days=1)
    elif kind == 'monthday':
        for y, m in months(args[1]): yield from on_day(y, m, args[0])
    elif kind == 'monthnth':
        for y, m in months(args[2]): yield date(y, m, nth(y, m, args[0], args[1]))
    elif kind == 'yearday':
        for y in range(st.year, we.year + 1): yield from on_day(y, args[0], args[1])
    elif kind == 'yearnth':
        for y in range(st.year, we.year + 1): yield date(y, args[0], nth(y, args[0], args[1], args[2]))
for d in candidates():
    s, e = datetime.combine(d, ps), datetime.combine(d, pe)
    if d == ws.date() and ps < ws.time(): s = datetime.combine(d, ws.time())
    if d == we.date() and pe > we.time(): e = datetime.combine(d, we.time())
    if st > s: continue
    if ((s < we and e > ws) or (s >= ws and e <= we)) and e >= s:
        print(s.strftime('%Y-%m-%d %H:%M:%S.000') + '|' + e.strftime('%Y-%m-%d %H:%M:%S.000'))
)";

TEST(Schedules, TwentyYearsAgainstPythonsCalendar) {
  ASSERT_TRUE(test::HaveTool("python3"));
  // The bounds are chosen to clip at both ends. The start of 7 January 10:00 lies after the
  // window's own, so a daily rule begins with 10:00-17:00, and the window's end cuts 31 December
  // 2023 to 09:00-16:00.
  const double from = At(2004, 1, 1, 8, 30), to = At(2023, 12, 31, 16, 0), start = At(2004, 1, 7, 10, 0);
  // Each rule is stated twice, as settings on the schedule and as arguments for the script, and
  // the two must be changed together. The script counts weekdays from 1 for Monday to 7 for
  // Sunday, and frequencies from 0, with 4 meaning the last.
  struct Rule {
    std::string name;
    std::function<void(TSchedule&)> set;
    std::vector<std::string> oracle;
    TScheduleType type;
  } rules[] = {
      {"daily", [](TSchedule& s) { s.DaySched->Interval = 1; }, {"daily", "1"}, stDaily},
      {"every third day", [](TSchedule& s) { s.DaySched->Interval = 3; }, {"daily", "3"}, stDaily},
      {"weekly, every other week", [](TSchedule& s) {
         // The start, 7 January 2004, is a Wednesday, and week 0 ends with Monday the 12th. That
         // gives Saturday the 10th and Monday the 12th; the 13th to the 19th is skipped, and
         // Tuesday the 20th opens the next counted week.
         s.WeekSched->Interval = 2;
         s.WeekSched->WeekDays = TWeekDays{wdMo, wdTu, wdSa};
       }, {"weekly", "2", "1", "2", "6"}, stWeekly},
      {"weekly, every third week on Sunday", [](TSchedule& s) {
         s.WeekSched->Interval = 3;
         s.WeekSched->WeekDays = TWeekDays{wdSu};
       }, {"weekly", "3", "7"}, stWeekly},
      {"day 31", [](TSchedule& s) { s.MonthIntSched->DayNumber = 31; }, {"monthday", "31", "1"}, stMonthlyInterval},
      {"day 30 every other month", [](TSchedule& s) {
         s.MonthIntSched->DayNumber = 30;
         s.MonthIntSched->Interval = 2;
       }, {"monthday", "30", "2"}, stMonthlyInterval},
      {"last Friday", [](TSchedule& s) {
         s.MonthDaySched->Frequence = frLast;
         s.MonthDaySched->WeekDay = wdFr;
       }, {"monthnth", "4", "5", "1"}, stMonthlyDay},
      {"second Wednesday every fifth month", [](TSchedule& s) {
         // An interval of five months does not divide a year, so the month count has to carry
         // over: January, June and November 2004, then April 2005.
         s.MonthDaySched->Frequence = frSecond;
         s.MonthDaySched->WeekDay = wdWe;
         s.MonthDaySched->Interval = 5;
       }, {"monthnth", "1", "3", "5"}, stMonthlyDay},
      {"29 February", [](TSchedule& s) {
         // Only 2004, 2008, 2012, 2016 and 2020 have this day within the window. These five are
         // exactly the minimum the count check below asks for.
         s.YearIntSched->Month = moFeb;
         s.YearIntSched->DayNumber = 29;
       }, {"yearday", "2", "29"}, stYearlyInterval},
      {"first Monday of March", [](TSchedule& s) {
         s.YearDaySched->Month = moMar;
         s.YearDaySched->Frequence = frFirst;
         s.YearDaySched->WeekDay = wdMo;
       }, {"yearnth", "3", "0", "1"}, stYearlyDay},
      {"last Sunday of December", [](TSchedule& s) {
         s.YearDaySched->Month = moDec;
         s.YearDaySched->Frequence = frLast;
         s.YearDaySched->WeekDay = wdSu;
       }, {"yearnth", "12", "4", "7"}, stYearlyDay},
  };
  for (const Rule& r : rules) {
    auto s = Schedule(r.type, start);
    r.set(*s);
    // These texts repeat the window, the start and the period's hours set up in C++. Changing one
    // side alone makes every rule fail.
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kOracle, "2004-01-01 08:30", "2023-12-31 16:00",
                                     "2004-01-07 10:00", "09:00", "17:00"};
    argv.insert(argv.end(), r.oracle.begin(), r.oracle.end());
    test::CommandResult expect = test::RunCommand(argv);
    ASSERT_EQ(expect.exitCode, 0) << r.name;
    const std::string got = Occurrences(*s, from, to);
    EXPECT_EQ(got, expect.output) << r.name;
    // Two empty results would also be equal, so a minimum count makes sure that the comparison has
    // something to compare.
    EXPECT_GE(std::count(got.begin(), got.end(), '\n'), 5) << r.name;
  }
  // every first Monday of March falls on a Monday in March, one per year
  auto s = Schedule(stYearlyDay, start);
  // Only the month is set, so this also pins the defaults of the other two fields: the first week
  // and Monday. March lies after the January start, so all twenty years from 2004 to 2023 count.
  s->YearDaySched->Month = moMar;
  TOwned<TPeriod> window = Span(from, to);
  TOwned<TPeriods> periods = Make<TPeriods>();
  s->GetOccurrences(window.get(), periods.get(), false);
  ASSERT_EQ(periods->Count(), 20);
  for (int i = 0; i < periods->Count(); ++i) {
    int y, m, d;
    DecodeDate(periods->GetItem(i)->FromMoment, y, m, d);
    EXPECT_EQ(IsoWeekDay(periods->GetItem(i)->FromMoment), 1);
    EXPECT_EQ(m, 3);
    EXPECT_LE(d, 7);
    EXPECT_EQ(y, 2004 + i);
  }
}

// An owner stores its schedule as published sub-objects: what differs from
// the defaults is written and read back.
class TScheduled : public TXOMObject {
  TROVISK_CLASS(TScheduled, TXOMObject)
public:
  // Made together with its owner, so the schedule of a freshly added item can be used at once.
  TOwned<TSchedule> Schedule = Make<TSchedule>();
};

class TScheduledItems : public TXOMClassOf<TScheduled> {
  TROVISK_CLASS(TScheduledItems, TXOMClassOf<TScheduled>)
public:
  using TXOMClassOf::TXOMClassOf;
};

class TScheduleModel : public TXOMModel {
  TROVISK_CLASS(TScheduleModel, TXOMModel)
public:
  TOwned<TScheduledItems> Items;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    // The check keeps a collection that is already there, so running this step again would not
    // throw away its items.
    if (!Items) Items = Make<TScheduledItems>("Items", 0, this);
  }
  // The collection was given this model as its owner, so it is released while the model still
  // exists in full.
  ~TScheduleModel() override { Items.reset(); }
};

TEST(Schedules, StoredWithTheirOwner) {
  TOwned<TScheduleModel> m = Make<TScheduleModel>();
  TSchedule& s = *m->Items->Add()->Schedule;
  s.ScheduleType = stWeekly;
  s.StartMoment = At(2024, 3, 1, 10);
  s.Period->FromMoment = At(2024, 3, 1, 9);
  s.Period->ToMoment = At(2024, 3, 1, 17);
  s.WeekSched->Interval = 2;
  s.WeekSched->WeekDays = TWeekDays{wdTu, wdSu};
  s.Repeating->RepeatType = rtLimited;
  s.Repeating->SetRepeatUntil(At(2025, 1, 1));
  const std::string bin = WriteComponentStream(*m);
  EXPECT_NE(bin.find("Schedule.WeekSched.WeekDays"), std::string::npos);
  // DaySched is never touched in this test, so its interval still equals the default and must not
  // appear in the stream.
  EXPECT_EQ(bin.find("Schedule.DaySched.Interval"), std::string::npos);  // the default stays out
  EXPECT_EQ(bin.find("DataObject"), std::string::npos);
  TOwned<TScheduleModel> back = Make<TScheduleModel>();
  ReadComponentStream(bin, *back);
  ASSERT_EQ(back->Items->Count(), 1);
  TSchedule& b = *back->Items->GetItem(0)->Schedule;
  EXPECT_EQ(b.ScheduleType, stWeekly);
  EXPECT_EQ(b.StartMoment, s.StartMoment);
  EXPECT_EQ(b.WeekSched->Interval, 2);
  EXPECT_TRUE(b.WeekSched->WeekDays == s.WeekSched->WeekDays);
  EXPECT_EQ(Stamp(b.Repeating->GetRepeatUntil()), "2025-01-01 23:59:59.999");
  // The sub-object must point to the schedule that was read back, not to the one it was written
  // from.
  EXPECT_EQ(b.WeekSched->Schedule, &b);
  // Every other week on Tuesday and Sunday, from Friday 1 March, gives 3, 12 and 17 March on both
  // sides. The week from the 5th to the 11th is skipped.
  EXPECT_EQ(Occurrences(b, At(2024, 3, 1), At(2024, 3, 20)), Occurrences(s, At(2024, 3, 1), At(2024, 3, 20)));
  // Writing the copy again must give the same bytes, which also covers the properties not checked
  // one by one.
  EXPECT_EQ(WriteComponentStream(*back), bin);
}

}  // namespace

// The published name becomes part of the path in the stream, as in "Schedule.WeekSched.WeekDays".
// Renaming it breaks the search for that path above.
TROVISK_PUBLISHED(TScheduled, Published("Schedule", &TScheduled::Schedule))
TROVISK_PUBLISHED(TScheduledItems)
TROVISK_PUBLISHED(TScheduleModel, Published("Items", &TScheduleModel::Items))

}  // namespace trovisk
