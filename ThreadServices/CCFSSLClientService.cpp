#include "ThreadServices/CCFSSLClientService.h"

#include "QXThreads/CAutoPointer.h"
#include "QXThreads/CDataBuffer.h"
#include "QXThreads/CException.h"
#include "QXThreads/CIllegalStateException.h"
#include "QXThreads/CNotFoundException.h"
#include "QXThreads/CStreamEndOfFileException.h"
#include "QXThreads/CStreamException.h"
#include "ThreadServices/CCFConnectionRequestMessage.h"
#include "ThreadServices/CCFConnectionStatusUpdateMessage.h"
#include "ThreadServices/CCFStreamErrorException.h"
#include "ThreadServices/CConnectionRequestMessage.h"
#include "ThreadServices/CConnectionStatusUpdateMessage.h"
#include "ThreadServices/CMessage.h"
#include "ThreadServices/CMessagePacketMessage.h"
#include "ThreadServices/CSendConfirmationMessage.h"
#include "ThreadServices/CServicePerformAction.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

const unsigned READ_EVENTS =
    Platform::CTLSClientStream::EventOpenCompleted | Platform::CTLSClientStream::EventHasBytesAvailable |
    Platform::CTLSClientStream::EventErrorOccurred | Platform::CTLSClientStream::EventEndEncountered;
const unsigned WRITE_EVENTS = Platform::CTLSClientStream::EventCanAcceptBytes |
                              Platform::CTLSClientStream::EventErrorOccurred |
                              Platform::CTLSClientStream::EventEndEncountered;

// Keeps a connection alive while its events are handled: ending it removes it from the map.
class CConnectionHold {
public:
    explicit CConnectionHold(CRefCountedObject* object) : object(object) { object->refRetain(); }
    ~CConnectionHold() { object->refRelease(); }
    CConnectionHold(const CConnectionHold&) = delete;
    CConnectionHold& operator=(const CConnectionHold&) = delete;

private:
    CRefCountedObject* object;
};

// The stream's error for a status report, null when it has none.
const Platform::CStreamError* errorOf(const Platform::CTLSClientStream& stream) {
    return stream.getError().isSet() ? &stream.getError() : nullptr;
}

// Frames queued together go out in one write, and so in one TLS record, as long as they fit.
const uint32_t COALESCED_FRAME_BYTES = 16 * 1024;

std::string dottedAddress(const CSocketAddress& address) {
    in_addr raw{};
    raw.s_addr = htonl(address.getIp());
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &raw, text, sizeof(text)) != nullptr ? text : "";
}

} // namespace

CCFSSLClientService::CConnection::CConnection(const CSocketAddress& remoteAddress, int callerRef)
    : remoteAddress(remoteAddress), connectionId(0), connected(false), terminated(false),
      currentData(nullptr), currentSize(0), writeOffset(0), writable(false), readCount(0),
      readerState(READER_START_BYTE), lengthBytes{0, 0, 0, 0}, lengthCount(0), sendSequenceCounter(0),
      callerRef(callerRef) {}

CCFSSLClientService::CConnection::~CConnection() {
    stream.reset();
}

std::string CCFSSLClientService::CConnection::toString() const {
    return "(socketFD=" + std::to_string(connectionId) + ",remoteAddress=" + remoteAddress.toString() +
           ",callerRef=" + std::to_string(callerRef) + ")";
}

CConnectionId CCFSSLClientService::CConnection::getTcpId() const {
    return CConnectionId(static_cast<uint32_t>(connectionId), remoteAddress, ConnectionIdTypeTcp, callerRef);
}

CCFSSLClientService::CCFSSLClientService()
    : CCFRunLoopService("CFSSLClientService"),
      connections("sslConnection", &CConnection::getConnectionId, &CConnection::getReadStream,
                  &CConnection::getWriteStream),
      nextConnectionId(1), openTimeoutMilliseconds(OPEN_TIMEOUT_MILLISECONDS),
      frameStallMilliseconds(FRAME_STALL_MILLISECONDS) {
    defineInputQueue();
}

CCFSSLClientService::~CCFSSLClientService() {
    // A time-out left scheduled would reach this service after it has gone.
    cancelScheduledChecks();
    connections.clear();
    for (CServiceMessage* message : receivedBatch) {
        delete message;
    }
}

