#include "tests/tools/testplatform/PlatformTestSupport.h"

#include "BroadcastServerTuneRequest.pb.h"
#include "BroadcastServerTuneResponse.pb.h"
#include "RegisterResponse.pb.h"
#include "TuneRequest.pb.h"
#include "TuneResponse.pb.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TestPlatformTests;

namespace {

// Runs the program with the arguments, its standard output on a pipe.
class CRunningProgram {
public:
    explicit CRunningProgram(const std::vector<std::string>& arguments) {
        int output[2];
        EXPECT_EQ(0, ::pipe2(output, O_CLOEXEC));
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            std::vector<char*> argv;
            std::string program = TESTPLATFORM_PROGRAM;
            argv.push_back(program.data());
            std::vector<std::string> copies = arguments;
            for (std::string& each : copies) {
                argv.push_back(each.data());
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(output[1]);
        m_output = output[0];
    }

    ~CRunningProgram() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_output);
    }

    // The rest of the first output line that starts with the prefix.
    std::string lineStartingWith(const std::string& prefix) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::size_t start = 0;
            for (std::size_t end; (end = m_text.find('\n', start)) != std::string::npos; start = end + 1) {
                if (m_text.compare(start, prefix.size(), prefix) == 0) {
                    return m_text.substr(start + prefix.size(), end - start - prefix.size());
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{m_output, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) {
                return std::string();
            }
            char buffer[4096];
            const ssize_t count = ::read(m_output, buffer, sizeof(buffer));
            if (count <= 0) {
                return std::string();
            }
            m_text.append(buffer, static_cast<std::size_t>(count));
        }
    }

    // Sends the signal and returns the exit status (-1 when it did not end normally in time).
    int stopWith(int signal) {
        ::kill(m_pid, signal);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 20);
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_text;
};

TEST(ProgramTest, PrintsItsPortsServesClientsAndStopsOnSigterm) {
    char folderTemplate[] = "/tmp/testplatform-program-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(folderTemplate));
    const std::string folder = folderTemplate;
    const std::string accounts = folder + "/accounts";
    const std::string caFile = folder + "/ca.pem";
    std::ofstream(accounts) << "account alice s3cret id=7\n";

    {
        CRunningProgram program(
            {"--broadcast-servers", "2", "--demo-participant", "--accounts", accounts, "--ca-out", caFile});
        const std::string control = program.lineStartingWith("control 127.0.0.1:");
        ASSERT_FALSE(control.empty());
        EXPECT_FALSE(program.lineStartingWith("broadcast 1 127.0.0.1:").empty());
        const std::string webApi = program.lineStartingWith("webapi https://127.0.0.1:");
        EXPECT_NE(std::string::npos, webApi.find("/zelk_app")) << webApi;
        // Its Facebook and Twitter, with what the app needs to talk to them.
        EXPECT_NE(std::string::npos, program.lineStartingWith("facebook https://127.0.0.1:").find(" app-id "));
        EXPECT_NE(std::string::npos, program.lineStartingWith("twitter https://127.0.0.1:").find(" consumer-secret "));
        EXPECT_EQ(caFile, program.lineStartingWith("ca "));

        CRawPlatformClient client(caFile, static_cast<uint16_t>(std::stoi(control)));
        ASSERT_TRUE(client.isConnected()) << client.error();
        const auto answer = client.call(controlService, 0, accountRequest("alice", "s3cret"));
        ASSERT_TRUE(answer);
        ASSERT_EQ(0u, answer->responseCode);
        EXPECT_EQ(7u, parsed<RegisterResponse>(answer->payload).gandry_id());

        // The demo participant is on the default frequency.
        TuneRequest tune;
        tune.set_frequency(100);
        const auto tuned = client.call(channelService, 0, tune);
        ASSERT_TRUE(tuned && tuned->responseCode == 0);
        CRawPlatformClient broadcast(
            caFile, static_cast<uint16_t>(parsed<TuneResponse>(tuned->payload).broadcast_server_address().port()));
        BroadcastServerTuneRequest join;
        join.set_node_id(100);
        join.set_gandry_id(7);
        const auto joined = broadcast.call(broadcastService, 1, join);
        ASSERT_TRUE(joined && joined->responseCode == 0);
        const auto participants = parsed<BroadcastServerTuneResponse>(joined->payload).participants();
        EXPECT_TRUE(std::any_of(participants.begin(), participants.end(), [](const auto& entry) {
            return entry.attributes().name() == "echo";
        }));
        EXPECT_EQ(0, program.stopWith(SIGTERM));
    }
    {
        CRunningProgram program({"--accounts", folder + "/missing"});
        EXPECT_EQ(2, program.stopWith(0));
    }
    ::unlink(accounts.c_str());
    ::unlink(caFile.c_str());
    ::rmdir(folder.c_str());
}

} // namespace
