#include "tools/testplatform/CTestPlatform.h"

#include "tools/testplatform/CGandryServers.h"
#include "tools/testplatform/CHttpsServer.h"
#include "tools/testplatform/CListener.h"
#include "tools/testplatform/CMediaRelay.h"
#include "tools/testplatform/CPlatformCertificates.h"
#include "tools/testplatform/CTlsServerConnection.h"

#include "QXThreads/ThreadName.h"
#include "RpcRemoteExceptionPinBoard.pb.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace TestPlatform {

namespace {

std::string serverName(int serverIndex) {
    return serverIndex < 0 ? std::string("Control server")
                           : "Broadcast server " + std::to_string(serverIndex);
}

// A transcript entry about the connection, stamped now.
CTranscriptEntry connectionEntry(CTranscriptEntry::CKind kind, const CTlsServerConnection& connection) {
    CTranscriptEntry entry;
    entry.kind = kind;
    entry.time = std::chrono::steady_clock::now();
    entry.connectionId = connection.id();
    entry.serverIndex = connection.serverIndex();
    entry.peerPort = connection.peerPort();
    return entry;
}

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

} // namespace

CTestPlatform::CTestPlatform(CPlatformOptions options)
    : m_options(std::move(options)), m_log(m_options.log) {}

CTestPlatform::~CTestPlatform() {
    stop();
}

void CTestPlatform::start() {
    if (m_stopped || m_thread.joinable()) {
        throw std::runtime_error("The test platform runs once");
    }
    if (CWireFormat::ipv4Number(m_options.host) == 0) {
        throw std::runtime_error("The platform's host must be an IPv4 address other than 0.0.0.0: " +
                                 m_options.host);
    }
    if (m_options.broadcastServers < 1) {
        throw std::runtime_error("The platform needs at least one broadcast server");
    }
    try {
        m_certificates = std::make_unique<CPlatformCertificates>(m_options.host);
        m_context = SSL_CTX_new(TLS_server_method());
        if (m_context == nullptr || SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION) != 1 ||
            SSL_CTX_use_certificate(m_context, m_certificates->serverCertificate()) != 1 ||
            SSL_CTX_use_PrivateKey(m_context, m_certificates->serverKey()) != 1) {
            throw std::runtime_error("Unable to set up the platform's TLS context");
        }
        SSL_CTX_set_mode(m_context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

        m_caFile = m_options.caFile;
        if (m_caFile.empty()) {
            const char* base = std::getenv("TMPDIR");
            std::string folder =
                std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/gandry-testplatform-XXXXXX";
            if (::mkdtemp(folder.data()) == nullptr) {
                throw std::runtime_error(std::string("Unable to make a folder for the CA file: ") +
                                         std::strerror(errno));
            }
            m_temporaryFolder = folder;
            m_caFile = folder + "/ca.pem";
        }
        m_certificates->writeCaFile(m_caFile);

        m_controlListener = listenOn(m_options.host, m_options.controlPort, m_controlPort);
        for (int index = 0; index < m_options.broadcastServers; ++index) {
            uint16_t port = 0;
            m_broadcastListeners.push_back(listenOn(m_options.host, 0, port));
            m_broadcastPorts.push_back(port);
        }
        int wake[2];
        if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("Unable to make the wake-up pipe: ") + std::strerror(errno));
        }
        m_wakeRead = wake[0];
        m_wakeWrite = wake[1];

        CPlatformActions& actions = *this;
        m_servers = std::make_unique<CGandryServers>(m_options, actions, m_log);
        m_relay = std::make_unique<CMediaRelay>(m_options.host, m_transcript, *m_servers, m_log);
        m_servers->setRelay(m_relay.get());
    } catch (...) {
        stop();
        throw;
    }

    m_log.log(CPlatformLog::Info,
              "Control server on " + m_options.host + ":" + std::to_string(m_controlPort));
    for (std::size_t index = 0; index < m_broadcastPorts.size(); ++index) {
        m_log.log(CPlatformLog::Info, "Broadcast server " + std::to_string(index) + " on " + m_options.host +
                                          ":" + std::to_string(m_broadcastPorts[index]));
    }
    m_log.log(CPlatformLog::Info, "CA certificate in " + m_caFile);
    if (m_options.clientKeepaliveSeconds > 0) {
        scheduleClientKeepalive();
    }
    {
        std::lock_guard<std::mutex> lock(m_commandMutex);
        m_running = true;
    }
    m_thread = std::thread([this] { run(); });

    // The web server answers on the loop, so it opens once the loop runs.
    try {
        m_webApi = std::make_unique<CWebApi>(m_options.accounts, m_servers->management(), m_servers->social(), m_log,
                                             m_options.mailbox);
        m_webServer = std::make_unique<CHttpsServer>(
            m_context, [this](const CHttpRequest& request) { return answerWebRequest(request); });
        m_webServer->start(m_options.host, m_options.webPort);
        m_webApi->setSiteAddress(webSiteAddress());
    } catch (...) {
        stop();
        throw;
    }
    m_log.log(CPlatformLog::Info, "Web API on " + webApiBase());
}