void CCFSSLClientService::stop() {
    CCFRunLoopService::stop();
    // The worker has ended: the checks' tables are this thread's now. A check that fires while
    // it is cancelled has finished posting (to the stopped queue) when the cancel returns.
    cancelScheduledChecks();
}

void CCFSSLClientService::cancelScheduledChecks() {
    std::vector<int32_t> tasks;
    for (const auto& [connectionId, task] : openTimeouts) {
        tasks.push_back(task);
    }
    for (const auto& [connectionId, watch] : frameWatches) {
        tasks.push_back(watch.task);
    }
    for (const int32_t task : tasks) {
        try {
            cancelScheduledAction(task);
        } catch (const QX_Common::CException&) {
            // It has fired: its action went to the stopped queue and was dropped there.
        }
    }
    openTimeouts.clear();
    frameWatches.clear();
}

void CCFSSLClientService::connect(const CSocketAddress& remote,
                                  const Platform::CStreamSettings* readProperties,
                                  const Platform::CStreamSettings* writeProperties) {
    connect(remote, readProperties, writeProperties, 0);
}

void CCFSSLClientService::connect(const CSocketAddress& remote,
                                  const Platform::CStreamSettings* readProperties,
                                  const Platform::CStreamSettings* writeProperties, int callerRef) {
    CAutoPointer<CCFConnectionRequestMessage> request(
        new CCFConnectionRequestMessage(CConnectionRequestMessage::KIND_OPEN), false);
    request.get()->setRemoteAddress(remote);
    request.get()->setReadStreamProperties(readProperties);
    request.get()->setWriteStreamProperties(writeProperties);
    request.get()->setCallerRef(callerRef);
    postMessage(request.get(), this);
    request.release();
}

void CCFSSLClientService::send(CMessage* message, const CConnectionId& id) {
    CAutoPointer<CMessagePacketMessage> packet(
        new CMessagePacketMessage(CPacketMessage::DIRECTION_OUTGOING, message, id), false);
    postMessage(packet.get(), this);
    packet.release();
}

void CCFSSLClientService::closeConnection(const CConnectionId& id) {
    CServiceMessage::CCompletionNotifier notifier;
    auto* request = new CConnectionRequestMessage(CConnectionRequestMessage::KIND_CLOSE);
    request->setConnectionId(id);
    request->setCompletionNotifier(&notifier);
    try {
        postMessage(request, this);
    } catch (...) {
        delete request;
        throw;
    }
    notifier.wait();
}

void CCFSSLClientService::dropConnection(const CConnectionId& id, ConnectionFailureCause cause) {
    auto* request = new CDropRequest(id, cause);
    CConnectionHold hold(request);
    request->refRelease();
    performAction(
        new CAction<CCFSSLClientService, CDropRequest*>(this, &CCFSSLClientService::onDropRequest, request));
}

void CCFSSLClientService::onDropRequest(CDropRequest* request) {
    CConnection* connection;
    try {
        connection = connections.get(CConnectionIdIndex(), static_cast<int>(request->id.getId()));
    } catch (const CNotFoundException&) {
        return;
    }
    if (connection->terminated) {
        return;
    }
    CConnectionHold hold(connection);
    Platform::CStreamError error;
    error.domain = Platform::CStreamError::EDomain::Posix;
    error.code = ETIMEDOUT;
    error.description = "Dropped by its owner";
    terminateConnection(connection, CConnectionStatusUpdateMessage::STATUS_TERMINATED, request->cause,
                        &error);
}

void CCFSSLClientService::setOption(int option) {}

bool CCFSSLClientService::handleMessage(CServiceMessage* message) {
    if (message->getType() != CServiceMessage::TYPE_PACKET) {
        // Whatever else comes (a close above all) finds the earlier sends written.
        flushHeldSends();
    }
    // A failure leaves the message to the dispatch, which deletes it after logging.
    if (message->getType() == CServiceMessage::TYPE_PACKET) {
        auto* packet = dynamic_cast<CMessagePacketMessage*>(message);
        if (packet == nullptr) {
            // Only transport messages travel on these connections; a bare datagram has no place.
            throw QX_Common::CIllegalStateException("Service accepts only transport message packets");
        }
        if (packet->getDirection() != CPacketMessage::DIRECTION_OUTGOING) {
            throw QX_Common::CIllegalStateException("Service does not accept incoming direction");
        }
        sendPacket(packet);
    } else if (message->getType() == CServiceMessage::TYPE_CONNECTION_REQUEST) {
        handleConnectionRequest(static_cast<CConnectionRequestMessage*>(message));
    } else {
        return false;
    }
    delete message;
    return true;
}

