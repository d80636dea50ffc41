#pragma once
// Recurrence rules: a schedule produces, as periods, the occurrences that fall
// inside a window. Its Period gives the start and end time of every
// occurrence (only the times of day count); one sub-schedule per kind says on
// which days they fall, and Repeating how many there may be.
//
// Interval and DayNumber below 1 produce no occurrence (never an endless loop).

#include <array>

#include "objectmodel/uPeriods.h"

namespace trovisk {

enum TScheduleType { stDaily, stWeekly, stMonthlyInterval, stMonthlyDay, stYearlyInterval, stYearlyDay };
TROVISK_ENUM(TScheduleType, "stDaily", "stWeekly", "stMonthlyInterval", "stMonthlyDay", "stYearlyInterval",
             "stYearlyDay")
enum TRepeatType { rtForever, rtMaximized, rtLimited };
TROVISK_ENUM(TRepeatType, "rtForever", "rtMaximized", "rtLimited")
// Month number = ordinal + 1.
enum TMonth { moJan, moFeb, moMar, moApr, moMay, moJun, moJul, moAug, moSep, moOct, moNov, moDec };
TROVISK_ENUM(TMonth, "moJan", "moFeb", "moMar", "moApr", "moMay", "moJun", "moJul", "moAug", "moSep", "moOct",
             "moNov", "moDec")
// ISO day number = ordinal + 1, Monday first.
enum TWeekDay { wdMo, wdTu, wdWe, wdTh, wdFr, wdSa, wdSu };
TROVISK_ENUM(TWeekDay, "wdMo", "wdTu", "wdWe", "wdTh", "wdFr", "wdSa", "wdSu")
using TWeekDays = TSet<TWeekDay>;
// A fixed underlying type: a stored ordinal out of range stays a value the code can test.
enum TFrequence : int { frFirst, frSecond, frThird, frFourth, frLast };
TROVISK_ENUM(TFrequence, "frFirst", "frSecond", "frThird", "frFourth", "frLast")

// Names for lists the user picks from.
extern const std::array<const char*, 7> kScheduleWeekDayNames;
extern const std::array<const char*, 12> kScheduleMonthNames;
extern const std::array<const char*, 5> kScheduleFrequenceNames;

// The ISO weekday (1 Monday .. 7 Sunday) of a date-time.
int IsoWeekDay(double Moment);

class TSchedule;

class TScheduleObject : public TXOMObject {
  TROVISK_CLASS(TScheduleObject, TXOMObject)
};

class TSubScheduleObject : public TScheduleObject {
  TROVISK_CLASS(TSubScheduleObject, TScheduleObject)
public:
  // The day of the month of Date that is the Frequence-th WeekDay (frLast:
  // the last one); 1 for any other frequence.
  virtual int NthWeekdayOfMonth(TFrequence Frequence, TWeekDay WeekDay, double Date) const;
  // Adds to Periods the occurrences inside Window, counting from Start.
  virtual void Generate(TPeriod* Window, TPeriods* Periods, double Start) {}

  TSchedule* Schedule = nullptr;  // the owner

protected:
  // The occurrence on Day; true when generation is to stop.
  bool Occurrence(TPeriod* Window, TPeriods* Periods, double Day) const;
  // Occurrence on day DayNumber of the month (Year, Month) when it has that day.
  bool OccurrenceOnDay(TPeriod* Window, TPeriods* Periods, int Year, int Month, int DayNumber) const;
};

class TDailySchedule : public TSubScheduleObject {
  TROVISK_CLASS(TDailySchedule, TSubScheduleObject)
public:
  void Generate(TPeriod* Window, TPeriods* Periods, double Start) override;
  int32_t Interval = 1;  // days
};

// Weeks are counted from Tuesday to Monday.
class TWeeklySchedule : public TSubScheduleObject {
  TROVISK_CLASS(TWeeklySchedule, TSubScheduleObject)
public:
  void Generate(TPeriod* Window, TPeriods* Periods, double Start) override;
  int32_t Interval = 1;  // weeks
  TWeekDays WeekDays;
};

class TMonthlyIntervalSchedule : public TSubScheduleObject {
  TROVISK_CLASS(TMonthlyIntervalSchedule, TSubScheduleObject)
public:
  void Generate(TPeriod* Window, TPeriods* Periods, double Start) override;
  int32_t DayNumber = 1;
  int32_t Interval = 1;  // months
};

class TMonthlyDaySchedule : public TSubScheduleObject {
  TROVISK_CLASS(TMonthlyDaySchedule, TSubScheduleObject)
public:
  void Generate(TPeriod* Window, TPeriods* Periods, double Start) override;
  TFrequence Frequence = frFirst;
  TWeekDay WeekDay = wdMo;
  int32_t Interval = 1;  // months
};

class TYearlyIntervalSchedule : public TSubScheduleObject {
  TROVISK_CLASS(TYearlyIntervalSchedule, TSubScheduleObject)
public:
  void Generate(TPeriod* Window, TPeriods* Periods, double Start) override;
  TMonth Month = moJan;
  int32_t DayNumber = 1;
};

class TYearlyDaySchedule : public TSubScheduleObject {
  TROVISK_CLASS(TYearlyDaySchedule, TSubScheduleObject)
public:
  void Generate(TPeriod* Window, TPeriods* Periods, double Start) override;
  TFrequence Frequence = frFirst;
  TWeekDay WeekDay = wdMo;
  TMonth Month = moJan;
};

class TSchedRepeating : public TScheduleObject {
  TROVISK_CLASS(TSchedRepeating, TScheduleObject)
public:
  TSchedRepeating();
  void DefineProps() override;
  // Only rtMaximized completes: when Periods holds MaxOccurences periods.
  virtual bool IsComplete(const TPeriods* Periods) const;
  double GetRepeatUntil() const { return RepeatUntil_; }
  // Stores the end of the given day (23:59:59.999).
  void SetRepeatUntil(double Value);

  TRepeatType RepeatType = rtForever;
  int32_t MaxOccurences = 10;

private:
  double RepeatUntil_ = 0;
};

class TSchedule : public TScheduleObject {
  TROVISK_CLASS(TSchedule, TScheduleObject)
public:
  TSchedule();
  void DefineProps() override;
  // The occurrences inside Window added to Periods. Window itself changes:
  // its start moves up to StartMoment, and with rtLimited its end becomes
  // RepeatUntil. ResetStart first makes StartMoment Window's start.
  virtual void GetOccurrences(TPeriod* Window, TPeriods* Periods, bool ResetStart);
  // The sub-schedule of ScheduleType.
  TSubScheduleObject* ActiveSchedule() const;

  TOwned<TPeriod> Period = Make<TPeriod>();
  TScheduleType ScheduleType = stDaily;
  double StartMoment = 0;
  TOwned<TDailySchedule> DaySched = Make<TDailySchedule>();
  TOwned<TWeeklySchedule> WeekSched = Make<TWeeklySchedule>();
  TOwned<TMonthlyIntervalSchedule> MonthIntSched = Make<TMonthlyIntervalSchedule>();
  TOwned<TMonthlyDaySchedule> MonthDaySched = Make<TMonthlyDaySchedule>();
  TOwned<TYearlyIntervalSchedule> YearIntSched = Make<TYearlyIntervalSchedule>();
  TOwned<TYearlyDaySchedule> YearDaySched = Make<TYearlyDaySchedule>();
  TOwned<TSchedRepeating> Repeating = Make<TSchedRepeating>();
};

}  // namespace trovisk
