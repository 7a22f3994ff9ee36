#include "Classes/Services/StringTable.h"

#include "Classes/Services/SafeFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTableTest, KeysGiveTheirTextsAndAMissingKeyShowsTheKey) {
    EXPECT_EQ(StringTable::text("StringTableTest", "ALERT_TITLE"), "Could not connect");
    EXPECT_EQ(StringTable::text("StringTableTest", "ALERT_MISSING"), "ALERT_MISSING");
    EXPECT_EQ(StringTable::text("StringTableTest", "NOT_A_TEXT"), "NOT_A_TEXT");
    EXPECT_EQ(StringTable::text("NoSuchTable", "ALERT_TITLE"), "ALERT_TITLE");
}

TEST(SafeFormatTest, DirectivesTakeTheirValuesAndValuesAreNeverFormats) {
    const struct {
        const char* format;
        QVariantList values;
        QString expected;
    } cases[] = {
        {"Frequency %d is locked by %@.", {12, "bob"}, "Frequency 12 is locked by bob."},
        {"%03d", {7}, "007"},
        {"%03d|%03d", {-7, 12345}, "-07|12345"},
        {"%5d|", {42}, "   42|"},
        {"100%% sure", {}, "100% sure"},
        {"%@ and %@", {"%@", "%d %n %s"}, "%@ and %d %n %s"},
        {"%@ and %@", {"one"}, "one and "},
        {"%d-%d", {}, "-"},
        {"%@", {"a", "b", "c"}, "a"},
        {"50% off %s %x", {"unused"}, "50% off %s %x"},
        {"ends with %", {}, "ends with %"},
        {"%d", {QVariant(qlonglong(4000000000LL))}, "4000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatText(c.format, c.values), c.expected) << c.format;
    }
    EXPECT_EQ(formatText(StringTable::text("StringTableTest", "ALERT_BODY"), {100, "%@ %d"}),
              "Frequency 100 is locked by %@ %d.");
}

} // namespace
