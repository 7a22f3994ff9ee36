#pragma once

// Helpers shared by the schema tests: hex byte strings, a table runner that checks a
// message's exact wire bytes in both directions, and one that checks which bytes the full
// parse accepts.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace SchemaTest {

// "08 AC 02" -> the three bytes; blanks are ignored.
inline std::string bytes(std::string_view hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument("not a hex digit in byte string");
        int value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<char>(high << 4 | value));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits in byte string");
    return out;
}

inline std::string hex(const std::string& data) {
    std::string out;
    char buffer[4];
    for (unsigned char c : data) {
        std::snprintf(buffer, sizeof buffer, out.empty() ? "%02X" : " %02X", c);
        out += buffer;
    }
    return out;
}

using MessagePtr = std::unique_ptr<google::protobuf::Message>;

struct GoldenCase {
    const char* name;
    std::function<MessagePtr()> build;
    const char* wire;
};

// The built message serialises to exactly the given bytes, and those bytes parse (with the
// required-field check) back into an equal message that serialises to the same bytes.
inline void checkGolden(const GoldenCase& c) {
    SCOPED_TRACE(c.name);
    MessagePtr built = c.build();
    ASSERT_TRUE(built->IsInitialized()) << built->InitializationErrorString();
    std::string expected = bytes(c.wire);
    EXPECT_EQ(hex(built->SerializeAsString()), hex(expected));

    MessagePtr parsed(built->New());
    ASSERT_TRUE(parsed->ParseFromString(expected));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*built, *parsed))
        << parsed->ShortDebugString();
    EXPECT_EQ(hex(parsed->SerializeAsString()), hex(expected));
}

// Bytes as a peer may send them, and whether the full parse (with the required-field check)
// accepts them into the message that make() returns.
struct ParseCase {
    const char* name;
    std::function<MessagePtr()> make;
    std::string wire;
    bool parses;
};

inline void checkParse(const ParseCase& c) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.make()->ParseFromString(bytes(c.wire)), c.parses);
}

template <typename M, typename F> MessagePtr make(F fill) {
    auto message = std::make_unique<M>();
    fill(*message);
    return message;
}

// Declared field numbers in declaration order.
inline std::vector<int> fieldNumbers(const google::protobuf::Descriptor* descriptor) {
    std::vector<int> numbers;
    for (int i = 0; i < descriptor->field_count(); ++i)
        numbers.push_back(descriptor->field(i)->number());
    return numbers;
}

} // namespace SchemaTest
