// DOS's calendar time as seconds since 1970-01-01 00:00, in 32-bit arithmetic only (the .COM
// has no 64-bit division). DOS dates run from 1980 to 2099; the count fits 32 bits until 2106.
#ifndef SNDSHOW_DOS_CALENDAR_H
#define SNDSHOW_DOS_CALENDAR_H

#include <stdint.h>

// Days from 1970-01-01 to the given date of the Gregorian calendar, for years from 1970 on.
inline uint32_t days_since_1970(uint16_t year, uint8_t month, uint8_t day)
{
    static const uint16_t days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // Leap days in the years before this one, counted from year 1, less those before 1970.
    uint32_t before = (uint32_t)year - 1;
    uint32_t leap_days = (before / 4 - before / 100 + before / 400) - (1969 / 4 - 1969 / 100 + 1969 / 400);
    bool leap_year = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    uint32_t days = ((uint32_t)year - 1970) * 365 + leap_days + days_before_month[(month - 1) % 12] + (uint32_t)(day - 1);
    if (leap_year && month > 2)
        ++days;
    return days;
}

inline uint32_t seconds_since_1970(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                                   uint8_t second)
{
    return days_since_1970(year, month, day) * 86400u + hour * 3600u + minute * 60u + second;
}

#endif
