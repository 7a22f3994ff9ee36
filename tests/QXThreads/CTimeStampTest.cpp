#include "QXThreads/CTimeStamp.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdint>
#include <utility>

using QX_Unix::CTimeStamp;

namespace {

using Pair = std::pair<std::int64_t, std::int32_t>;

Pair fieldsOf(const CTimeStamp& stamp) {
    return {stamp.getSeconds(), stamp.getMicroSeconds()};
}

struct AdditionCase {
    Pair start;
    std::uint32_t milliseconds;
    Pair result;
};

class CTimeStampAdditionTest : public testing::TestWithParam<AdditionCase> {};

TEST_P(CTimeStampAdditionTest, AdvancesByMillisecondsWithOneCarry) {
    const CTimeStamp start(GetParam().start.first, GetParam().start.second);
    const CTimeStamp advanced = start + GetParam().milliseconds;
    EXPECT_EQ(fieldsOf(advanced), GetParam().result);
    EXPECT_EQ(fieldsOf(start), GetParam().start);
}

INSTANTIATE_TEST_SUITE_P(Cases, CTimeStampAdditionTest,
                         testing::Values(AdditionCase{{10, 999999}, 999, {11, 998999}},
                                         AdditionCase{{10, 999999}, 1000, {11, 999999}},
                                         AdditionCase{{10, 999999}, 0, {10, 999999}},
                                         AdditionCase{{10, 0}, 2500, {12, 500000}},
                                         AdditionCase{{10, 600000}, 2500, {13, 100000}},
                                         AdditionCase{{1700000000, 999000}, 5000, {1700000005, 999000}},
                                         AdditionCase{{0, 0}, 4294967295u, {4294967, 295000}},
                                         // Past January 2038, where 32-bit seconds would wrap.
                                         AdditionCase{{2147483647, 999999}, 1, {2147483648, 999}},
                                         AdditionCase{{2147483000, 0}, 4294967295u, {2151777967, 295000}}));

struct DifferenceCase {
    Pair later;
    Pair earlier;
    Pair result;
};

class CTimeStampDifferenceTest : public testing::TestWithParam<DifferenceCase> {};

TEST_P(CTimeStampDifferenceTest, DifferenceIsNeverNegative) {
    const CTimeStamp difference = CTimeStamp(GetParam().later.first, GetParam().later.second) -
                                  CTimeStamp(GetParam().earlier.first, GetParam().earlier.second);
    EXPECT_EQ(fieldsOf(difference), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Cases, CTimeStampDifferenceTest,
                         testing::Values(DifferenceCase{{10, 500000}, {9, 700000}, {0, 800000}},
                                         DifferenceCase{{10, 500000}, {10, 500000}, {0, 0}},
                                         DifferenceCase{{9, 700000}, {10, 500000}, {0, 0}},
                                         DifferenceCase{{1700000100, 1}, {1700000000, 2}, {99, 999999}},
                                         DifferenceCase{{2147483648, 0}, {2147483647, 999999}, {0, 1}},
                                         DifferenceCase{{4102444800, 0}, {1700000000, 0}, {2402444800, 0}}));

struct ComparisonCase {
    Pair left;
    Pair right;
    bool less;
    bool lessOrEqual;
};

class CTimeStampComparisonTest : public testing::TestWithParam<ComparisonCase> {};

TEST_P(CTimeStampComparisonTest, ComparesSecondsThenMicroseconds) {
    const CTimeStamp left(GetParam().left.first, GetParam().left.second);
    const CTimeStamp right(GetParam().right.first, GetParam().right.second);
    EXPECT_EQ(left < right, GetParam().less);
    EXPECT_EQ(left <= right, GetParam().lessOrEqual);
}

INSTANTIATE_TEST_SUITE_P(Cases, CTimeStampComparisonTest,
                         testing::Values(ComparisonCase{{5, 10}, {5, 11}, true, true},
                                         ComparisonCase{{5, 10}, {5, 10}, false, true},
                                         ComparisonCase{{5, 11}, {5, 10}, false, false},
                                         ComparisonCase{{6, 0}, {5, 999999}, false, false},
                                         ComparisonCase{{5, 999999}, {6, 0}, true, true},
                                         ComparisonCase{{2147483647, 0}, {2147483648, 0}, true, true}));

struct ConversionCase {
    Pair stamp;
    std::int64_t milliseconds;
    std::int64_t microseconds;
    const char* text;
};

class CTimeStampConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(CTimeStampConversionTest, ConvertsAndPrints) {
    const CTimeStamp stamp(GetParam().stamp.first, GetParam().stamp.second);
    EXPECT_EQ(stamp.getMilliseconds(), GetParam().milliseconds);
    EXPECT_EQ(stamp.getMicroseconds(), GetParam().microseconds);
    EXPECT_EQ(stamp.toString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CTimeStampConversionTest,
    testing::Values(ConversionCase{{1, 999999}, 1999, 1999999, "1.999999"},
                    ConversionCase{{0, 999}, 0, 999, "0.000999"},
                    ConversionCase{{1, 5}, 1000, 1000005, "1.000005"},
                    ConversionCase{{100, 50}, 100000, 100000050, "100.000050"},
                    ConversionCase{{100, 500000}, 100500, 100500000, "100.500000"},
                    ConversionCase{{1355385600, 5}, 1355385600000, 1355385600000005, "1355385600.000005"},
                    ConversionCase{{0, 0}, 0, 0, "0.000000"},
                    ConversionCase{{2147483648, 1}, 2147483648000, 2147483648000001, "2147483648.000001"},
                    ConversionCase{{4102444800, 123456}, 4102444800123, 4102444800123456, "4102444800.123456"}));

TEST(CTimeStampTest, TextsSortAsTheTimesTheyStandFor) {
    // 5 microseconds past a second must not read as half a second past it.
    EXPECT_LT(CTimeStamp(100, 5).toString(), CTimeStamp(100, 40).toString());
    EXPECT_LT(CTimeStamp(100, 40).toString(), CTimeStamp(100, 500000).toString());
}

TEST(CTimeStampTest, TimespecIsTheAbsoluteDeadlineForm) {
    struct timespec deadline {};
    CTimeStamp(7, 250).getTimespec(deadline);
    EXPECT_EQ(deadline.tv_sec, 7);
    EXPECT_EQ(deadline.tv_nsec, 250000);
    CTimeStamp(4102444800, 1).getTimespec(deadline);
    EXPECT_EQ(deadline.tv_sec, 4102444800);
    EXPECT_EQ(deadline.tv_nsec, 1000);
}

TEST(CTimeStampTest, NewStampReadsTheWallClock) {
    struct timeval before {};
    struct timeval after {};
    gettimeofday(&before, nullptr);
    CTimeStamp now;
    gettimeofday(&after, nullptr);
    const std::int64_t beforeUs = static_cast<std::int64_t>(before.tv_sec) * 1000000 + before.tv_usec;
    const std::int64_t afterUs = static_cast<std::int64_t>(after.tv_sec) * 1000000 + after.tv_usec;
    EXPECT_LE(beforeUs, now.getMicroseconds());
    EXPECT_LE(now.getMicroseconds(), afterUs);
    EXPECT_GT(now.getMilliseconds(), 1300000000000); // no 32-bit overflow
    EXPECT_GE(now.getMicroSeconds(), 0);
    EXPECT_LE(now.getMicroSeconds(), 999999);

    CTimeStamp reset(0, 0);
    reset.setNow();
    EXPECT_LE(now, reset);
}

TEST(CTimeStampTest, GivenMicrosecondsOutsideTheSecondAreCarried) {
    EXPECT_EQ(fieldsOf(CTimeStamp(5, 1500000)), (Pair{6, 500000}));
    EXPECT_EQ(fieldsOf(CTimeStamp(5, -1)), (Pair{4, 999999}));
}

} // namespace
