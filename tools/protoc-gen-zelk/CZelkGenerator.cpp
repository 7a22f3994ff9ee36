#include "tools/protoc-gen-zelk/CZelkGenerator.h"

#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/unknown_field_set.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;
using google::protobuf::UnknownField;
using google::protobuf::UnknownFieldSet;
using google::protobuf::compiler::GeneratorContext;
using google::protobuf::io::Printer;
using google::protobuf::io::ZeroCopyOutputStream;

namespace {

// Field number of the message option rpc_generate_refcounted (RpcOptions.proto). The plug-in
// does not link the option's own generated code, so the option arrives as an unknown field of
// MessageOptions.
constexpr int kGenerateRefcountedOption = 60000;

using Vars = std::map<std::string, std::string>;

bool generatesRefcounted(const Descriptor* message) {
    const google::protobuf::MessageOptions& options = message->options();
    const UnknownFieldSet& unknown = options.GetReflection()->GetUnknownFields(options);
    bool set = false;
    for (int i = 0; i < unknown.field_count(); ++i) {
        const UnknownField& field = unknown.field(i);
        // A repeated occurrence overrides the earlier one, as a parser would read it.
        if (field.number() == kGenerateRefcountedOption && field.type() == UnknownField::TYPE_VARINT)
            set = field.varint() != 0;
    }
    return set;
}

// "Outer.Inner" of package "a.b" becomes "Outer_Inner", as protobuf's C++ output names the class.
std::string localName(const Descriptor* message) {
    const std::string& package = message->file()->package();
    std::string name = message->full_name().substr(package.empty() ? 0 : package.size() + 1);
    for (char& c : name) {
        if (c == '.')
            c = '_';
    }
    return name;
}

// "Outer.Inner" of package "a.b" becomes "::a::b::Outer_Inner".
std::string messageType(const Descriptor* message) {
    const std::string& package = message->file()->package();
    if (package.empty())
        return localName(message);
    std::string qualified = "::";
    for (char c : package) {
        if (c == '.')
            qualified += "::";
        else
            qualified += c;
    }
    return qualified + "::" + localName(message);
}

std::string wrapperName(const Descriptor* message) {
    // Appended rather than "C" + name: g++ 12 reports a false -Wrestrict overlap in the
    // inlined insert of the prefix form.
    std::string name = "C";
    name += localName(message);
    return name;
}

// "dir/Name.proto" -> "dir/Name": the stem protobuf's C++ output uses for its file names.
std::string fileStem(const FileDescriptor* file) {
    std::string name = file->name();
    const std::string suffix = ".proto";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

void collectWrappers(const Descriptor* message, std::vector<const Descriptor*>& out) {
    if (generatesRefcounted(message))
        out.push_back(message);
    for (int i = 0; i < message->nested_type_count(); ++i)
        collectWrappers(message->nested_type(i), out);
}

struct SkipList {
    std::set<std::pair<std::string, std::string>> entries; // (service, rpc)
};

bool parseParameter(const std::string& parameter, SkipList& skip, std::string* error) {
    std::vector<std::pair<std::string, std::string>> options;
    google::protobuf::compiler::ParseGeneratorParameter(parameter, &options);
    for (const auto& [key, value] : options) {
        if (key != "skip_client_call") {
            *error = "protoc-gen-zelk: unknown parameter \"" + key + "\"";
            return false;
        }
        const std::size_t dot = value.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == value.size()) {
            *error = "protoc-gen-zelk: skip_client_call expects <Service>.<rpc>, got \"" + value + "\"";
            return false;
        }
        skip.entries.emplace(value.substr(0, dot), value.substr(dot + 1));
    }
    return true;
}

void writeFile(GeneratorContext* context, const std::string& name, const std::string& text) {
    std::unique_ptr<ZeroCopyOutputStream> stream(context->Open(name));
    Printer printer(stream.get(), '$');
    printer.PrintRaw(text);
}

std::string render(const std::string& pattern, const Vars& vars) {
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const std::size_t open = pattern.find('$', i);
        if (open == std::string::npos) {
            out.append(pattern, i, std::string::npos);
            break;
        }
        const std::size_t close = pattern.find('$', open + 1);
        out.append(pattern, i, open - i);
        out += vars.at(pattern.substr(open + 1, close - open - 1));
        i = close + 1;
    }
    return out;
}

