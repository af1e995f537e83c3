// Portable arithmetic of the device watch (countdown, shown version).
#include "WatchLogic.h"

#include <cstring>
#include <ctime>

std::optional<long long> fnLocalToEpochSeconds(const LocalCalendarTime& time) {
    if (time.year < 1900) {
        return 0;
    }
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour < 0 || time.hour > 23 ||
        time.minute < 0 || time.minute > 59 || time.second < 0 || time.second > 59) {
        return std::nullopt;
    }
    std::tm calendar = {};
    calendar.tm_year = time.year - 1900;
    calendar.tm_mon = time.month - 1;
    calendar.tm_mday = time.day;
    calendar.tm_hour = time.hour;
    calendar.tm_min = time.minute;
    calendar.tm_sec = time.second;
    calendar.tm_isdst = -1;
#ifdef _WIN32
    const long long seconds = _mktime64(&calendar);  // 64-bit even where time_t is 32-bit
#else
    const long long seconds = std::mktime(&calendar);
#endif
    if (seconds == -1) {
        return std::nullopt;
    }
    return seconds;
}

int fnRemainingSeconds(const LocalCalendarTime& now, const LocalCalendarTime& saved) {
    const std::optional<long long> nowSeconds = fnLocalToEpochSeconds(now);
    const std::optional<long long> savedSeconds = fnLocalToEpochSeconds(saved);
    if (!nowSeconds || !savedSeconds) {
        return 0;
    }
    const long long elapsed = *nowSeconds - *savedSeconds;
    if (elapsed < 0 || elapsed > kReconnectWindowSeconds) {
        return 0;
    }
    return kReconnectWindowSeconds - static_cast<int>(elapsed);
}

void fnTakeShownVersion(const char* reply,
                        std::size_t replySize,
                        int reportedLength,
                        char (&field)[kShownVersionSize]) {
    std::memset(field, 0, sizeof(field));
    if (!reply || reportedLength <= static_cast<int>(kVersionPrefixLength) || replySize <= kVersionPrefixLength) {
        return;
    }
    std::size_t count = static_cast<std::size_t>(reportedLength) - kVersionPrefixLength;
    if (count > replySize - kVersionPrefixLength) {
        count = replySize - kVersionPrefixLength;
    }
    if (count > kShownVersionSize - 1) {
        count = kShownVersionSize - 1;
    }
    std::memcpy(field, reply + kVersionPrefixLength, count);
}
