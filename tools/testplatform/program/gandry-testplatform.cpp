// Runs the loopback test platform until SIGINT or SIGTERM, for trying the app on one machine.

#include "tools/testplatform/CSocialWebServices.h"
#include "tools/testplatform/CTestPlatform.h"

#include "QXThreads/CLogger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--host ADDRESS] [--control-port PORT] [--web-port PORT]\n"
                 "          [--broadcast-servers COUNT] [--accounts FILE] [--ca-out PATH] [--demo-participant]\n"
                 "  --host               IPv4 address to listen on and hand out (default 127.0.0.1)\n"
                 "  --control-port       control server port; 0 lets the system choose (default 0)\n"
                 "  --web-port           port of the web API and web pages (HTTPS); 0: the system's choice\n"
                 "  --broadcast-servers  number of broadcast servers (default 1)\n"
                 "  --accounts           account file (see CAccountBook.h for its lines)\n"
                 "  --ca-out             where to write the CA certificate clients must trust\n"
                 "  --demo-participant   put the participant \"echo\" on the default frequency: it\n"
                 "                       greets every 30 s of quiet and replays each floor 1 s after it\n",
                 program);
}

bool readNumber(const std::string& text, long lowest, long highest, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= lowest && value <= highest;
}

} // namespace

int main(int argc, char** argv) {
    TestPlatform::CPlatformOptions options;
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        if (option == "--help" || option == "-h") {
            usage(argv[0]);
            return 0;
        }
        if (option == "--demo-participant") {
            options.demoParticipant = true;
            continue;
        }
        if (index + 1 >= argc) {
            usage(argv[0]);
            return 2;
        }
        const std::string value = argv[++index];
        long number = 0;
        if (option == "--host") {
            options.host = value;
        } else if (option == "--control-port" && readNumber(value, 0, 65535, number)) {
            options.controlPort = static_cast<uint16_t>(number);
        } else if (option == "--web-port" && readNumber(value, 0, 65535, number)) {
            options.webPort = static_cast<uint16_t>(number);
        } else if (option == "--broadcast-servers" && readNumber(value, 1, 64, number)) {
            options.broadcastServers = static_cast<int>(number);
        } else if (option == "--accounts") {
            try {
                options.accounts = TestPlatform::CAccountBook::load(value);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s\n", error.what());
                return 2;
            }
        } else if (option == "--ca-out") {
            options.caFile = value;
        } else {
            usage(argv[0]);
            return 2;
        }
    }

    ignoreSignal(SIGPIPE);
    // Every thread inherits the blocked signals, so only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TestPlatform::CTestPlatform platform(options);
    TestPlatform::CSocialWebServices socialServices(platform);
    try {
        platform.start();
        socialServices.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Unable to start the test platform: %s\n", error.what());
        return 1;
    }
    std::printf("control %s:%u\n", platform.host().c_str(), static_cast<unsigned>(platform.controlPort()));
    std::printf("webapi %s\n", platform.webApiBase().c_str());
    std::printf("website %s\n", platform.webSiteAddress().c_str());
    for (std::size_t index = 0; index < platform.broadcastPorts().size(); ++index) {
        std::printf("broadcast %zu %s:%u\n", index, platform.host().c_str(),
                    static_cast<unsigned>(platform.broadcastPorts()[index]));
    }
    std::printf("%s", socialServices.addressLines().c_str());
    std::printf("ca %s\n", platform.caFile().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    CLogger::getInstance()->log(1,
                                std::string("TestPlatform: stopping on signal ") + std::to_string(received));
    socialServices.stop();
    platform.stop();
    return 0;
}
