#include "reading/AlarmRules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

LocalTime At(int hour, int minute, int second = 0) { return {2024, 5, 14, hour, minute, second}; }

// Puts a time zone in place for one test and the previous one back after it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

TEST(AlarmRulesTest, RingsOnlyInItsMinute) {
    struct Case {
        LocalTime now;
        int alarm;
        bool due;
    };
    const Case cases[] = {
        {At(7, 30, 20), 730, true},  // confirmed at 7:30:20: the first check rings
        {At(7, 30, 59), 730, true},
        {At(7, 31, 0), 730, false},  // a check that missed the minute rings nothing
        {At(7, 29, 59), 730, false},
        {At(0, 0, 5), 0, true},  // midnight is a time like any other
        {At(0, 0, 5), kAlarmOff, false},
        {At(19, 30), 730, false},  // a 24-hour clock
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAlarmDue(c.now, c.alarm), c.due) << c.now.hour << ":" << c.now.minute << " for " << c.alarm;
    }
}

TEST(AlarmRulesTest, ReminderComesFiveMinutesLater) {
    struct Case {
        LocalTime answered;
        int alarm;
    };
    const Case cases[] = {
        {At(7, 30, 50), 735},  // rings at the first check after 7:35:00
        {At(7, 30, 0), 735},
        {At(23, 58, 0), 3},  // 0:03 of the next day
        {At(23, 55, 0), 0},
        {At(12, 59, 30), 1304},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PostponedAlarmTime(FromLocalTime(c.answered)), c.alarm) << c.alarm;
    }
}

TEST(AlarmRulesTest, ReminderCountsRealSecondsAcrossAClockChange) {
    // Central Europe moves its clocks from 2:00 to 3:00 on the last Sunday of
    // March: five minutes after 1:58 the clock reads 3:03.
    const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(PostponedAlarmTime(FromLocalTime({2024, 3, 31, 1, 58, 0})), 303);
    EXPECT_EQ(PostponedAlarmTime(FromLocalTime({2024, 3, 30, 1, 58, 0})), 203);
}

TEST(AlarmRulesTest, DialogTimeOfAStoredValue) {
    const LocalTime opened = At(14, 7, 33);
    struct Case {
        const char* name;
        int stored;
        bool alarmOn;
        HourMinute shown;
    };
    const Case cases[] = {
        {"a set time", 730, false, {7, 30}},
        {"a set time, alarm on", 2359, true, {23, 59}},
        {"midnight of an alarm that is on", 0, true, {0, 0}},
        {"never set", 0, false, {14, 7}},
        {"no time of day", 2399, true, {14, 7}},
        {"an hour past the day", 2400, true, {14, 7}},
        {"negative", -5, true, {14, 7}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AlarmDialogTime(c.stored, c.alarmOn, opened), c.shown) << c.name;
    }
}

TEST(AlarmRulesTest, TimeSourceServesEveryReader) {
    const std::time_t fixed = FromLocalTime(At(7, 30, 20));
    SetTimeSource([fixed] { return fixed; });
    EXPECT_EQ(CurrentTime(), fixed);
    EXPECT_EQ(CurrentLocalTime(), At(7, 30, 20));
    SetTimeSource({});
    const std::time_t now = std::time(nullptr);
    EXPECT_LE(std::abs(static_cast<long long>(CurrentTime() - now)), 2);
}

}  // namespace
