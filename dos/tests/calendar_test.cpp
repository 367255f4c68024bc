// The DOS clock's conversion against the C library's, over every day DOS can date.
#include <gtest/gtest.h>

#include <ctime>

#include "dos/calendar.h"

namespace {

std::time_t c_library_seconds(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
    t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
    // timegm reads the fields as UTC, so the machine's time zone cannot shift the expected value.
    return timegm(&t);
}

TEST(DosCalendar, EveryDayFrom1980To2099AgreesWithTheCLibrary)
{
    for (int year = 1980; year <= 2099; ++year)
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= 31; ++day) {
                std::tm t{};
                t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
                // Called for its side effect: it normalises t in place, so 31 April comes back as
                // 1 May and the changed day gives it away.
                timegm(&t);
                if (t.tm_mday != day)
                    continue;  // no such date
                ASSERT_EQ(seconds_since_1970(year, month, day, 23, 59, 59), c_library_seconds(year, month, day, 23, 59, 59))
                    << year << "-" << month << "-" << day;
            }
}

TEST(DosCalendar, KnownInstants)
{
    EXPECT_EQ(seconds_since_1970(1980, 1, 1, 0, 0, 0), 315532800u);
    // A century year that keeps its leap day: 10957 days to 2000, 59 more to 29 February, times
    // 86400, plus 43200 for noon.
    EXPECT_EQ(seconds_since_1970(2000, 2, 29, 12, 0, 0), 951825600u);
    // Above 2147483647, so the count must stay unsigned.
    EXPECT_EQ(seconds_since_1970(2099, 12, 31, 23, 59, 59), 4102444799u);
}

}  // namespace
