#pragma once

#include <google/protobuf/compiler/code_generator.h>

#include <string>

// Writes, for every schema file, "<File>.zelk.h" and "<File>.zelk.cpp" beside protobuf's own
// output: a reference-counted wrapper C<Message> for every message that sets the option
// rpc_generate_refcounted, and for every service the class C<Service> (client calls and the
// dispatch of requests and responses) with its implementation interface C<Service>Impl.
//
// Parameter (comma separated, as protoc joins repeated --zelk_opt values):
//   skip_client_call=<Service>.<rpc>   leave out the client call of that rpc; its dispatch
//                                      stays. Entries naming services of other files are
//                                      ignored, so one list can serve a whole schema folder.
class CZelkGenerator : public google::protobuf::compiler::CodeGenerator {
public:
    bool Generate(const google::protobuf::FileDescriptor* file, const std::string& parameter,
                  google::protobuf::compiler::GeneratorContext* context, std::string* error) const override;
};
