#pragma once

#include "tools/testplatform/CPlatformActions.h"
#include "tools/testplatform/CPlatformLog.h"
#include "tools/testplatform/CPlatformOptions.h"
#include "tools/testplatform/CScriptedAnswer.h"
#include "tools/testplatform/CTranscript.h"
#include "tools/testplatform/CWebApi.h"
#include "tools/testplatform/CWireFormat.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace TestPlatform {

class CGandryServers;
class CHttpsServer;
class CSocialServer;
class CMediaRelay;
class CPlatformCertificates;
class CTlsServerConnection;
struct CRpcAnswer;

// A loopback Gandry platform for tests and for trying the app on one machine: a control server
// and one or more broadcast servers (TLS over TCP), a UDP media relay, and the protocol state
// behind them, all run by one event-loop thread. Tests script it through the methods below,
// which are safe to call from any thread: they hand their work to the loop and wait for it.
class CTestPlatform : private CPlatformActions {
public:
    explicit CTestPlatform(CPlatformOptions options = CPlatformOptions());
    ~CTestPlatform() override;
    CTestPlatform(const CTestPlatform&) = delete;
    CTestPlatform& operator=(const CTestPlatform&) = delete;

    // Makes the certificates, writes the CA file, opens the servers and starts the loop.
    // Throws std::runtime_error when any of it fails.
    void start();
    // Ends every connection and the loop; the platform cannot be started again.
    void stop();

    const std::string& host() const { return m_options.host; }
    uint16_t controlPort() const { return m_controlPort; }
    const std::vector<uint16_t>& broadcastPorts() const { return m_broadcastPorts; }
    const std::string& caFile() const { return m_caFile; }
    const CTranscript& transcript() const { return m_transcript; }

    // ---- The web server: the maker's web API below "/zelk_app" and the web site's pages ----
    uint16_t webPort() const;
    // "https://<host>:<port>", the web site's address, and the web API's base below it.
    std::string webSiteAddress() const;
    std::string webApiBase() const;
    std::vector<CWebApi::CAbuseReport> abuseReports();
    // The account as the platform knows it now (after sign-ups and changes); nothing when none.
    std::optional<CAccount> account(const std::string& username);
    bool passwordMatches(const std::string& username, const std::string& password);
    std::string topic(uint32_t frequency);

    // ---- Scripting ----
    void scriptAnswer(const CScriptedAnswer& answer);
    void clearScriptedAnswers();
    // Closes the connection at once, as a network failure would. False when there is none.
    bool dropConnection(int connectionId);
    // While refused, new connections to the server (-1 control, else a broadcast server index)
    // are closed before their handshake.
    void refuseConnections(int serverIndex, bool refuse);
    // Writes the bytes as they are onto the connection's TLS stream (a malformed frame, say).
    bool sendRawBytes(int connectionId, const std::string& bytes);
    // Stops the platform as a stopped process is stopped, or lets it go on: while frozen nothing
    // is accepted, read, answered, relayed or timed (the kernel still takes connections and
    // bytes, which wait for the thaw); only these scripting methods still run.
    void freeze(bool frozen);
    // Sends the bytes as one datagram from the media socket whose port is fromMediaPort to
    // toPort on the platform's host.
    bool sendDatagram(uint16_t fromMediaPort, uint16_t toPort, const std::string& bytes);
    // Makes a server call to the client on the connection; returns its request id, 0 when the
    // connection is gone.
    uint32_t callClient(int connectionId, const std::string& service, uint32_t method,
                        const google::protobuf::MessageLite& request) override;
    // The client's answer to a server call, once it has arrived.
    std::optional<CRpcWireMessage> waitForClientAnswer(int connectionId, uint32_t requestId,
                                                       std::chrono::milliseconds timeout) const;
    // The connection whose peer uses the TCP port, once its handshake is done; -1 on time-out.
    int waitForConnection(uint16_t peerPort, std::chrono::milliseconds timeout) const;
    int controlConnectionOf(uint32_t gandryId);
    // Sets how `owner` sees `other` on the friends list (a FriendStatus; 0 removes it), as if
    // their requests had been made before the test; nobody is told.
    void setFriendStatus(const std::string& owner, const std::string& other, int status);
    std::vector<int> broadcastConnectionsOf(uint32_t gandryId);
    // Channel state as if made before the test, telling nobody: an admin of the frequency (a
    // ParticipantAdminStatus), a ban made at the given time (seconds since 1970), a key in the
    // given state (a FrequencyKeyStatus) given and last used at the given times (0: never).
    void seedAdmin(uint32_t frequency, const std::string& username, int status);
    void seedBan(uint32_t frequency, const std::string& username, uint32_t dateAdded);
    // The lock, and the floor time (-1: listen-only) with the one that applies otherwise.
    void seedLock(uint32_t frequency, bool locked);
    void seedFloorTime(uint32_t frequency, int floorTime, int defaultFloorTime);
    void seedKey(uint32_t frequency, const std::string& username, int state, uint32_t dateGiven,
                 uint32_t dateLastUsed);
    // Adds an entry to the user's message log (a ParticipantMessageLogType, the body's JSON and,
    // when not empty, the recording's action arguments), and tells the user when online.
    void addMessageLogEntry(const std::string& username, int type, const std::string& bodyJson,
                            const std::string& actionArgumentsJson = std::string());