void CCFSSLClientService::handleConnectionRequest(CConnectionRequestMessage* request) {
    if (request->getKind() == CConnectionRequestMessage::KIND_CLOSE) {
        CConnection* connection =
            connections.get(CConnectionIdIndex(), static_cast<int>(request->getConnectionId().getId()));
        CConnectionHold hold(connection);
        terminateConnection(connection, CConnectionStatusUpdateMessage::STATUS_TERMINATED,
                            ConnectionFailureCauseRequest, nullptr);
        return;
    }
    if (request->getKind() != CConnectionRequestMessage::KIND_OPEN) {
        return;
    }
    const Platform::CStreamSettings* readProperties = nullptr;
    const Platform::CStreamSettings* writeProperties = nullptr;
    int callerRef = 0;
    if (auto* cfRequest = dynamic_cast<CCFConnectionRequestMessage*>(request)) {
        readProperties = cfRequest->getReadStreamProperties();
        writeProperties = cfRequest->getWriteStreamProperties();
        callerRef = cfRequest->getCallerRef();
    }
    bool failed = false;
    try {
        openConnection(request->getRemoteAddress(), readProperties, writeProperties, callerRef);
    } catch (const QX_Common::CException&) {
        failed = true;
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        // Id 0 belongs to no connection, so the report cannot be taken for a live one.
        CConnectionId id(0, request->getRemoteAddress(), ConnectionIdTypeTcp, callerRef);
        auto* status =
            new CConnectionStatusUpdateMessage(id, CConnectionStatusUpdateMessage::STATUS_COULD_NOT_CONNECT);
        status->setFailureCause(ConnectionFailureCauseUnknown);
        routeMessage(PORT_CONNECTION_STATUS, status);
    }
}

void CCFSSLClientService::openConnection(const CSocketAddress& remote,
                                         const Platform::CStreamSettings* readProperties,
                                         const Platform::CStreamSettings* writeProperties, int callerRef) {
    auto* connection = new CConnection(remote, callerRef);
    // Every failure releases the connection, which closes whatever it opened; it takes no id.
    CConnectionHold creation(connection);
    connection->refRelease();

    connection->stream = std::make_unique<Platform::CTLSClientStream>(getEventLoop());
    Platform::CTLSClientStream* stream = connection->stream.get();
    // Both sides share one TLS session: the settings given last are the ones used.
    if (readProperties != nullptr) {
        stream->setSettings(*readProperties);
    }
    if (writeProperties != nullptr) {
        stream->setSettings(*writeProperties);
    }
    scheduleReadStream(stream, READ_EVENTS,
                       [this](Platform::CTLSClientStream& s, Platform::CTLSClientStream::EEvent e) {
                           onReadStreamEvent(s, e);
                       });
    scheduleWriteStream(stream, WRITE_EVENTS,
                        [this](Platform::CTLSClientStream& s, Platform::CTLSClientStream::EEvent e) {
                            onWriteStreamEvent(s, e);
                        });
    if (!stream->open(dottedAddress(remote), remote.getPort())) {
        unscheduleReadStream(stream);
        unscheduleWriteStream(stream);
        throw CCFStreamErrorException("Unable to open read stream", stream->getError());
    }
    connection->connectionId = nextConnectionId;
    connections.add(connection);
    ++nextConnectionId;

    auto* timeout = new CConnectionTimer(connection->connectionId);
    CConnectionHold timeoutHold(timeout);
    timeout->refRelease();
    const uint32_t delay = static_cast<uint32_t>(std::max<int32_t>(openTimeoutMilliseconds.load(), 1));
    openTimeouts[connection->connectionId] = scheduleAction(
        QX_Unix::CTimeStamp() + delay, new CAction<CCFSSLClientService, CConnectionTimer*>(
                                           this, &CCFSSLClientService::onOpenTimeout, timeout));
}