void CTestPlatform::stop() {
    // The web server's requests wait for the loop: it ends first.
    if (m_webServer != nullptr) {
        m_webServer->stop();
    }
    {
        std::lock_guard<std::mutex> lock(m_commandMutex);
        m_stopRequested = true;
    }
    if (m_wakeWrite >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_connections.clear();
    m_timers.clear();
    m_webServer.reset();
    m_webApi.reset();
    m_relay.reset();
    m_servers.reset();
    closeDescriptor(m_controlListener);
    for (int& listener : m_broadcastListeners) {
        closeDescriptor(listener);
    }
    closeDescriptor(m_wakeRead);
    closeDescriptor(m_wakeWrite);
    if (m_context != nullptr) {
        SSL_CTX_free(m_context);
        m_context = nullptr;
    }
    if (!m_temporaryFolder.empty()) {
        ::unlink(m_caFile.c_str());
        ::rmdir(m_temporaryFolder.c_str());
        m_temporaryFolder.clear();
    }
    m_stopped = true;
}

// ---- The loop --------------------------------------------------------------------------------------

void CTestPlatform::onLoop(const std::function<void()>& work) {
    std::promise<void> done;
    std::future<void> result = done.get_future();
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_commandMutex);
        if (m_running && std::this_thread::get_id() != m_loopThread) {
            m_commands.push_back([&work, &done] {
                try {
                    work();
                    done.set_value();
                } catch (...) {
                    done.set_exception(std::current_exception());
                }
            });
            queued = true;
            const char byte = 0;
            [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
        }
    }
    if (!queued) {
        // The loop is not running, or this is the loop: nothing else touches its state.
        work();
        return;
    }
    result.get();
}

void CTestPlatform::withAccounts(const std::function<void(CAccountBook& accounts, CSocialServer& social)>& work) {
    onLoop([this, &work] {
        if (m_servers != nullptr && !m_stopped) {
            work(m_options.accounts, m_servers->social());
        }
    });
}