void emitWrapper(std::string& h, std::string& cpp, const Descriptor* message) {
    const Vars vars{
        {"wrapper", wrapperName(message)}, {"message", messageType(message)}, {"name", message->name()}};
    h += render(R"(// Reference-counted holder of one $name$, so that a message can be shared between threads
// and handed to callbacks. Created with one reference; the last release deletes it. A local
// object of its user is fine too, as long as nobody retains it.
class $wrapper$ : public CRefCountedObject {
public:
    $wrapper$() = default;
    $wrapper$(const $wrapper$&) = delete;
    $wrapper$& operator=(const $wrapper$&) = delete;
    ~$wrapper$() override;

    $message$& message() { return payload; }
    const $message$& message() const { return payload; }
    $message$* operator->() { return &payload; }
    const $message$* operator->() const { return &payload; }
    operator $message$&() { return payload; }
    operator const $message$&() const { return payload; }

private:
    $message$ payload;
};

)",
                vars);
    cpp += render("$wrapper$::~$wrapper$() = default;\n\n", vars);
}

struct Rpc {
    const MethodDescriptor* method;
    int index;
    bool clientCall;
};

void emitService(std::string& h, std::string& cpp, const ServiceDescriptor* service,
                 const std::vector<Rpc>& rpcs) {
    const std::string cls = "C" + service->name();
    const Vars base{{"cls", cls}, {"service", service->name()}};

    // The implementation interface.
    h += render(R"(// What answers the rpcs of $service$ on the side that serves it: one operation per rpc, in
// schema order. Each gets the end point the request came from, the request wrapper (held by
// the dispatcher for the call; retain it to keep it), the response to fill and the server
// handle. It returns 0 when the response is complete and is to be sent now, nonzero when it
// keeps the server handle to answer later.
class $cls$Impl {
public:
    virtual ~$cls$Impl() = default;
)",
                base);
    for (const Rpc& rpc : rpcs) {
        const Vars vars{{"rpc", rpc.method->name()},
                        {"requestWrapper", wrapperName(rpc.method->input_type())},
                        {"response", messageType(rpc.method->output_type())},
                        {"index", std::to_string(rpc.index)}};
        h += render("    // $index$\n    virtual int $rpc$(CRpcEndPoint* endPoint, $requestWrapper$* "
                    "request, $response$* response,\n"
                    "        CRpcServerHandle* handle) = 0;\n",
                    vars);
    }
    h += "};\n\n";

    // The service class.
    h += render(
        R"(// The service $service$: its client calls (role 0, this side calls the peer) and the dispatch
// of requests to an implementation (role 1, the peer calls this side) and of responses to
// the callers' typed callbacks.
class $cls$ : public CRpcService {
public:
    $cls$(int type, CRpcController* controller);
    $cls$(int type, CRpcController* controller, $cls$Impl* impl);
    ~$cls$() override;

)",
        base);
    bool anyCall = false;
    for (const Rpc& rpc : rpcs) {
        if (!rpc.clientCall)
            continue;
        anyCall = true;
        const Vars vars{{"rpc", rpc.method->name()}, {"request", messageType(rpc.method->input_type())}};
        h += render("    CRpcClientHandle* $rpc$(CRpcEndPoint* endPoint, const $request$& request, "
                    "CRpcCallback* callback);\n"
                    "    CRpcClientHandle* $rpc$(CRpcEndPoint* endPoint, const $request$* request, "
                    "CRpcCallback* callback);\n",
                    vars);
    }
    if (anyCall)
        h += "\n";
    h += render(R"(    int dispatchRequest(CRpcServerHandle* handle) override;
    void dispatchResponse(CRpcClientHandle* handle, int methodSignature, CRpcResponseEnvelope& response) override;

private:
    $cls$Impl* impl;
};

)",
                base);

    cpp += render(R"($cls$::$cls$(int type, CRpcController* controller)
    : CRpcService("$service$", type, controller), impl(nullptr) {}

$cls$::$cls$(int type, CRpcController* controller, $cls$Impl* impl)
    : CRpcService("$service$", type, controller), impl(impl) {}

$cls$::~$cls$() = default;

)",
                  base);

    for (const Rpc& rpc : rpcs) {
        if (!rpc.clientCall)
            continue;
        const Vars vars{{"cls", cls},
                        {"rpc", rpc.method->name()},
                        {"request", messageType(rpc.method->input_type())},
                        {"index", std::to_string(rpc.index)}};
        cpp += render(
            R"(CRpcClientHandle* $cls$::$rpc$(CRpcEndPoint* endPoint, const $request$& request, CRpcCallback* callback) {
    return sendRequest(endPoint, $index$, request, callback);
}

CRpcClientHandle* $cls$::$rpc$(CRpcEndPoint* endPoint, const $request$* request, CRpcCallback* callback) {
    return sendRequest(endPoint, $index$, *request, callback);
}

)",
            vars);
    }

    cpp += render(R"(int $cls$::dispatchRequest(CRpcServerHandle* handle) {
    const int methodSignature = handle->getMethodSignature();
    switch (methodSignature) {
)",
                  base);
    for (const Rpc& rpc : rpcs) {
        const Vars vars{{"cls", cls}, {"rpc", rpc.method->name()}, {"index", std::to_string(rpc.index)}};
        cpp += render("    case $index$:\n        return serveRequest(handle, impl, &$cls$Impl::$rpc$);\n",
                      vars);
    }
    // Both dispatchers refuse an index the service does not have in the same words.
    const std::string unknownMethod = render(R"(    default:
        throw CRpcException("Method signature " + std::to_string(methodSignature) + " not found in service $service$");
    }
}

)",
                                             base);
    cpp += unknownMethod;
    cpp += render(
        R"(void $cls$::dispatchResponse(CRpcClientHandle* handle, int methodSignature, CRpcResponseEnvelope& response) {
    switch (methodSignature) {
)",
        base);
    for (const Rpc& rpc : rpcs) {
        const Vars vars{{"responseWrapper", wrapperName(rpc.method->output_type())},
                        {"index", std::to_string(rpc.index)}};
        cpp += render("    case $index$:\n        deliverResponse<$responseWrapper$>(handle, response);\n"
                      "        return;\n",
                      vars);
    }
    cpp += unknownMethod;
}

} // namespace

