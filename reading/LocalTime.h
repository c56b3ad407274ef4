// The local time that the clock and the alarm read. It comes from the system's
// clock unless another source was put in place (a test's fixed time), so the
// face, the alarm check and the reminder all agree on what time it is.
#pragma once

#include <ctime>
#include <functional>

struct LocalTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    int second = 0;  // 0 to 60 (a leap second)
    bool operator==(const LocalTime&) const = default;
};

// Seconds since the epoch, as time() gives them.
using TimeSource = std::function<std::time_t()>;

// An empty source puts the system's clock back. Safe from any thread.
void SetTimeSource(TimeSource source);
std::time_t CurrentTime();

// The broken-down local time of an instant; the system decides on daylight saving.
LocalTime ToLocalTime(std::time_t instant);
// The instant of a local time (daylight saving decided by the system).
std::time_t FromLocalTime(const LocalTime& local);
LocalTime CurrentLocalTime();