void CTestPlatform::run() {
    QX_Thread::setCurrentThreadName("TestPlatform");
    // A peer that went away must not end the process through SIGPIPE on a TLS write.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    {
        std::lock_guard<std::mutex> lock(m_commandMutex);
        m_loopThread = std::this_thread::get_id();
    }

    enum class CSource { Wake, Listener, Connection, Media };
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_commandMutex);
            if (m_stopRequested) {
                break;
            }
        }
        std::vector<pollfd> descriptors;
        std::vector<std::pair<CSource, int>> sources;
        descriptors.push_back(pollfd{m_wakeRead, POLLIN, 0});
        sources.emplace_back(CSource::Wake, 0);
        if (m_frozen) {
            // Only the scripting commands run, one of which thaws.
            if (::poll(descriptors.data(), descriptors.size(), 1000) > 0) {
                char buffer[256];
                while (::read(m_wakeRead, buffer, sizeof(buffer)) > 0) {
                }
                runCommands();
            }
            continue;
        }
        descriptors.push_back(pollfd{m_controlListener, POLLIN, 0});
        sources.emplace_back(CSource::Listener, -1);
        for (std::size_t index = 0; index < m_broadcastListeners.size(); ++index) {
            descriptors.push_back(pollfd{m_broadcastListeners[index], POLLIN, 0});
            sources.emplace_back(CSource::Listener, static_cast<int>(index));
        }
        for (const auto& [id, connection] : m_connections) {
            descriptors.push_back(pollfd{connection->descriptor(), connection->pollEvents(), 0});
            sources.emplace_back(CSource::Connection, id);
        }
        for (const int descriptor : m_relay->descriptors()) {
            descriptors.push_back(pollfd{descriptor, POLLIN, 0});
            sources.emplace_back(CSource::Media, descriptor);
        }
        int timeout = 1000;
        const auto now = std::chrono::steady_clock::now();
        for (const auto& [id, timer] : m_timers) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - now).count() + 1;
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, timeout));
        }
        const int ready = ::poll(descriptors.data(), descriptors.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            m_log.log(CPlatformLog::Error, std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        for (std::size_t index = 0; ready > 0 && index < descriptors.size(); ++index) {
            if (descriptors[index].revents == 0) {
                continue;
            }
            const auto [source, key] = sources[index];
            switch (source) {
            case CSource::Wake: {
                char buffer[256];
                while (::read(m_wakeRead, buffer, sizeof(buffer)) > 0) {
                }
                runCommands();
                break;
            }
            case CSource::Listener:
                acceptOn(descriptors[index].fd, key);
                break;
            case CSource::Connection:
                if (CTlsServerConnection* connection = find(key)) {
                    serviceConnection(*connection);
                }
                break;
            case CSource::Media:
                m_relay->handleReadable(key);
                break;
            }
            closeConnections();
        }
        runDueTimers();
        closeConnections();
    }

    m_connections.clear();
    m_timers.clear();
    std::deque<std::function<void()>> left;
    {
        std::lock_guard<std::mutex> lock(m_commandMutex);
        m_running = false;
        left.swap(m_commands);
    }
    for (const std::function<void()>& command : left) {
        command();
    }
}

void CTestPlatform::runCommands() {
    for (;;) {
        std::function<void()> command;
        {
            std::lock_guard<std::mutex> lock(m_commandMutex);
            if (m_commands.empty()) {
                return;
            }
            command = std::move(m_commands.front());
            m_commands.pop_front();
        }
        command();
        closeConnections();
    }
}

void CTestPlatform::runDueTimers() {
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        auto due = m_timers.end();
        for (auto timer = m_timers.begin(); timer != m_timers.end(); ++timer) {
            if (timer->second.due <= now && (due == m_timers.end() || timer->second.due < due->second.due)) {
                due = timer;
            }
        }
        if (due == m_timers.end()) {
            return;
        }
        const std::function<void()> task = std::move(due->second.task);
        m_timers.erase(due);
        task();
        closeConnections();
    }
}

void CTestPlatform::scheduleClientKeepalive() {
    schedule(std::chrono::seconds(m_options.clientKeepaliveSeconds), [this] {
        m_servers->keepaliveClients();
        scheduleClientKeepalive();
    });
}

int CTestPlatform::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
    const int id = m_nextTimer++;
    m_timers[id] = CTimer{std::chrono::steady_clock::now() + delay, std::move(task)};
    return id;
}

void CTestPlatform::cancel(int timerId) {
    m_timers.erase(timerId);
}

// ---- Connections -----------------------------------------------------------------------------------

