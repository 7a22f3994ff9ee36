// The plug-in refuses schemas and parameters it cannot serve, with a message that names the
// fault, and writes nothing for them.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct CRun {
    int status;
    std::string errors;
};

class ZelkGeneratorErrorTest : public testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/zelk-plugin-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        output = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(output); }

    // protoc with the plug-in on one schema file of the directory.
    CRun run(const std::string& directory, const std::string& file, const std::string& parameter) {
        const std::string errors = output + "/errors.txt";
        std::string command = std::string("'") + ZELK_PROTOC + "' -I'" + directory + "' -I'" +
                              ZELK_RPC_SCHEMA_DIR + "' -I'" + ZELK_PROTOBUF_INCLUDE +
                              "' --plugin=protoc-gen-zelk='" + ZELK_PLUGIN + "' --zelk_out='" + output + "'";
        if (!parameter.empty())
            command += " --zelk_opt='" + parameter + "'";
        command += " '" + directory + "/" + file + "' 2>'" + errors + "'";
        const int status = std::system(command.c_str());
        std::ifstream stream(errors);
        std::stringstream text;
        text << stream.rdbuf();
        return CRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }

    bool generated(const std::string& stem) const {
        return std::filesystem::exists(output + "/" + stem + ".zelk.h") ||
               std::filesystem::exists(output + "/" + stem + ".zelk.cpp");
    }

    std::string output;
};

} // namespace

TEST_F(ZelkGeneratorErrorTest, RefusesWhatItCannotGenerate) {
    struct Case {
        const char* name;
        std::string directory;
        const char* file;
        const char* parameter;
        const char* message;
    } cases[] = {
        {"an rpc message without wrapper", ZELK_BAD_SCHEMA_DIR, "BadPlainMessageService.proto", "",
         "BadPlainMessageService.send uses BadPlainMessage, which does not set rpc_generate_refcounted"},
        {"a streaming rpc", ZELK_BAD_SCHEMA_DIR, "BadStreamingService.proto", "",
         "BadStreamingService.watch: streaming rpcs are not supported"},
        {"a left-out call the service does not have", ZELK_FIXTURE_DIR, "FixtureEchoService.proto",
         "skip_client_call=FixtureEchoService.shout",
         "skip_client_call names FixtureEchoService.shout, which FixtureEchoService does not declare"},
        {"a left-out call without its service", ZELK_FIXTURE_DIR, "FixtureEchoService.proto",
         "skip_client_call=ping", "skip_client_call expects <Service>.<rpc>, got \"ping\""},
        {"an unknown parameter", ZELK_FIXTURE_DIR, "FixtureEchoService.proto", "wrappers=off",
         "unknown parameter \"wrappers\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRun result = run(c.directory, c.file, c.parameter);
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_FALSE(generated(std::filesystem::path(c.file).stem()));
    }
}

TEST_F(ZelkGeneratorErrorTest, AcceptsLeftOutCallsOfServicesInOtherFiles) {
    // One list serves a whole schema folder: entries for other files' services are ignored.
    const CRun result =
        run(ZELK_FIXTURE_DIR, "FixtureEchoRequest.proto", "skip_client_call=OtherService.call");
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(generated("FixtureEchoRequest"));
}
