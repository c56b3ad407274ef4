/*
 * Reads the time from a replaceable source and converts between instants and local calendar
 * fields.
 */
#include "reading/LocalTime.h"

#include <mutex>

namespace {

std::mutex g_sourceLock;
TimeSource g_source;  // guarded by g_sourceLock; empty for the system's clock

}  // namespace

void SetTimeSource(TimeSource source) {
    const std::lock_guard<std::mutex> lock(g_sourceLock);
    g_source = std::move(source);
}

std::time_t CurrentTime() {
    TimeSource source;
    {
        // The source is copied under the lock but called outside it, so a slow source blocks
        // nobody and one that calls SetTimeSource cannot deadlock.
        const std::lock_guard<std::mutex> lock(g_sourceLock);
        source = g_source;
    }
    return source ? source() : std::time(nullptr);
}

LocalTime ToLocalTime(std::time_t instant) {
    std::tm parts{};
    // A failed conversion gives the defaults, midnight on 1 January 1970.
    if (!localtime_r(&instant, &parts)) return {};
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::time_t FromLocalTime(const LocalTime& local) {
    std::tm parts{};
    // The C library counts years from 1900 and months from 0.
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

LocalTime CurrentLocalTime() { return ToLocalTime(CurrentTime()); }