void CTestPlatform::acceptOn(int listener, int serverIndex) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        const int descriptor =
            ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            return;
        }
        const uint16_t peerPort = ntohs(peer.sin_port);
        if (m_refused[serverIndex]) {
            ::close(descriptor);
            CTranscriptEntry entry;
            entry.kind = CTranscriptEntry::CKind::ConnectionClosed;
            entry.time = std::chrono::steady_clock::now();
            entry.serverIndex = serverIndex;
            entry.peerPort = peerPort;
            entry.text = "refused";
            m_transcript.add(std::move(entry));
            m_log.log(CPlatformLog::Notice, serverName(serverIndex) + ": refused a connection from port " +
                                                std::to_string(peerPort));
            continue;
        }
        // Answers go out at once, as a real server's do: without this the reply to a small
        // request waits for the client's delayed acknowledgement of the previous segment.
        const int one = 1;
        ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        const int id = m_nextConnection++;
        auto connection =
            std::make_unique<CTlsServerConnection>(id, descriptor, m_context, serverIndex, peerPort);
        CTlsServerConnection& added = *connection;
        m_connections[id] = std::move(connection);
        serviceConnection(added);
    }
}

void CTestPlatform::serviceConnection(CTlsServerConnection& connection) {
    const int id = connection.id();
    const bool wasEstablished = connection.isEstablished();
    const bool alive = connection.handleEvents();
    if (!wasEstablished && connection.isEstablished()) {
        m_transcript.add(connectionEntry(CTranscriptEntry::CKind::ConnectionOpened, connection));
        m_log.log(CPlatformLog::Info, serverName(connection.serverIndex()) + ": connection " +
                                          std::to_string(id) + " from port " +
                                          std::to_string(connection.peerPort()));
    }
    for (;;) {
        if (isClosing(id)) {
            return;
        }
        std::string body;
        const CFrameReader::CResult result = connection.reader().next(body);
        const std::string skipped = connection.reader().takeSkipped();
        if (!skipped.empty()) {
            CTranscriptEntry entry = connectionEntry(CTranscriptEntry::CKind::SkippedBytes, connection);
            entry.bytes = skipped;
            m_transcript.add(std::move(entry));
            m_log.log(CPlatformLog::Notice, "Connection " + std::to_string(id) + ": skipped " +
                                                std::to_string(skipped.size()) + " byte(s) before a frame");
        }
        if (result == CFrameReader::CResult::TooLong) {
            closeConnection(id, "frame longer than the largest body");
            return;
        }
        if (result != CFrameReader::CResult::Frame) {
            break;
        }
        handleFrame(connection, body);
    }
    if (!alive) {
        closeConnection(id, connection.endReason());
    }
}

void CTestPlatform::handleFrame(CTlsServerConnection& connection, const std::string& body) {
    CTranscriptEntry entry = connectionEntry(CTranscriptEntry::CKind::Frame, connection);
    entry.bytes = body;
    entry.isTransportMessage = CWireFormat::parseTransportMessage(body, entry.message);
    if (entry.isTransportMessage && entry.message.type == CWireFormat::typeReliable &&
        (entry.message.flags & CWireFormat::flagRpc) != 0) {
        entry.isRpc = CWireFormat::parseRpcMessage(entry.message.payload, entry.rpc);
    }
    const CTranscriptEntry seen = entry;
    m_transcript.add(std::move(entry));

    if (!seen.isTransportMessage) {
        closeConnection(connection.id(), "a frame body that is no transport message");
        return;
    }
    const CTransportMessage& message = seen.message;
    if (message.hasSequence && message.type == CWireFormat::typeReliable &&
        (message.flags & CWireFormat::flagConfirmation) != 0) {
        if (!connection.send(CWireFormat::frame(
                CWireFormat::transportMessage(CWireFormat::typeAck, 0, message.sequence, std::string())))) {
            closeConnection(connection.id(), connection.endReason());
            return;
        }
    }
    if (message.type != CWireFormat::typeReliable || (message.flags & CWireFormat::flagRpc) == 0) {
        if (message.type != CWireFormat::typeAck) {
            m_log.log(CPlatformLog::Notice, "Connection " + std::to_string(connection.id()) +
                                                ": ignored a transport message of type " +
                                                std::to_string(message.type));
        }
        return;
    }
    if (!seen.isRpc) {
        m_log.log(CPlatformLog::Notice,
                  "Connection " + std::to_string(connection.id()) + ": unreadable RPC message");
        return;
    }
    if (seen.rpc.messageType == CWireFormat::rpcRequest) {
        handleRequest(connection, seen.rpc);
    } else if (seen.rpc.messageType == CWireFormat::rpcResponse) {
        if (seen.rpc.responseCode != 0) {
            m_log.log(CPlatformLog::Notice, "Connection " + std::to_string(connection.id()) + ": call " +
                                                std::to_string(seen.rpc.requestId) + " to " +
                                                seen.rpc.service + " answered with response code " +
                                                std::to_string(seen.rpc.responseCode));
        }
    } else {
        m_log.log(CPlatformLog::Notice, "Connection " + std::to_string(connection.id()) +
                                            ": RPC message of type " + std::to_string(seen.rpc.messageType) +
                                            " ignored");
    }
}

