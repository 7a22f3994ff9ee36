/*
 * Tests the QX_Common exception family: message format, class names, cause chains, the chain
 * length cap, setMessage, copying with pin boards, and formatOSStatus. Exceptions are reference
 * counted, so heap-built ones sit in an ExceptionHolder that calls refRelease rather than delete.
 * A parameterised suite builds each kind through maker and checks message, toString, getName and
 * chain together; the other tests check single behaviours on stack objects.
 */
#include "QXThreads/CException.h"
#include "QXThreads/CArgumentException.h"
#include "QXThreads/CBufferOverflowException.h"
#include "QXThreads/CCodedException.h"
#include "QXThreads/CIllegalStateException.h"
#include "QXThreads/CNotSupportedException.h"
#include "QXThreads/COSStatusException.h"
#include "tests/QXThreads/ExceptionTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using QX_Common::CException;

namespace {

using TestSupport::messagesOf;

// Exceptions are counted objects: their creator's reference is dropped with a release.
struct Releaser {
    // Deleter for unique_ptr, so that dropping the holder gives back the creator's reference
    // instead of deleting directly.
    void operator()(CException* exception) const { exception->refRelease(); }
};
using ExceptionHolder = std::unique_ptr<CException, Releaser>;

// name becomes the generated test name's suffix. make builds a fresh exception for each run, and
// message and className are the expected getMessage and getName.
struct ConstructionCase {
    const char* name;
    std::function<ExceptionHolder()> make;
    std::string message;
    std::string className;
};

class CExceptionConstructionTest : public testing::TestWithParam<ConstructionCase> {};

TEST_P(CExceptionConstructionTest, MessageBeginsWithTheBaseNameWhateverTheClass) {
    ExceptionHolder exception = GetParam().make();
    EXPECT_EQ(exception->getMessage(), GetParam().message);
    EXPECT_EQ(exception->toString(), GetParam().message);
    EXPECT_EQ(exception->getName(), GetParam().className);
    EXPECT_EQ(messagesOf(*exception), std::vector<std::string>{GetParam().message});
}

// The constructor arguments are captured by value in the returned factory, so each call of make
// builds a new T with the same arguments.
template <typename T, typename... Args> std::function<ExceptionHolder()> maker(Args... args) {
    return [=] { return ExceptionHolder(new T(args...)); };
}

// The cases fix the rules. An empty description becomes "No description"; argument-style
// exceptions put the argument first, as in "Exception: 7: Invalid task ID"; OSStatus appends ":
// -50". Argument, NotSupported and IllegalState report the base name "Exception", while the others
// report their own names.
INSTANTIATE_TEST_SUITE_P(
    Family, CExceptionConstructionTest,
    testing::Values(
        ConstructionCase{"Default", maker<CException>(), "Exception: No description", "Exception"},
        ConstructionCase{"EmptyDescription", maker<CException>(std::string()), "Exception: No description",
                         "Exception"},
        ConstructionCase{"Description", maker<CException>(std::string("Queue terminated")),
                         "Exception: Queue terminated", "Exception"},
        ConstructionCase{
            "Argument",
            maker<QX_Common::CArgumentException>(std::string("Invalid task ID"), std::string("7")),
            "Exception: 7: Invalid task ID", "Exception"},
        ConstructionCase{
            "NotSupported",
            maker<QX_Common::CNotSupportedException>(std::string("Unknown key type"), std::string("3")),
            "Exception: 3: Unknown key type", "Exception"},
        ConstructionCase{"IllegalState",
                         maker<QX_Common::CIllegalStateException>(std::string("Cannot assign owned pointer")),
                         "Exception: Cannot assign owned pointer", "Exception"},
        ConstructionCase{"BufferOverflow", maker<CBufferOverflowException>(std::string("Read past end")),
                         "Exception: Read past end", "BufferOverflow Exception"},
        ConstructionCase{"BufferOverflowEmpty", maker<CBufferOverflowException>(std::string()),
                         "Exception: No description", "BufferOverflow Exception"},
        ConstructionCase{"OSStatus", maker<COSStatusException>(std::string("Unable to add key"), -50),
                         "Exception: Unable to add key: -50", "OSStatusException"},
        ConstructionCase{"Coded", maker<QX_Common::CCodedException>(std::string("Not allowed"), 16),
                         "Exception: Not allowed", "Coded Exception"}),
    [](const testing::TestParamInfo<ConstructionCase>& info) { return std::string(info.param.name); });

TEST(CExceptionTest, SubclassesKeepTheirValues) {
    QX_Common::CArgumentException argument("Invalid task ID", "7");
    EXPECT_EQ(argument.getArgument(), "7");
    QX_Common::CNotSupportedException notSupported("Unknown key type", "3");
    EXPECT_EQ(notSupported.getArgument(), "3");
    QX_Common::CCodedException coded("Not allowed", 16);
    EXPECT_EQ(coded.getCode(), 16);
    COSStatusException status("Unable to add key", -25299);
    EXPECT_EQ(status.getStatus(), -25299);
}

// messagesOf gives the exception's own message, then each cause's messages out to the root, while
// getMessage returns only the first.
TEST(CExceptionTest, CauseMessagesFollowTheOwnMessage) {
    CException root("read: Connection reset by peer");
    CException middle("Could not read data", root);
    CException outer("Request failed", middle);

    EXPECT_EQ(messagesOf(middle), (std::vector<std::string>{"Exception: Could not read data",
                                                            "Exception: read: Connection reset by peer"}));
    EXPECT_EQ(messagesOf(outer),
              (std::vector<std::string>{"Exception: Request failed", "Exception: Could not read data",
                                        "Exception: read: Connection reset by peer"}));
    EXPECT_EQ(outer.getMessage(), "Exception: Request failed");
}

// Wrapping level 0 twenty-four times gives 25 messages, all kept. Wrapping once more would make
// 26, and the chain drops the oldest message to stay at 25.
TEST(CExceptionTest, ChainKeepsAtMostTwentyFiveMessages) {
    CException chain("level 0");
    for (int level = 1; level < 25; ++level) {
        chain = CException("level " + std::to_string(level), chain);
    }
    std::vector<std::string> full = messagesOf(chain);
    ASSERT_EQ(full.size(), 25u);
    EXPECT_EQ(full.front(), "Exception: level 24");
    EXPECT_EQ(full.back(), "Exception: level 0");

    CException longer("level 25", chain);
    std::vector<std::string> cut = messagesOf(longer);
    ASSERT_EQ(cut.size(), 25u);
    EXPECT_EQ(cut.front(), "Exception: level 25");
    EXPECT_EQ(cut.back(), "Exception: level 1"); // the cause's last message is dropped
}

// setMessage stores the new text as given, without the "Exception: " prefix, and leaves the cause
// messages untouched.
TEST(CExceptionTest, SetMessageReplacesOnlyTheFirstMessage) {
    CException cause("cause");
    CException exception("first", cause);
    exception.setMessage("The operation couldn't be completed");
    EXPECT_EQ(messagesOf(exception),
              (std::vector<std::string>{"The operation couldn't be completed", "Exception: cause"}));
}

// The test pins rootCause on the original and then drops its own reference; the original still
// returns the object afterwards. A copy gets the same messages, a reference count of 1 and its own
// pin board without the pinned object. The original board's toString starts with its element
// count.
TEST(CExceptionTest, CopyCarriesTheMessagesButNotThePinnedObjects) {
    CException cause("cause");
    CException original("Request failed", cause);
    CRefCountedObject* rootCause = new CException("root");
    original.getPinBoard()->pinObject("ROOT_CAUSE", rootCause);
    rootCause->refRelease();

    CException copy(original);
    EXPECT_EQ(messagesOf(copy), messagesOf(original));
    EXPECT_EQ(copy.getRefCount(), 1);
    EXPECT_EQ(copy.getPinBoard()->getObject("ROOT_CAUSE"), nullptr);
    EXPECT_NE(copy.getPinBoard(), original.getPinBoard());
    EXPECT_EQ(original.getPinBoard()->getObject("ROOT_CAUSE"), rootCause);
    EXPECT_EQ(original.getPinBoard()->toString().substr(0, 20), "PinBoard 1elements:\n");
}

// Thrown by value and caught as the base, each exception still reports its own getName:
// "Exception" for the argument kind and "BufferOverflow Exception" for the overflow.
TEST(CExceptionTest, ThrownSubclassIsCaughtThroughTheBase) {
    try {
        throw QX_Common::CArgumentException("Connection does not exist", "Connection(id=4)");
    } catch (const CException& caught) {
        EXPECT_EQ(caught.getMessage(), "Exception: Connection(id=4): Connection does not exist");
        EXPECT_EQ(caught.getName(), "Exception");
    }
    try {
        throw CBufferOverflowException("Read past end");
    } catch (const CException& caught) {
        EXPECT_EQ(caught.getName(), "BufferOverflow Exception");
    }
}

// status is the value passed to formatOSStatus; form is the text expected after ": ".
struct StatusCase {
    std::int32_t status;
    std::string form;
};

class FormatOSStatusTest : public testing::TestWithParam<StatusCase> {};

// formatOSStatus appends ": " and a form chosen from the value. Four printable bytes print as four
// quoted characters, and a single non-printable byte falls back to hex. Values from -199999 to
// 199999 print in decimal; 200000 and -200000 print in hex, the negative one as its 32-bit
// pattern.
TEST_P(FormatOSStatusTest, ShowsTheStatusInItsDisplayForm) {
    EXPECT_EQ(formatOSStatus("Unable to add key", GetParam().status),
              "Unable to add key: " + GetParam().form);
}

INSTANTIATE_TEST_SUITE_P(Statuses, FormatOSStatusTest,
                         testing::Values(StatusCase{0x666d7421, "'fmt!'"},     // f m t !
                                         StatusCase{0x20202020, "'    '"},     // lowest printable byte
                                         StatusCase{0x7e7e7e7e, "'~~~~'"},     // highest printable byte
                                         StatusCase{0x666d747f, "0x666d747f"}, // DEL is not printable
                                         StatusCase{-50, "-50"}, StatusCase{199999, "199999"},
                                         StatusCase{-199999, "-199999"}, StatusCase{200000, "0x30d40"},
                                         StatusCase{-200000, "0xfffcf2c0"}, StatusCase{0, "0"}));

} // namespace