    // ---- The platform's own web services (Facebook, Twitter) ----
    // Runs the work on the loop with the account book and the social server's state and waits
    // for it; does nothing unless the platform runs.
    void withAccounts(const std::function<void(CAccountBook& accounts, CSocialServer& social)>& work);
    // The TLS context of the platform's servers: their certificate, from the platform's CA.
    SSL_CTX* tlsContext() const { return m_context; }
    const CPlatformLog& log() const { return m_log; }

private:
    struct CTimer {
        std::chrono::steady_clock::time_point due;
        std::function<void()> task;
    };

    // Runs the work on the loop thread and waits for it (at once when not running or on it).
    void onLoop(const std::function<void()>& work);
    void run();
    void runCommands();
    void runDueTimers();
    void scheduleClientKeepalive();
    void acceptOn(int listener, int serverIndex);
    void serviceConnection(CTlsServerConnection& connection);
    void handleFrame(CTlsServerConnection& connection, const std::string& body);
    void handleRequest(CTlsServerConnection& connection, const CRpcWireMessage& request);
    void sendAnswer(int connectionId, const CRpcWireMessage& request, const CRpcAnswer& answer);
    bool sendMessage(CTlsServerConnection& connection, const std::string& rpcMessage);
    void closeConnections();
    // A request of the web server, answered on the loop.
    CHttpAnswer answerWebRequest(const CHttpRequest& request);
    // Whether the connection is queued to end; nothing more is read from or sent on it.
    bool isClosing(int connectionId) const;
    CTlsServerConnection* find(int connectionId);

    // CPlatformActions
    int schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void cancel(int timerId) override;
    void closeConnection(int connectionId, const std::string& reason) override;
    uint16_t broadcastPort(int serverIndex) const override;

    CPlatformOptions m_options;
    CPlatformLog m_log;
    CTranscript m_transcript;
    std::unique_ptr<CPlatformCertificates> m_certificates;
    SSL_CTX* m_context = nullptr;
    std::unique_ptr<CGandryServers> m_servers;
    std::unique_ptr<CMediaRelay> m_relay;
    std::unique_ptr<CWebApi> m_webApi;
    std::unique_ptr<CHttpsServer> m_webServer;

    std::string m_caFile;
    std::string m_temporaryFolder;
    int m_controlListener = -1;
    uint16_t m_controlPort = 0;
    std::vector<int> m_broadcastListeners;
    std::vector<uint16_t> m_broadcastPorts;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;

    std::thread m_thread;
    std::thread::id m_loopThread;
    bool m_running = false;
    bool m_stopped = false;
    std::mutex m_commandMutex;
    std::deque<std::function<void()>> m_commands;
    bool m_stopRequested = false;

    // Loop-thread state.
    std::map<int, std::unique_ptr<CTlsServerConnection>> m_connections;
    std::vector<std::pair<int, std::string>> m_closing;
    std::map<int, CTimer> m_timers;
    int m_nextTimer = 1;
    int m_nextConnection = 1;
    std::vector<CScriptedAnswer> m_script;
    std::map<int, bool> m_refused;
    bool m_frozen = false;
};

} // namespace TestPlatform