bool CZelkGenerator::Generate(const FileDescriptor* file, const std::string& parameter,
                              GeneratorContext* context, std::string* error) const {
    SkipList skip;
    if (!parseParameter(parameter, skip, error))
        return false;

    std::vector<const Descriptor*> wrappers;
    for (int i = 0; i < file->message_type_count(); ++i)
        collectWrappers(file->message_type(i), wrappers);

    // Validate the services first, so that a faulty schema writes nothing.
    std::vector<std::vector<Rpc>> services;
    std::set<std::string> wrapperIncludes;
    for (int s = 0; s < file->service_count(); ++s) {
        const ServiceDescriptor* service = file->service(s);
        std::vector<Rpc> rpcs;
        std::set<std::string> skipped;
        for (const auto& [serviceName, rpcName] : skip.entries) {
            if (serviceName == service->name()) {
                if (service->FindMethodByName(rpcName) == nullptr) {
                    *error = "skip_client_call names " + serviceName + "." + rpcName + ", which " +
                             serviceName + " does not declare";
                    return false;
                }
                skipped.insert(rpcName);
            }
        }
        for (int m = 0; m < service->method_count(); ++m) {
            const MethodDescriptor* method = service->method(m);
            if (method->client_streaming() || method->server_streaming()) {
                *error = service->name() + "." + method->name() + ": streaming rpcs are not supported";
                return false;
            }
            for (const Descriptor* type : {method->input_type(), method->output_type()}) {
                if (!generatesRefcounted(type)) {
                    *error = service->name() + "." + method->name() + " uses " + type->full_name() +
                             ", which does not set rpc_generate_refcounted, so it has no wrapper";
                    return false;
                }
                if (type->file() != file)
                    wrapperIncludes.insert(fileStem(type->file()) + ".zelk.h");
            }
            rpcs.push_back(Rpc{method, m, skipped.count(method->name()) == 0});
        }
        services.push_back(std::move(rpcs));
    }

    const std::string stem = fileStem(file);
    std::string h =
        "// Generated by protoc-gen-zelk from " + file->name() + ". Do not edit.\n#pragma once\n\n";
    h += "#include \"" + stem + ".pb.h\"\n";
    if (!wrappers.empty())
        h += "#include \"QXThreads/CRefCountedObject.h\"\n";
    if (!services.empty()) {
        h += "#include \"Rpc/CRpcService.h\"\n";
        for (const std::string& include : wrapperIncludes)
            h += "#include \"" + include + "\"\n";
    }
    h += "\n";

    std::string cpp = "// Generated by protoc-gen-zelk from " + file->name() + ". Do not edit.\n";
    cpp += "#include \"" + stem + ".zelk.h\"\n";
    if (!services.empty()) {
        cpp += "#include \"Rpc/CRpcException.h\"\n\n#include <string>\n";
    }
    cpp += "\n";

    for (const Descriptor* message : wrappers)
        emitWrapper(h, cpp, message);
    for (int s = 0; s < file->service_count(); ++s)
        emitService(h, cpp, file->service(s), services[s]);

    writeFile(context, stem + ".zelk.h", h);
    writeFile(context, stem + ".zelk.cpp", cpp);
    return true;
}
