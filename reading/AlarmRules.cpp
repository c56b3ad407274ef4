/*
 * Converts between times of day and the hour * 100 + minute number, and compares them by the
 * minute.
 */
#include "reading/AlarmRules.h"

int AlarmTimeOf(int hour, int minute) { return hour * 100 + minute; }

int AlarmTimeOf(const LocalTime& time) { return AlarmTimeOf(time.hour, time.minute); }

bool IsAlarmDue(const LocalTime& now, int alarmTime) {
    return alarmTime != kAlarmOff && AlarmTimeOf(now) == alarmTime;
}

int PostponedAlarmTime(std::time_t answeredAt) {
    // Adding the seconds before the conversion carries hour and day: 23:58 gives 00:03, stored as
    // 3.
    return AlarmTimeOf(ToLocalTime(answeredAt + kAlarmPostponeSeconds));
}

HourMinute AlarmDialogTime(int stored, bool alarmOn, const LocalTime& opened) {
    const HourMinute now{opened.hour, opened.minute};
    if (stored == 0) return alarmOn ? HourMinute{0, 0} : now;
    const int hour = stored / 100;
    const int minute = stored % 100;
    // 1275 splits into 12 and 75, so it counts as unset.
    if (stored < 0 || hour > 23 || minute > 59) return now;
    return {hour, minute};
}
