/*
 * Checks that CEnumeration, instantiated for ConnectionFailureCause and TConnectionIdType, maps
 * each value to its display name both through the static getName and through toString on a wrapped
 * value. Values with no entry print "undefined".
 */
#include "QXThreads/CEnumeration.h"

#include <gtest/gtest.h>

#include "QXThreads/ConnectionFailureCause.h"
#include "QXThreads/TConnectionIdType.h"

namespace {

using CCause = QX_Common::CEnumeration<ConnectionFailureCause, CENUM_ConnectionFailureCause>;
using CKind = QX_Common::CEnumeration<TConnectionIdType, CENUM_TConnectionIdType>;

TEST(CEnumerationTest, CausesPrintTheirNamesAndUnknownValuesPrintUndefined) {
    const struct {
        int value;
        const char* name;
    } cases[] = {{0, "Unknown"},          {1, "Preempted"},    {2, "Network Failure"}, {3, "Request"},
                 {4, "Response Timeout"}, {5, "Idle Timeout"}, {255, "Other"},         {6, "undefined"},
                 {-1, "undefined"},       {254, "undefined"}};
    // 6, 254 and -1 print "undefined" while 255 is named, so lookup goes by exact value, not by a
    // range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const ConnectionFailureCause cause = static_cast<ConnectionFailureCause>(c.value);
        EXPECT_EQ(CCause::getName(cause), c.name);
        // toString is called through a CParsableObject reference, which shows it works through the
        // base interface; the temporary lives as long as the reference.
        const QX_Common::CParsableObject& printed = CCause(cause);
        EXPECT_EQ(printed.toString(), c.name);
    }
}

TEST(CEnumerationTest, ConnectionKindsPrintTheirNamesAndUnknownValuesPrintUndefined) {
    const struct {
        int value;
        const char* name;
    } cases[] = {{0, "unset"}, {1, "udp"}, {2, "tcp"}, {3, "undefined"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const TConnectionIdType kind = static_cast<TConnectionIdType>(c.value);
        EXPECT_EQ(CKind::getName(kind), c.name);
        EXPECT_EQ(CKind(kind).toString(), c.name);
    }
}

} // namespace
