// Wire form and descriptors of the RPC envelope messages, checked on protoc's own classes.

#include "tests/Rpc/SchemaTestSupport.h"

#include "RpcMessage.pb.h"
#include "RpcOptions.pb.h"
#include "RpcRemoteExceptionPinBoard.pb.h"
#include "RpcRequestMessage.pb.h"
#include "RpcResponseMessage.pb.h"
#include "RpcVoid.pb.h"

using namespace SchemaTest;
using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

namespace {

// Checks the protoc-generated RPC schema classes directly, without the envelope wrappers.
// GoldenBytes builds messages in small lambdas and has checkGolden compare their serialization
// with spaced hex; this helper fills a request envelope's type 1, service, id, method and argument
// in one call. Further tests show that a missing required field fails ParseFromString but not
// ParsePartialFromString, and that an empty bytes field is written when set but not when unset.
// They also show that unknown fields and unlinked pin-board extensions survive a round trip. The
// last tests check the descriptors: the extension range, the refcounted option, the two options
// that share one number, and the file-level names and options.
void fillRequest(RpcMessage& m, const std::string& service, uint32_t id, uint32_t method,
                 const std::string& arg) {
    m.set_message_type(1);
    m.set_service_signature(service);
    m.set_request_id(id);
    m.mutable_request()->set_method_signature(method);
    m.mutable_request()->set_request_message(arg);
}

TEST(RpcSchema, GoldenBytes) {
    // Each case pairs a name, a factory for the built message and its expected wire form, all
    // three handed to checkGolden.
    const GoldenCase cases[] = {
        {"void is empty", [] { return make<RpcVoid>([](auto&) {}); }, ""},
        {"pin board without causes is empty", [] { return make<RpcRemoteExceptionPinBoard>([](auto&) {}); },
         ""},
        {"request part with empty argument",
         [] {
             return make<RpcRequestMessage>([](auto& m) {
                 m.set_method_signature(0);
                 m.set_request_message("");
             });
         },
         "08 00 42 00"},
        {"broadcast keep-alive (rpc 0, empty argument): the argument is still written",
         [] { return make<RpcMessage>([](auto& m) { fillRequest(m, "BroadcastClientService", 1, 0, ""); }); },
         "08 01 12 16 42 72 6F 61 64 63 61 73 74 43 6C 69 65 6E 74 53 65 72 76 69 63 65 18 01"
         " 42 04 08 00 42 00"},
        {"control keep-alive (rpc 3)",
         [] { return make<RpcMessage>([](auto& m) { fillRequest(m, "GandryClientService", 2, 3, ""); }); },
         "08 01 12 13 47 61 6E 64 72 79 43 6C 69 65 6E 74 53 65 72 76 69 63 65 18 02"
         " 42 04 08 03 42 00"},
        {"request envelope for rpc 0 with argument 08 AC 02",
         [] { return make<RpcMessage>([](auto& m) { fillRequest(m, "S", 300, 0, bytes("08 AC 02")); }); },
         "08 01 12 01 53 18 AC 02 42 07 08 00 42 03 08 AC 02"},
        {"success with a set, empty response message",
         [] {
             return make<RpcResponseMessage>([](auto& m) {
                 m.set_method_signature(3);
                 m.set_response_code(0);
                 m.set_response_message("");
             });
         },
         "08 03 10 00 82 01 00"},
        {"remote exception 4 with an empty pin board",
         [] {
             return make<RpcResponseMessage>([](auto& m) {
                 m.set_method_signature(0);
                 m.set_response_code(2);
                 m.set_remote_exception(4);
                 m.mutable_exception_pin_board();
             });
         },
         "08 00 10 02 18 04 22 00"},
        {"response envelope, fields in number order whatever the set order",
         [] {
             return make<RpcMessage>([](auto& m) {
                 // The response part's fields are set in reverse and before the envelope's own
                 // fields, yet the expected bytes are sorted by field number, as generated
                 // serialization writes them.
                 m.mutable_response()->set_response_message(bytes("10 00"));
                 m.mutable_response()->set_response_code(0);
                 m.mutable_response()->set_method_signature(0);
                 m.set_request_id(2);
                 m.set_service_signature("S");
                 m.set_message_type(2);
             });
         },
         "08 02 12 01 53 18 02 4A 09 08 00 10 00 82 01 02 10 00"},
        {"the option in a serialised descriptor",
         [] {
             // Field 60000 with the varint wire type gives the tag 60000 * 8 = 480000, written as
             // the varint 80 A6 1D, followed by 01 for true.
             return make<google::protobuf::MessageOptions>(
                 [](auto& m) { m.SetExtension(rpc_generate_refcounted, true); });
         },
         "80 A6 1D 01"},
    };
    for (const auto& c : cases)
        checkGolden(c);
}

TEST(RpcSchema, RequiredFieldsFailTheFullParseOnly) {
    struct Case {
        const char* name;
        std::function<MessagePtr()> make;
        const char* wire;
    };
    // Each row lacks exactly one required field, at the top level or inside a nested part, and is
    // otherwise well formed.
    const Case cases[] = {
        {"envelope without request id", [] { return std::make_unique<RpcMessage>(); }, "08 01 12 01 53"},
        {"envelope without service", [] { return std::make_unique<RpcMessage>(); }, "08 01 18 01"},
        {"envelope whose request part lacks its bytes", [] { return std::make_unique<RpcMessage>(); },
         "08 01 12 01 53 18 01 42 02 08 00"},
        {"response part without response code", [] { return std::make_unique<RpcResponseMessage>(); },
         "08 00 82 01 00"},
        {"request part without method", [] { return std::make_unique<RpcRequestMessage>(); }, "42 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = c.make();
        // The full parse fails, the partial parse of the same bytes succeeds and IsInitialized
        // stays false, so only the initialization check notices the gap.
        EXPECT_FALSE(message->ParseFromString(bytes(c.wire)));
        EXPECT_TRUE(message->ParsePartialFromString(bytes(c.wire)));
        EXPECT_FALSE(message->IsInitialized());
    }

    // The envelope is decoded without the check: the missing field reads as its default.
    RpcMessage envelope;
    // has_request_id stays false while the getter returns the default 0, so the absence can still
    // be told apart after a partial parse.
    ASSERT_TRUE(envelope.ParsePartialFromString(bytes("08 01 12 01 53")));
    EXPECT_FALSE(envelope.has_request_id());
    EXPECT_EQ(envelope.request_id(), 0u);
    EXPECT_EQ(envelope.service_signature(), "S");
}

TEST(RpcSchema, SetAndUnsetEmptyBytesDifferOnlyOnTheWire) {
    RpcResponseMessage unset;
    unset.set_method_signature(1);
    unset.set_response_code(1);
    RpcResponseMessage set = unset;
    // Setting response_message to "" adds the field with length 0, which is the trailing 82 01 00
    // in the second expected form.
    set.set_response_message("");

    EXPECT_EQ(hex(unset.SerializeAsString()), "08 01 10 01");
    EXPECT_EQ(hex(set.SerializeAsString()), "08 01 10 01 82 01 00");
    // Both forms read back as an empty string; only has_response_message keeps the difference
    // after a strict round trip.
    for (const auto* m : {&unset, &set}) {
        RpcResponseMessage back;
        ASSERT_TRUE(back.ParseFromString(m->SerializeAsString()));
        EXPECT_EQ(back.response_message(), "");
        EXPECT_EQ(back.has_response_message(), m->has_response_message());
    }
}

TEST(RpcSchema, UnknownFieldsAndUnregisteredRootCausesSurvive) {
    // 2018 is a root cause of an extension this program does not link; 3000 is the last number
    // of the range; 1999 and 3001 lie outside it.
    const std::string board = bytes("92 7E 02 08 04  C0 BB 01 05  F8 7C 01  C8 BB 01 07");
    RpcRemoteExceptionPinBoard pinBoard;
    ASSERT_TRUE(pinBoard.ParseFromString(board));
    // Extension numbers that are not linked count as unknown just like numbers outside the range,
    // giving four entries.
    EXPECT_EQ(pinBoard.GetReflection()->GetUnknownFields(pinBoard).field_count(), 4);
    EXPECT_EQ(hex(pinBoard.SerializeAsString()), hex(board));

    // Inside an envelope, with an unassigned envelope number (4) as well.
    const std::string response =
        bytes("08 00 10 02 18 01 22") + static_cast<char>(board.size()) + board + bytes("20 09");
    RpcResponseMessage message;
    ASSERT_TRUE(message.ParseFromString(response));
    EXPECT_EQ(message.remote_exception(), 1u);
    EXPECT_EQ(message.exception_pin_board()
                  .GetReflection()
                  ->GetUnknownFields(message.exception_pin_board())
                  .field_count(),
              4);
    EXPECT_EQ(hex(message.SerializeAsString()), hex(response));

    RpcMessage envelope;
    // The envelope keeps its unknown fields 4 and 6 and writes them back in the same place.
    const std::string withUnknown = bytes("08 02 12 01 53 18 01 20 05 30 06");
    ASSERT_TRUE(envelope.ParseFromString(withUnknown));
    EXPECT_EQ(hex(envelope.SerializeAsString()), hex(withUnknown));
}

TEST(RpcSchema, ExtensionRangeOfThePinBoard) {
    const Descriptor* d = RpcRemoteExceptionPinBoard::descriptor();
    // Protobuf keeps a range's end exclusive, so start 2000 and end 3001 mean numbers 2000 to
    // 3000; the rows probe both edges and one number inside.
    ASSERT_EQ(d->extension_range_count(), 1);
    EXPECT_EQ(d->extension_range(0)->start, 2000);
    EXPECT_EQ(d->extension_range(0)->end, 3001);
    // The board declares no ordinary fields; everything it carries is an extension or an unknown
    // field.
    EXPECT_EQ(d->field_count(), 0);
    struct Case {
        int number;
        bool inside;
    };
    for (Case c :
         {Case{1999, false}, Case{2000, true}, Case{2018, true}, Case{3000, true}, Case{3001, false}})
        EXPECT_EQ(d->IsExtensionNumber(c.number), c.inside) << c.number;
}

TEST(RpcSchema, WrapperOptionOnTheRightMessages) {
    struct Case {
        const Descriptor* descriptor;
        bool refcounted;
    };
    const Case cases[] = {
        {RpcVoid::descriptor(), true},
        {RpcRemoteExceptionPinBoard::descriptor(), true},
        {RpcMessage::descriptor(), false},
        {RpcRequestMessage::descriptor(), false},
        {RpcResponseMessage::descriptor(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor->full_name());
        // HasExtension is checked along with the value, so an explicit false on the other messages
        // would fail too, not just a true.
        EXPECT_EQ(c.descriptor->options().GetExtension(rpc_generate_refcounted), c.refcounted);
        EXPECT_EQ(c.descriptor->options().HasExtension(rpc_generate_refcounted), c.refcounted);
    }
}

TEST(RpcSchema, CustomOptionsShareOneNumberOnDifferentOptionMessages) {
    struct Case {
        const char* name;
        const char* extends;
        FieldDescriptor::Type type;
    };
    const Case cases[] = {
        {"rpc_generate_refcounted", "google.protobuf.MessageOptions", FieldDescriptor::TYPE_BOOL},
        {"rpc_method_events", "google.protobuf.MethodOptions", FieldDescriptor::TYPE_STRING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldDescriptor* ext =
            google::protobuf::DescriptorPool::generated_pool()->FindExtensionByName(c.name);
        ASSERT_NE(ext, nullptr);
        // Both options use 60000, which is allowed because they extend different option messages.
        EXPECT_EQ(ext->number(), 60000);
        EXPECT_EQ(ext->containing_type()->full_name(), c.extends);
        EXPECT_EQ(ext->type(), c.type);
        EXPECT_EQ(ext->label(), FieldDescriptor::LABEL_OPTIONAL);
        EXPECT_FALSE(ext->has_default_value());
        EXPECT_EQ(ext->file()->name(), "RpcOptions.proto");
    }
}

TEST(RpcSchema, FilesHaveNoPackageAndKeepTheirOptions) {
    struct Case {
        const Descriptor* message;
        const char* file;
        const char* javaPackage;
        const char* outerClass;
    };
    const Case cases[] = {
        {RpcMessage::descriptor(), "RpcMessage.proto", "", ""},
        {RpcRequestMessage::descriptor(), "RpcRequestMessage.proto", "", ""},
        {RpcResponseMessage::descriptor(), "RpcResponseMessage.proto", "", ""},
        {RpcRemoteExceptionPinBoard::descriptor(), "RpcRemoteExceptionPinBoard.proto", "com.orvane.rpc",
         "RpcRemoteExceptionPinBoardProto"},
        {RpcVoid::descriptor(), "RpcVoid.proto", "com.orvane.rpc", "RpcVoidProto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto* file = c.message->file();
        EXPECT_EQ(file->name(), c.file);
        // Without a package, full_name equals the short name; only the pin-board and void files
        // set Java options, and the rest leave them empty.
        EXPECT_EQ(file->package(), "");
        EXPECT_EQ(c.message->full_name(), c.message->name());
        EXPECT_EQ(file->options().java_package(), c.javaPackage);
        EXPECT_EQ(file->options().java_outer_classname(), c.outerClass);
    }
    // The first import of RpcVoid.proto also sets the same Java package as RpcVoid's file.
    EXPECT_EQ(RpcVoid::descriptor()->file()->dependency(0)->options().java_package(), "com.orvane.rpc");
}

} // namespace
