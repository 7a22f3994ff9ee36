#pragma once

// Table checks shared by the schema tests of the protocol extensions: how received bytes
// decode (required fields, unknown enum numbers, unregistered extensions), and what the
// descriptors say about files, services and enumerations. Builds on the byte helpers of the
// RPC schema tests.

#include "tests/Rpc/SchemaTestSupport.h"

#include "RpcOptions.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SchemaTest {

// Bytes as a peer may send them and what the parse makes of them. The partial parse always
// succeeds; the full parse (the RPC layer's) succeeds exactly when the result is initialised.
// Nothing is lost: serialising the result again gives the same bytes, so `wire` lists known
// fields in number order and unknown ones last, as protobuf writes them.
struct DecodeCase {
    const char* name;
    const google::protobuf::Message& prototype;
    const char* wire;
    bool initialized;
    std::function<void(const google::protobuf::Message&)> check = nullptr;
};

inline void checkDecode(const DecodeCase& c) {
    SCOPED_TRACE(c.name);
    const std::string input = bytes(c.wire);
    MessagePtr partial(c.prototype.New());
    ASSERT_TRUE(partial->ParsePartialFromString(input));
    EXPECT_EQ(partial->IsInitialized(), c.initialized) << partial->InitializationErrorString();
    MessagePtr full(c.prototype.New());
    EXPECT_EQ(full->ParseFromString(input), c.initialized);
    EXPECT_EQ(hex(partial->SerializePartialAsString()), hex(input));
    if (c.check)
        c.check(*partial);
}

template <typename M> const M& as(const google::protobuf::Message& message) {
    return dynamic_cast<const M&>(message);
}

// The value of a varint that the parse kept among the unknown fields under `number`.
inline std::optional<uint64_t> unknownVarint(const google::protobuf::Message& message, int number) {
    const auto& unknown = message.GetReflection()->GetUnknownFields(message);
    for (int i = 0; i < unknown.field_count(); ++i) {
        const auto& field = unknown.field(i);
        if (field.number() == number && field.type() == google::protobuf::UnknownField::TYPE_VARINT)
            return field.varint();
    }
    return std::nullopt;
}

inline int unknownCount(const google::protobuf::Message& message) {
    return message.GetReflection()->GetUnknownFields(message).field_count();
}

// One rpc in service order: its name and its request and response message names.
struct RpcRow {
    const char* name;
    const char* request;
    const char* response;
};

// The method index on the wire is the rpc's position, so order, names and types are checked
// against the whole list.
inline void checkService(const char* service, const std::vector<RpcRow>& rpcs) {
    SCOPED_TRACE(service);
    const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(service);
    ASSERT_NE(descriptor, nullptr);
    ASSERT_EQ(descriptor->method_count(), static_cast<int>(rpcs.size()));
    for (int i = 0; i < descriptor->method_count(); ++i) {
        const auto* method = descriptor->method(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(method->name(), rpcs[i].name);
        EXPECT_EQ(method->input_type()->full_name(), rpcs[i].request);
        EXPECT_EQ(method->output_type()->full_name(), rpcs[i].response);
        EXPECT_FALSE(method->client_streaming() || method->server_streaming());
    }
}

struct EnumRow {
    const char* name;
    int number;
};

// The values in declaration order; the first one is what an absent field reads as. No number
// outside the list is valid.
inline void checkEnum(const char* fullName, const std::vector<EnumRow>& values) {
    SCOPED_TRACE(fullName);
    const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindEnumTypeByName(fullName);
    ASSERT_NE(descriptor, nullptr);
    ASSERT_EQ(descriptor->value_count(), static_cast<int>(values.size()));
    for (int i = 0; i < descriptor->value_count(); ++i) {
        EXPECT_EQ(descriptor->value(i)->name(), values[i].name);
        EXPECT_EQ(descriptor->value(i)->number(), values[i].number);
    }
    int valid = 0;
    for (int n = -1; n <= 64; ++n)
        valid += descriptor->FindValueByNumber(n) != nullptr;
    EXPECT_EQ(valid, static_cast<int>(values.size()));
}

// Which of the generic-services options a file sets (always to false).
enum class GenericServices { Unset, Cc, CcAndJava };

struct FileRow {
    const char* file;
    const char* javaPackage;
    const char* outerClass;
    std::vector<std::string> imports;
    GenericServices generic = GenericServices::Unset;
};

// No package, the options that other languages' generators read, and the imports in their
// order (which is also the order in which registrations run).
inline void checkFile(const FileRow& row) {
    SCOPED_TRACE(row.file);
    const auto* file = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(row.file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "");
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2);
    const auto& options = file->options();
    EXPECT_EQ(options.java_package(), row.javaPackage);
    EXPECT_EQ(options.java_outer_classname(), row.outerClass);
    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i)
        imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(imports, row.imports);
    const bool cc = row.generic != GenericServices::Unset;
    const bool java = row.generic == GenericServices::CcAndJava;
    EXPECT_EQ(options.has_cc_generic_services(), cc);
    EXPECT_EQ(options.has_java_generic_services(), java);
    EXPECT_FALSE(options.cc_generic_services());
    EXPECT_FALSE(options.java_generic_services());
    // Nothing else is set: two options, plus the generic-services ones of a service file.
    std::vector<const google::protobuf::FieldDescriptor*> set;
    options.GetReflection()->ListFields(options, &set);
    EXPECT_EQ(set.size(), 2u + cc + java);
}

// Whether a message carries the option that asks for a reference-counted wrapper.
inline bool refcounted(const char* messageName) {
    const auto* descriptor =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(messageName);
    EXPECT_NE(descriptor, nullptr) << messageName;
    return descriptor != nullptr && descriptor->options().GetExtension(rpc_generate_refcounted);
}

// One extension: its identifier, its number, the message it extends and the type it carries
// (a message or an enumeration). Always optional and single.
struct ExtensionRow {
    const char* name;
    int number;
    const char* extendee;
    const char* type;
};

inline void checkExtension(const ExtensionRow& row) {
    SCOPED_TRACE(row.name);
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    const auto* extension = pool->FindExtensionByName(row.name);
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(extension->number(), row.number);
    EXPECT_EQ(extension->containing_type()->full_name(), row.extendee);
    EXPECT_TRUE(extension->containing_type()->IsExtensionNumber(row.number));
    EXPECT_EQ(extension->label(), google::protobuf::FieldDescriptor::LABEL_OPTIONAL);
    EXPECT_EQ(extension->extension_scope(), nullptr);
    if (extension->message_type() != nullptr)
        EXPECT_EQ(extension->message_type()->full_name(), row.type);
    else if (extension->enum_type() != nullptr)
        EXPECT_EQ(extension->enum_type()->full_name(), row.type);
    else
        ADD_FAILURE() << "carries neither a message nor an enumeration";
    EXPECT_EQ(pool->FindExtensionByNumber(extension->containing_type(), row.number), extension);
}

} // namespace SchemaTest
