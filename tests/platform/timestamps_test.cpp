/*
 * Checks how timestamps break into dates, intervals into days and parts, and how GMT turns into
 * local time and back. Expected timestamps are built with julianFromCivil, so the date rows also
 * check that it and INTERPRETTIMESTAMP agree. The clock and offset tests first install a
 * FakeSystem and set its fields, then compare what the procedures return or hand to it.
 */
#include "fake_system.h"

#include "platform/common/calendar.h"
#include "platform/procedures.h"

#include <gtest/gtest.h>

namespace {

using platform::julianFromCivil;

struct Breakdown {
    int64_t timestamp;
    // Days change at midnight, not at noon: 1970-01-01 00:00:00 is already day 2440588, and the
    // last microsecond of 2000-02-29 still belongs to 2451604.
    int32_t dayNumber;
    int16_t fields[8];  // year, month, day, hour, minute, second, ms, us
};

TEST(InterpretTimestampTest, BreaksJulianTimestampsIntoDateAndTime) {
    const Breakdown cases[] = {
        {julianFromCivil(1970, 1, 1, 0, 0, 0), 2440588, {1970, 1, 1, 0, 0, 0, 0, 0}},
        {julianFromCivil(2001, 8, 14, 16, 42, 7, 123'456), 2452136,
         {2001, 8, 14, 16, 42, 7, 123, 456}},
        {julianFromCivil(2000, 2, 29, 23, 59, 59, 999'999), 2451604,
         {2000, 2, 29, 23, 59, 59, 999, 999}},
        {julianFromCivil(2001, 1, 3, 8, 15, 42), 2451913, {2001, 1, 3, 8, 15, 42, 0, 0}},
        {julianFromCivil(1900, 3, 1, 0, 0, 0, 1), 2415080, {1900, 3, 1, 0, 0, 0, 0, 1}},
        // Timestamp 0 begins Julian day 0: 24 November of the year -4713 in
        // the Gregorian calendar carried back.
        {0, 0, {-4713, 11, 24, 0, 0, 0, 0, 0}},
    };
    for (const Breakdown &c : cases) {
        int16_t fields[8] = {};
        EXPECT_EQ(INTERPRETTIMESTAMP(c.timestamp, fields), c.dayNumber) << c.timestamp;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(fields[i], c.fields[i]) << c.timestamp << " field " << i;
    }
}

TEST(InterpretTimestampTest, RefusesTimestampsThatAreNoDate) {
    // -1 lies just before the first valid timestamp, 0. INT64_MAX is over 106 million days, some
    // 292,000 years, and such a year does not fit a 16-bit field.
    for (int64_t timestamp : {int64_t{-1}, INT64_MIN, INT64_MAX}) {
        // Filled with ones so that the zeros expected below prove the refused call cleared all
        // eight fields.
        int16_t fields[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(INTERPRETTIMESTAMP(timestamp, fields), -1) << timestamp;
        for (int16_t field : fields) EXPECT_EQ(field, 0);
    }
}

struct Interval {
    int64_t microseconds;
    int32_t days;
    int16_t parts[5];  // hours, minutes, seconds, ms, us
};

TEST(InterpretIntervalTest, BreaksMicrosecondsIntoDaysAndParts) {
    // The row DAY + 3'661'001'001 is one day and 3661 seconds, 1 millisecond and 1 microsecond,
    // and 3661 is 3600 + 60 + 1: each part comes out as 1.
    constexpr int64_t DAY = 86'400'000'000;
    const Interval cases[] = {
        {0, 0, {0, 0, 0, 0, 0}},
        {1, 0, {0, 0, 0, 0, 1}},
        {51'203'117, 0, {0, 0, 51, 203, 117}},
        {DAY + 3'661'001'001, 1, {1, 1, 1, 1, 1}},
        {DAY - 1, 0, {23, 59, 59, 999, 999}},
        {100 * DAY + 7, 100, {0, 0, 0, 0, 7}},
        {INT64_MAX, 106'751'991, {4, 0, 54, 775, 807}},
    };
    for (const Interval &c : cases) {
        // No part of these intervals can be -9, so one left unwritten is noticed.
        int16_t parts[5] = {-9, -9, -9, -9, -9};
        EXPECT_EQ(INTERPRETINTERVAL(c.microseconds, &parts[0], &parts[1], &parts[2], &parts[3],
                                    &parts[4]),
                  c.days)
            << c.microseconds;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(parts[i], c.parts[i]) << c.microseconds << " part " << i;
    }
    // Each part may be left out with a null pointer; the days are still returned.
    EXPECT_EQ(INTERPRETINTERVAL(2 * DAY, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
}

TEST(ClockTest, TimeAndDelayComeFromTheBackend) {
    FakeSystem &fake = installFakeSystem();
    fake.clock = julianFromCivil(2001, 8, 14, 12, 0, 0);
    EXPECT_EQ(JULIANTIMESTAMP(), fake.clock);

    // The count is multiplied by 10'000 on its way to the backend: 500 becomes 5'000'000.
    DELAY(500);
    EXPECT_EQ(fake.lastDelay, 5'000'000);
    DELAY(0);
    EXPECT_EQ(fake.lastDelay, 0);
    DELAY(-5);
    EXPECT_EQ(fake.lastDelay, 0) << "time never runs backwards";
    // The product, 21'474'836'470'000, does not fit 32 bits, so the multiplication has to be done
    // in 64.
    DELAY(INT32_MAX);
    EXPECT_EQ(fake.lastDelay, int64_t{INT32_MAX} * 10'000);
}

TEST(ConvertTimestampTest, ConvertsBothWaysAcrossAChangeOfTheOffset) {
    constexpr int64_t HOUR = 3'600'000'000;
    FakeSystem &fake = installFakeSystem();
    // Local time is GMT+1 until 01:00 GMT, GMT+2 from then on.
    const int64_t change = julianFromCivil(2001, 3, 25, 1, 0, 0);
    fake.offsetBefore = HOUR;
    fake.offsetAfter = 2 * HOUR;
    fake.offsetChangesAt = change;

    // Local time jumps from change + HOUR - 1 straight to change + 2 * HOUR. No local time occurs
    // twice, so each one converts back to a single GMT.
    for (int64_t gmt : {change - 2 * HOUR, change - 1, change, change + 1, change + 5 * HOUR}) {
        const int64_t local = CONVERTTIMESTAMP(gmt);
        EXPECT_EQ(local, gmt + fake.localOffset(gmt));
        int16_t error = -7;
        EXPECT_EQ(CONVERTTIMESTAMP(local, LCT_TO_GMT, {}, &error), gmt) << gmt - change;
        EXPECT_EQ(error, 0);
    }

    int16_t error = 0;
    // The timestamp comes back unconverted, so only the error tells the caller that nothing was
    // done.
    EXPECT_EQ(CONVERTTIMESTAMP(change, 1, {}, &error), change);
    EXPECT_NE(error, 0) << "a direction that is not provided says so";
}

}  // namespace