void CTestPlatform::handleRequest(CTlsServerConnection& connection, const CRpcWireMessage& request) {
    const int id = connection.id();
    auto rule = std::find_if(m_script.begin(), m_script.end(), [&](const CScriptedAnswer& each) {
        return each.service == request.service &&
               (each.method < 0 || static_cast<uint32_t>(each.method) == request.method) &&
               (each.connectionId < 0 || each.connectionId == id);
    });
    if (rule == m_script.end()) {
        sendAnswer(id, request, m_servers->handleRequest(id, connection.serverIndex(), request));
        return;
    }
    const CScriptedAnswer script = *rule;
    if (rule->times > 0 && --rule->times == 0) {
        m_script.erase(rule);
    }
    CRpcAnswer answer;
    switch (script.action) {
    case CScriptedAnswer::CAction::Handle:
        answer = m_servers->handleRequest(id, connection.serverIndex(), request);
        break;
    case CScriptedAnswer::CAction::Fail:
        answer.responseCode = 1;
        break;
    case CScriptedAnswer::CAction::RemoteException:
        answer.responseCode = 2;
        answer.remoteExceptionCode = script.remoteExceptionCode;
        answer.hasPinBoard = script.hasPinBoard;
        answer.pinBoard = script.pinBoard;
        break;
    case CScriptedAnswer::CAction::ServerException:
        answer.responseCode = 3;
        break;
    case CScriptedAnswer::CAction::NeverAnswer:
        m_log.log(CPlatformLog::Notice, "Left call " + std::to_string(request.requestId) + " of " +
                                            request.service + " unanswered, as scripted");
        return;
    }
    if (script.delay.count() <= 0) {
        sendAnswer(id, request, answer);
        return;
    }
    schedule(script.delay, [this, id, request, answer] { sendAnswer(id, request, answer); });
}

void CTestPlatform::sendAnswer(int connectionId, const CRpcWireMessage& request, const CRpcAnswer& answer) {
    CTlsServerConnection* connection = find(connectionId);
    if (connection == nullptr) {
        return;
    }
    RpcRemoteExceptionPinBoard board;
    if (answer.hasPinBoard) {
        board.ParsePartialFromString(answer.pinBoard);
    }
    sendMessage(*connection,
                CWireFormat::encodeRpcResponse(request.service, request.requestId, request.method,
                                               answer.responseCode, answer.remoteExceptionCode,
                                               answer.hasPinBoard ? &board : nullptr, answer.payload));
}

bool CTestPlatform::sendMessage(CTlsServerConnection& connection, const std::string& rpcMessage) {
    const std::string message = CWireFormat::transportMessage(CWireFormat::typeReliable, CWireFormat::flagRpc,
                                                              connection.nextSequence(), rpcMessage);
    if (!connection.send(CWireFormat::frame(message))) {
        closeConnection(connection.id(), connection.endReason());
        return false;
    }
    return true;
}

