// The alarm's arithmetic: the stored hour × 100 + minute form, when a check
// rings, where a five-minute reminder lands, and what time the options dialog
// shows for a stored value.
#pragma once

#include "reading/LocalTime.h"

#include <ctime>

// The frame's alarm time while the alarm is off.
inline constexpr int kAlarmOff = -1;
inline constexpr int kAlarmPostponeSeconds = 300;

struct HourMinute {
    int hour = 0;
    int minute = 0;
    bool operator==(const HourMinute&) const = default;
};

int AlarmTimeOf(int hour, int minute);
int AlarmTimeOf(const LocalTime& time);

// A check rings when the current minute is the alarm's; a check that misses the
// minute (the computer asleep) rings nothing until the next day.
bool IsAlarmDue(const LocalTime& now, int alarmTime);

// The alarm time of a reminder asked for at `answeredAt`: five minutes on, past
// midnight into the next day.
int PostponedAlarmTime(std::time_t answeredAt);

// What the options dialog shows for a stored alarm time, opened at `opened`. A
// stored 0 is both midnight and "never set": with the alarm on it is midnight,
// with the alarm off the time of opening. A stored value that is no time of day
// counts as never set.
HourMinute AlarmDialogTime(int stored, bool alarmOn, const LocalTime& opened);
