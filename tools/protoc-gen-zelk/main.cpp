#include "tools/protoc-gen-zelk/CZelkGenerator.h"

#include <google/protobuf/compiler/plugin.h>

int main(int argc, char* argv[]) {
    CZelkGenerator generator;
    return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