uint32_t CTestPlatform::callClient(int connectionId, const std::string& service, uint32_t method,
                                   const google::protobuf::MessageLite& request) {
    uint32_t requestId = 0;
    onLoop([&] {
        CTlsServerConnection* connection = find(connectionId);
        if (connection == nullptr) {
            return;
        }
        requestId = connection->nextRequestId();
        if (!sendMessage(*connection, CWireFormat::encodeRpcRequest(service, requestId, method,
                                                                    request.SerializePartialAsString()))) {
            requestId = 0;
        }
    });
    return requestId;
}

bool CTestPlatform::isClosing(int connectionId) const {
    return std::any_of(m_closing.begin(), m_closing.end(),
                       [connectionId](const auto& each) { return each.first == connectionId; });
}

void CTestPlatform::closeConnection(int connectionId, const std::string& reason) {
    if (!isClosing(connectionId) && m_connections.count(connectionId) != 0) {
        m_closing.emplace_back(connectionId, reason);
    }
}

void CTestPlatform::closeConnections() {
    while (!m_closing.empty()) {
        const auto [id, reason] = m_closing.front();
        m_closing.erase(m_closing.begin());
        const auto found = m_connections.find(id);
        if (found == m_connections.end()) {
            continue;
        }
        std::unique_ptr<CTlsServerConnection> connection = std::move(found->second);
        m_connections.erase(found);
        CTranscriptEntry entry = connectionEntry(CTranscriptEntry::CKind::ConnectionClosed, *connection);
        entry.text = reason;
        m_transcript.add(std::move(entry));
        m_log.log(CPlatformLog::Info, serverName(connection->serverIndex()) + ": connection " +
                                          std::to_string(id) + " ended: " + reason);
        const int serverIndex = connection->serverIndex();
        connection.reset();
        m_servers->connectionClosed(id, serverIndex);
    }
}

CTlsServerConnection* CTestPlatform::find(int connectionId) {
    const auto found = m_connections.find(connectionId);
    if (found == m_connections.end()) {
        return nullptr;
    }
    return isClosing(connectionId) ? nullptr : found->second.get();
}

uint16_t CTestPlatform::broadcastPort(int serverIndex) const {
    return m_broadcastPorts.at(static_cast<std::size_t>(serverIndex));
}

// ---- Scripting -------------------------------------------------------------------------------------

void CTestPlatform::scriptAnswer(const CScriptedAnswer& answer) {
    onLoop([&] { m_script.push_back(answer); });
}

void CTestPlatform::clearScriptedAnswers() {
    onLoop([&] { m_script.clear(); });
}

bool CTestPlatform::dropConnection(int connectionId) {
    bool dropped = false;
    onLoop([&] {
        if (find(connectionId) != nullptr) {
            closeConnection(connectionId, "dropped by the test");
            closeConnections();
            dropped = true;
        }
    });
    return dropped;
}

void CTestPlatform::refuseConnections(int serverIndex, bool refuse) {
    onLoop([&] { m_refused[serverIndex] = refuse; });
}

bool CTestPlatform::sendRawBytes(int connectionId, const std::string& bytes) {
    bool sent = false;
    onLoop([&] {
        if (CTlsServerConnection* connection = find(connectionId)) {
            sent = connection->send(bytes);
            if (!sent) {
                closeConnection(connectionId, connection->endReason());
            }
        }
    });
    return sent;
}

void CTestPlatform::freeze(bool frozen) {
    onLoop([&] {
        m_frozen = frozen;
        m_log.log(CPlatformLog::Notice, frozen ? "Frozen" : "Thawed");
    });
}

bool CTestPlatform::sendDatagram(uint16_t fromMediaPort, uint16_t toPort, const std::string& bytes) {
    bool sent = false;
    onLoop([&] { sent = m_relay != nullptr && m_relay->sendDatagram(fromMediaPort, toPort, bytes); });
    return sent;
}