void CCFSSLClientService::onOpenTimeout(CConnectionTimer* timeout) {
    openTimeouts.erase(timeout->connectionId);
    CConnection* connection;
    try {
        connection = connections.get(CConnectionIdIndex(), timeout->connectionId);
    } catch (const CNotFoundException&) {
        return;
    }
    if (connection->connected || connection->terminated) {
        return;
    }
    CConnectionHold hold(connection);
    Platform::CStreamError error;
    error.domain = Platform::CStreamError::EDomain::Posix;
    error.code = ETIMEDOUT;
    error.description = "Timed out after " + std::to_string(openTimeoutMilliseconds.load()) +
                        " ms opening the connection";
    terminateConnection(connection, CConnectionStatusUpdateMessage::STATUS_COULD_NOT_CONNECT,
                        ConnectionFailureCauseResponseTimeout, &error);
}

void CCFSSLClientService::watchFrame(CConnection* connection) {
    const auto stall = std::chrono::milliseconds(std::max<int32_t>(frameStallMilliseconds.load(), 1));
    const auto due = connection->frameProgress + stall;
    auto scheduled = frameWatches.find(connection->connectionId);
    if (scheduled != frameWatches.end()) {
        if (scheduled->second.due <= due) {
            // A check comes in time; it sets the next one when the frame is still under way.
            return;
        }
        // Set for a longer stall time than the one in force now.
        cancelFrameWatch(connection->connectionId);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    auto* watch = new CConnectionTimer(connection->connectionId);
    CConnectionHold hold(watch);
    watch->refRelease();
    const int32_t task = scheduleAction(
        QX_Unix::CTimeStamp() + static_cast<uint32_t>(std::max<long long>(left.count(), 1)),
        new CAction<CCFSSLClientService, CConnectionTimer*>(this, &CCFSSLClientService::onFrameWatch, watch));
    frameWatches[connection->connectionId] = CFrameWatch{task, due, watch};
}

void CCFSSLClientService::onFrameWatch(CConnectionTimer* watch) {
    auto scheduled = frameWatches.find(watch->connectionId);
    if (scheduled == frameWatches.end() || scheduled->second.timer != watch) {
        // A check that was replaced after it had fallen due.
        return;
    }
    frameWatches.erase(scheduled);
    CConnection* connection;
    try {
        connection = connections.get(CConnectionIdIndex(), watch->connectionId);
    } catch (const CNotFoundException&) {
        return;
    }
    if (connection->terminated || connection->readerState == READER_START_BYTE) {
        // Between frames: the next one is watched when it begins.
        return;
    }
    const int32_t stall = frameStallMilliseconds.load();
    if (std::chrono::steady_clock::now() - connection->frameProgress < std::chrono::milliseconds(stall)) {
        // Bytes came since this check was set: the next is due a stall time after the last.
        watchFrame(connection);
        return;
    }
    CConnectionHold hold(connection);
    Platform::CStreamError error;
    error.domain = Platform::CStreamError::EDomain::Posix;
    error.code = ETIMEDOUT;
    error.description = "No byte of the frame being read for " + std::to_string(stall) + " ms";
    terminateConnection(connection, CConnectionStatusUpdateMessage::STATUS_TERMINATED,
                        ConnectionFailureCauseIdleTimeout, &error);
}

void CCFSSLClientService::cancelFrameWatch(int connectionId) {
    auto entry = frameWatches.find(connectionId);
    if (entry == frameWatches.end()) {
        return;
    }
    try {
        cancelScheduledAction(entry->second.task);
    } catch (const QX_Common::CException&) {
        // It has fired: its action finds the connection gone or a newer check and does nothing.
    }
    frameWatches.erase(entry);
}

void CCFSSLClientService::cancelOpenTimeout(int connectionId) {
    auto entry = openTimeouts.find(connectionId);
    if (entry == openTimeouts.end()) {
        return;
    }
    try {
        cancelScheduledAction(entry->second);
    } catch (const QX_Common::CException&) {
        // It has fired: its action finds the connection open or gone and does nothing.
    }
    openTimeouts.erase(entry);
}

CCFSSLClientService::CConnection* CCFSSLClientService::findByStream(Platform::CTLSClientStream& stream,
                                                                    bool readSide, unsigned events) {
    try {
        return readSide ? connections.get(CReadStreamIndex(), &stream)
                        : connections.get(CWriteStreamIndex(), &stream);
    } catch (const CNotFoundException&) {
        log(2, "Received events " + std::to_string(events) + (readSide ? " on read" : " on write") +
                   " stream with undefined connection");
        return nullptr;
    }
}

void CCFSSLClientService::onReadStreamEvent(Platform::CTLSClientStream& stream,
                                            Platform::CTLSClientStream::EEvent event) {
    CConnection* connection = findByStream(stream, true, event);
    if (connection == nullptr) {
        return;
    }
    CConnectionHold hold(connection);
    try {
        switch (event) {
        case Platform::CTLSClientStream::EventOpenCompleted:
            onOpenCompleted(connection);
            break;
        case Platform::CTLSClientStream::EventHasBytesAvailable:
            readAvailableFrames(connection);
            break;
        case Platform::CTLSClientStream::EventEndEncountered:
            terminateConnection(connection, CConnectionStatusUpdateMessage::STATUS_TERMINATED,
                                ConnectionFailureCauseOther, errorOf(stream));
            break;
        case Platform::CTLSClientStream::EventErrorOccurred:
            terminateConnection(connection,
                                connection->connected
                                    ? CConnectionStatusUpdateMessage::STATUS_TERMINATED
                                    : CConnectionStatusUpdateMessage::STATUS_COULD_NOT_CONNECT,
                                ConnectionFailureCauseOther, errorOf(stream));
            break;
        default:
            break;
        }
    } catch (const QX_Common::CException&) {
        if (!connection->terminated) {
            terminateConnection(connection, CConnectionStatusUpdateMessage::STATUS_TERMINATED,
                                ConnectionFailureCauseNetworkFailure, errorOf(stream));
        }
    }
    if (!receivedBatch.empty()) {
        // What was read before a failure that had already ended the connection.
        try {
            flushReceivedMessages();
        } catch (const QX_Common::CException& exception) {
            log(2, "Received exception " + exception.getMessage());
        }
    }
}

void CCFSSLClientService::onWriteStreamEvent(Platform::CTLSClientStream& stream,
                                             Platform::CTLSClientStream::EEvent event) {
    CConnection* connection = findByStream(stream, false, event);
    if (connection == nullptr) {
        return;
    }
    CConnectionHold hold(connection);
    try {
        if (event == Platform::CTLSClientStream::EventCanAcceptBytes) {
            connection->writable = true;
            flushSendQueue(connection);
        } else if (event == Platform::CTLSClientStream::EventErrorOccurred) {
            bool connected = connection->connected;
            terminateConnection(connection,
                                connected ? CConnectionStatusUpdateMessage::STATUS_TERMINATED
                                          : CConnectionStatusUpdateMessage::STATUS_COULD_NOT_CONNECT,
                                connected ? ConnectionFailureCauseNetworkFailure
                                          : ConnectionFailureCauseOther,
                                errorOf(stream));
        }
        // The read side reports the end.
    } catch (const QX_Common::CException&) {
        if (!connection->terminated) {
            terminateConnection(connection, CConnectionStatusUpdateMessage::STATUS_TERMINATED,
                                ConnectionFailureCauseNetworkFailure, errorOf(stream));
        }
    }
}

void CCFSSLClientService::onOpenCompleted(CConnection* connection) {
    cancelOpenTimeout(connection->connectionId);
    connection->connected = true;
    connection->readerState = READER_START_BYTE;
    connection->readBody.clear();
    routeMessage(PORT_CONNECTION_STATUS,
                 new CConnectionStatusUpdateMessage(connection->getTcpId(),
                                                    CConnectionStatusUpdateMessage::STATUS_ESTABLISHED));
}

void CCFSSLClientService::terminateConnection(CConnection* connection, int status,
                                              ConnectionFailureCause cause,
                                              const Platform::CStreamError* error) {
    connection->terminated = true;
    cancelOpenTimeout(connection->connectionId);
    cancelFrameWatch(connection->connectionId);
    // The messages read before the end reach their receivers before it does.
    if (!receivedBatch.empty()) {
        try {
            flushReceivedMessages();
        } catch (const QX_Common::CException& exception) {
            log(2, "Received exception " + exception.getMessage());
        }
    }
    // Why the stream failed (a refused certificate names the check that refused it): the
    // receivers of the report only learn that it ended.
    if (error != nullptr && !error->description.empty()) {
        log(2, "Connection " + connection->toString() + " failed: " + error->description);
    }
    Platform::CTLSClientStream* stream = connection->stream.get();
    unscheduleReadStream(stream);
    unscheduleWriteStream(stream);
    // The error belongs to the stream, which may go with the connection: report a copy.
    std::unique_ptr<Platform::CStreamError> errorCopy;
    if (error != nullptr) {
        errorCopy = std::make_unique<Platform::CStreamError>(*error);
    }
    CConnectionId id = connection->getTcpId();
    // Out of the map first: a hook that fails still leaves no half-ended connection behind.
    connections.remove(connection);
    onConnectionStatus(id, status, cause, errorCopy.get());
}

void CCFSSLClientService::onMessageReceived(const CConnectionId& id, CMessage* message) {
    auto* packet = new CMessagePacketMessage(CPacketMessage::DIRECTION_INCOMING, message, id);
    if (!holdingReceived) {
        routeMessage(PORT_RECEIVED_MESSAGES, packet);
        return;
    }
    try {
        receivedBatch.push_back(packet);
    } catch (...) {
        delete packet;
        throw;
    }
}

void CCFSSLClientService::flushReceivedMessages() {
    if (receivedBatch.empty()) {
        return;
    }
    std::vector<CServiceMessage*> batch;
    batch.swap(receivedBatch);
    routeMessages(PORT_RECEIVED_MESSAGES, batch);
}

void CCFSSLClientService::onConnectionStatus(const CConnectionId& id, int status,
                                             ConnectionFailureCause cause,
                                             const Platform::CStreamError* error) {
    auto* update = new CCFConnectionStatusUpdateMessage(id, status);
    update->setFailureCause(cause);
    if (error != nullptr) {
        update->setError(error->description);
    }
    routeMessage(PORT_CONNECTION_STATUS, update);
}

void CCFSSLClientService::sendPacket(CMessagePacketMessage* packet) {
    CConnection* connection =
        connections.get(CConnectionIdIndex(), static_cast<int>(packet->getConnectionId().getId()));
    CMessage* message = packet->getMessage();
    // Numbered before the counter moves, so that a message that takes no number (which
    // throws here) does not use one up.
    uint32_t sequenceNumber = connection->sendSequenceCounter + 1;
    message->setSequenceNumber(sequenceNumber);
    connection->sendSequenceCounter = sequenceNumber;
    if (packet->isConfirmationRequested()) {
        message->setFlags(CMessage::FLAG_CONFIRMATION_REQUESTED);
    }

    uint32_t size = static_cast<uint32_t>(message->getSize());
    bool shortFrame = size < LONG_FRAME_THRESHOLD;
    uint32_t headerSize = shortFrame ? 3 : 5;
    // A frame beyond the data buffer's maximum is refused here, before anything is queued.
    CDataBuffer::checkSize(size + headerSize);
    uint8_t header[5];
    if (shortFrame) {
        header[0] = FRAME_SHORT;
        header[1] = static_cast<uint8_t>(size >> 8);
        header[2] = static_cast<uint8_t>(size);
    } else {
        header[0] = FRAME_LONG;
        header[1] = static_cast<uint8_t>(size >> 24);
        header[2] = static_cast<uint8_t>(size >> 16);
        header[3] = static_cast<uint8_t>(size >> 8);
        header[4] = static_cast<uint8_t>(size);
    }
    CConnection::COutgoingFrame frame;
    frame.size = size + headerSize;
    if (message->getFrontRoom() >= static_cast<int>(headerSize)) {
        // The header goes right in front of the message: header and message are the frame, and
        // the message's bytes are never copied on their way to the stream.
        frame.message.reset(packet->takeMessage());
        uint8_t* start = frame.message->getBytes() - headerSize;
        std::memcpy(start, header, headerSize);
        frame.data = start;
    } else {
        frame.copy.resize(frame.size);
        std::memcpy(frame.copy.data(), header, headerSize);
        std::memcpy(frame.copy.data() + headerSize, message->getBytes(), size);
        frame.data = frame.copy.data();
    }
    connection->sendQueue.push_back(std::move(frame));
    if (packet->isConfirmationRequested()) {
        std::unique_ptr<QX_Common::COwnedPointer> replica(packet->getConfirmation().replicate());
        connection->pendingConfirmations[sequenceNumber] = *replica;
    }
    if (isServingBatch()) {
        // Written with the hand-over's other sends once it has been served.
        if (std::find(heldSends.begin(), heldSends.end(), connection->connectionId) == heldSends.end()) {
            heldSends.push_back(connection->connectionId);
        }
        return;
    }
    flushSendQueue(connection);
}

void CCFSSLClientService::onInputBatchServed() {
    flushHeldSends();
}

void CCFSSLClientService::flushHeldSends() {
    for (size_t i = 0; i < heldSends.size(); ++i) {
        CConnection* connection;
        try {
            connection = connections.get(CConnectionIdIndex(), heldSends[i]);
        } catch (const CNotFoundException&) {
            // Ended meanwhile, its frames with it.
            continue;
        }
        CConnectionHold hold(connection);
        try {
            flushSendQueue(connection);
        } catch (const QX_Common::CException& exception) {
            // As for a send written at once: the stream reports its failure as an event, which
            // ends the connection.
            log(2, "Received exception " + exception.getMessage());
        }
    }
    heldSends.clear();
}

void CCFSSLClientService::flushSendQueue(CConnection* connection) {
    while (connection->writable) {
        if (connection->currentData != nullptr) {
            int remaining = static_cast<int>(connection->currentSize) - connection->writeOffset;
            int written = writeToStream(connection, connection->currentData + connection->writeOffset, remaining);
            if (written < remaining) {
                connection->writeOffset += written;
                connection->writable = false;
                return;
            }
            connection->currentData = nullptr;
            connection->currentFrame = CConnection::COutgoingFrame();
        } else {
            if (connection->sendQueue.empty()) {
                return;
            }
            takeNextWrite(connection);
        }
    }
}

void CCFSSLClientService::takeNextWrite(CConnection* connection) {
    std::deque<CConnection::COutgoingFrame>& queue = connection->sendQueue;
    uint32_t total = queue.front().size;
    size_t count = 1;
    while (count < queue.size() && total + queue[count].size <= COALESCED_FRAME_BYTES) {
        total += queue[count].size;
        ++count;
    }
    connection->writeOffset = 0;
    if (count == 1) {
        // Written from where it lies.
        connection->currentFrame = std::move(queue.front());
        queue.pop_front();
        connection->currentData = connection->currentFrame.data;
        connection->currentSize = connection->currentFrame.size;
        return;
    }
    // Small frames are joined, so that they travel in one record rather than one each.
    std::vector<uint8_t>& joined = connection->joinedFrames;
    joined.clear();
    joined.reserve(COALESCED_FRAME_BYTES);
    for (size_t i = 0; i < count; ++i) {
        const CConnection::COutgoingFrame& frame = queue.front();
        joined.insert(joined.end(), frame.data, frame.data + frame.size);
        queue.pop_front();
    }
    connection->currentData = joined.data();
    connection->currentSize = total;
}

int CCFSSLClientService::writeToStream(CConnection* connection, const uint8_t* data, int length) {
    Platform::CTLSClientStream* stream = connection->stream.get();
    ssize_t written = stream->write(data, static_cast<size_t>(length));
    if (written < 0) {
        if (stream->wouldBlock()) {
            // The stream is full: nothing was taken, and can-accept-bytes will follow.
            return 0;
        }
        throw QX_Unix::CStreamException("Write stream error");
    }
    if (written == 0) {
        throw QX_Unix::CStreamEndOfFileException("write stream closed");
    }
    return static_cast<int>(written);
}

int CCFSSLClientService::readFromStream(CConnection* connection, uint8_t* buffer, int length) {
    Platform::CTLSClientStream* stream = connection->stream.get();
    ssize_t count = stream->read(buffer, static_cast<size_t>(length));
    if (count < 0) {
        if (stream->wouldBlock()) {
            return 0;
        }
        throw QX_Unix::CStreamException("Read stream error");
    }
    if (count == 0) {
        throw QX_Unix::CStreamEndOfFileException("Read stream closed");
    }
    return static_cast<int>(count);
}

void CCFSSLClientService::readAvailableFrames(CConnection* connection) {
    Platform::CTLSClientStream* stream = connection->stream.get();
    holdingReceived = true;
    try {
        int budget = READ_BYTES_PER_EVENT;
        for (;;) {
            const int count = readFrames(connection);
            budget -= count;
            if (count == 0 || connection->terminated || budget <= 0 || !stream->hasBytesAvailable()) {
                break;
            }
        }
    } catch (...) {
        holdingReceived = false;
        throw;
    }
    holdingReceived = false;
    flushReceivedMessages();
}

int CCFSSLClientService::readFrames(CConnection* connection) {
    int read = 0;
    switch (connection->readerState) {
    case READER_START_BYTE: {
        uint8_t startByte;
        read = readFromStream(connection, &startByte, 1);
        if (read == 1) {
            if (startByte == FRAME_SHORT) {
                connection->readerState = READER_SHORT_LENGTH;
                connection->lengthCount = 0;
            } else if (startByte == FRAME_LONG) {
                connection->readerState = READER_LONG_LENGTH;
                connection->lengthCount = 0;
            }
            if (connection->readerState != READER_START_BYTE) {
                connection->frameProgress = std::chrono::steady_clock::now();
                watchFrame(connection);
            }
        }
        break;
    }
    case READER_SHORT_LENGTH:
    case READER_LONG_LENGTH: {
        int needed = connection->readerState == READER_SHORT_LENGTH ? 2 : 4;
        const int count = readFromStream(connection, connection->lengthBytes + connection->lengthCount,
                                         needed - connection->lengthCount);
        read = count;
        if (count > 0) {
            connection->frameProgress = std::chrono::steady_clock::now();
        }
        connection->lengthCount += count;
        if (connection->lengthCount < needed) {
            // The length bytes read so far are kept; the next event reads the rest.
            log(2, "Short ready while reading size");
            break;
        }
        uint32_t length = 0;
        for (int i = 0; i < needed; ++i) {
            length = (length << 8) | connection->lengthBytes[i];
        }
        connection->lengthCount = 0;
        // A length a data buffer cannot hold throws here and ends the connection.
        CDataBuffer::checkSize(length);
        // Read straight into the bytes the message will own: no copy once the frame is whole.
        connection->readBody.resize(length);
        connection->readCount = 0;
        connection->readerState = READER_BODY;
        if (length == 0) {
            // Nothing to wait for: an empty body is handled (and refused) at once.
            completeFrame(connection);
        }
        break;
    }
    case READER_BODY: {
        std::vector<uint8_t>& body = connection->readBody;
        int wanted = static_cast<int>(body.size()) - connection->readCount;
        const int count = readFromStream(connection, body.data() + connection->readCount, wanted);
        read = count;
        if (count > 0) {
            connection->frameProgress = std::chrono::steady_clock::now();
        }
        connection->readCount += count;
        if (connection->readCount == static_cast<int>(body.size())) {
            completeFrame(connection);
        }
        break;
    }
    default:
        break;
    }
    return read;
}

void CCFSSLClientService::completeFrame(CConnection* connection) {
    std::vector<uint8_t> body;
    body.swap(connection->readBody);
    connection->readerState = READER_START_BYTE;
    handleFrameBody(connection, std::move(body));
}

void CCFSSLClientService::handleFrameBody(CConnection* connection, std::vector<uint8_t>&& body) {
    CMessage* message = CMessage::parse(std::move(body));
    if (message->getMessageType() == CMessage::TYPE_ACK) {
        CAutoPointer<CMessage> ack(message, false);
        uint32_t sequenceNumber = ack.get()->getSequenceNumber();
        auto pending = connection->pendingConfirmations.find(sequenceNumber);
        if (pending != connection->pendingConfirmations.end()) {
            // After the messages read before the ACK, as they came.
            flushReceivedMessages();
            auto* confirmation = new CSendConfirmationMessage(connection->getTcpId(), pending->second);
            connection->pendingConfirmations.erase(pending);
            routeMessage(PORT_CONNECTION_STATUS, confirmation);
        } else {
            log(2, "Connection " + connection->toString() +
                       " recieved ACK while not expecting confirmation for sequence " +
                       std::to_string(sequenceNumber));
        }
        return;
    }
    onMessageReceived(connection->getTcpId(), message);
}