std::optional<CRpcWireMessage> CTestPlatform::waitForClientAnswer(int connectionId, uint32_t requestId,
                                                                  std::chrono::milliseconds timeout) const {
    const auto isAnswer = [connectionId, requestId](const CTranscriptEntry& entry) {
        return entry.kind == CTranscriptEntry::CKind::Frame && entry.connectionId == connectionId &&
               entry.isRpc && entry.rpc.messageType == CWireFormat::rpcResponse &&
               entry.rpc.requestId == requestId;
    };
    if (!m_transcript.waitFor(isAnswer, timeout)) {
        return std::nullopt;
    }
    for (const CTranscriptEntry& entry : m_transcript.entries()) {
        if (isAnswer(entry)) {
            return entry.rpc;
        }
    }
    return std::nullopt;
}

int CTestPlatform::waitForConnection(uint16_t peerPort, std::chrono::milliseconds timeout) const {
    const auto isOpened = [peerPort](const CTranscriptEntry& entry) {
        return entry.kind == CTranscriptEntry::CKind::ConnectionOpened && entry.peerPort == peerPort;
    };
    if (!m_transcript.waitFor(isOpened, timeout)) {
        return -1;
    }
    int id = -1;
    for (const CTranscriptEntry& entry : m_transcript.entries()) {
        if (isOpened(entry)) {
            id = entry.connectionId;
        }
    }
    return id;
}

int CTestPlatform::controlConnectionOf(uint32_t gandryId) {
    int id = -1;
    onLoop([&] { id = m_servers != nullptr ? m_servers->controlConnectionOf(gandryId) : -1; });
    return id;
}

void CTestPlatform::setFriendStatus(const std::string& owner, const std::string& other, int status) {
    onLoop([&] {
        if (m_servers != nullptr) {
            m_servers->setFriendStatus(owner, other, status);
        }
    });
}

void CTestPlatform::seedAdmin(uint32_t frequency, const std::string& username, int status) {
    onLoop([&] {
        if (m_servers != nullptr) {
            m_servers->management().seedAdmin(frequency, username, status);
        }
    });
}

void CTestPlatform::seedBan(uint32_t frequency, const std::string& username, uint32_t dateAdded) {
    onLoop([&] {
        if (m_servers != nullptr) {
            const CAccount* account = m_options.accounts.account(username);
            m_servers->management().seedBan(frequency, username, account ? account->gandryId : 0, dateAdded);
        }
    });
}

void CTestPlatform::seedLock(uint32_t frequency, bool locked) {
    onLoop([&] {
        if (m_servers != nullptr) {
            m_servers->management().seedLock(frequency, locked);
        }
    });
}

void CTestPlatform::seedFloorTime(uint32_t frequency, int floorTime, int defaultFloorTime) {
    onLoop([&] {
        if (m_servers != nullptr) {
            m_servers->management().seedFloorTime(frequency, floorTime, defaultFloorTime);
        }
    });
}

void CTestPlatform::seedKey(uint32_t frequency, const std::string& username, int state, uint32_t dateGiven,
                            uint32_t dateLastUsed) {
    onLoop([&] {
        if (m_servers != nullptr) {
            m_servers->management().seedKey(frequency, username, state, dateGiven, dateLastUsed);
        }
    });
}

void CTestPlatform::addMessageLogEntry(const std::string& username, int type, const std::string& bodyJson,
                                       const std::string& actionArgumentsJson) {
    onLoop([&] {
        if (m_servers != nullptr) {
            m_servers->social().addLogEntry(username, type, bodyJson, actionArgumentsJson);
        }
    });
}

std::vector<int> CTestPlatform::broadcastConnectionsOf(uint32_t gandryId) {
    std::vector<int> ids;
    onLoop([&] {
        if (m_servers != nullptr) {
            ids = m_servers->broadcastConnectionsOf(gandryId);
        }
    });
    return ids;
}

} // namespace TestPlatform
