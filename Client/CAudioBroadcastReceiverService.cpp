#include "Client/CAudioBroadcastReceiverService.h"

#include "Client/CAudioPacketQueue.h"
#include "QXThreads/CAutoPointer.h"
#include "QXThreads/CException.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "QXThreads/CTimeStamp.h"
#include "ThreadServices/CMediaMessage.h"
#include "ThreadServices/CMediaPacket.h"
#include "ThreadServices/CMessage.h"
#include "ThreadServices/CMessageException.h"
#include "ThreadServices/CPTTSocket.h"
#include "ThreadServices/CPacketMessage.h"
#include "ThreadServices/CServicePerformAction.h"

#include "JoinAudioBroadcastRequest.pb.h"

#include <iterator>
#include <memory>
#include <poll.h>
#include <sys/socket.h>

namespace {

const char serviceName[] = "AudioBroadcastReceiver";

// Releases the creator's reference when the scope ends.
template <class T> struct CReleaser {
    T* object;
    ~CReleaser() { object->refRelease(); }
};

} // namespace

CAudioBroadcastReceiverService::CAudioBroadcastReceiverService()
    : CUnixRunLoopService(serviceName), socket(nullptr), participantId(0), keepaliveTimer(0), localPort(0),
      workerCondition(&workerMutex), workerActive(false), workerThread(), removalsPosted(0), removalsDone(0) {
    defineInputQueue();
}

CAudioBroadcastReceiverService::~CAudioBroadcastReceiverService() {
    stop();
    cancelKeepaliveTimer();
    closeSocket();
    activeBroadcasts.clear();
}

void CAudioBroadcastReceiverService::setParticipantId(uint32_t value) {
    participantId.store(value, std::memory_order_relaxed);
}

std::string CAudioBroadcastReceiverService::buildJoinDatagram(uint32_t participantId) {
    JoinAudioBroadcastRequest join;
    join.set_participant_id(participantId);
    const std::string payload = join.SerializeAsString();
    CMessage message(CMessage::TYPE_RPC, static_cast<int>(payload.size()));
    message.setPayload(payload.data(), static_cast<int>(payload.size()));
    return std::string(reinterpret_cast<const char*>(message.getBytes()), static_cast<size_t>(message.getSize()));
}

// ---- Calls from other threads ----

void CAudioBroadcastReceiverService::addBroadcast(uint32_t messageId, const CSocketAddress& address,
                                                  CAudioPacketQueue* queue) {
    if (queue == nullptr) {
        log(2, "Refusing broadcast " + std::to_string(messageId) + " from " + address.toString() +
                   " without a packet queue");
        return;
    }
    CAddBroadcastRequest* request = new CAddBroadcastRequest(messageId, address, queue);
    CReleaser<CAddBroadcastRequest> releaser{request};
    performAction(new CAction<CAudioBroadcastReceiverService, CAddBroadcastRequest*>(
        this, &CAudioBroadcastReceiverService::_addBroadcast, request));
}

void CAudioBroadcastReceiverService::removeAudioPacketQueue(CAudioPacketQueue* queue) {
    CRemoveAudioPacketQueueRequest* request = new CRemoveAudioPacketQueueRequest(queue);
    CReleaser<CRemoveAudioPacketQueueRequest> releaser{request};
    runRemoval(new CAction<CAudioBroadcastReceiverService, CRemoveAudioPacketQueueRequest*>(
                   this, &CAudioBroadcastReceiverService::removeQueueOnWorker, request),
               [this, request] { _removeAudioPacketQueue(request); });
}

void CAudioBroadcastReceiverService::removeAllBroadcasts() {
    runRemoval(new CAction<CAudioBroadcastReceiverService>(this, &CAudioBroadcastReceiverService::removeAllOnWorker),
               [this] { _removeAllBroadcasts(); });
}

template <class TDirect> void CAudioBroadcastReceiverService::runRemoval(CActionBase* action, TDirect direct) {
    // Held until the end, whether the worker or this thread runs the removal.
    action->refRetain();
    CReleaser<CActionBase> releaser{action};
    CThreadMutexLocker locker(&workerMutex);
    locker.lock();
    // Without a worker nothing else touches the entries: the removal runs here, under the
    // worker mutex, which a starting or ending worker takes too. On the worker itself a wait
    // would never end.
    if (!workerActive || onWorkerThread()) {
        direct();
        return;
    }
    // Posted under the worker mutex, so that the worker completes removals in the order of
    // their numbers.
    const uint64_t number = ++removalsPosted;
    try {
        performAction(action);
    } catch (const QX_Common::CException&) {
        // The service is stopping: the worker ends without taking more work.
        --removalsPosted;
        while (workerActive) {
            workerCondition.wait();
        }
        direct();
        return;
    }
    while (removalsDone < number && workerActive) {
        workerCondition.wait();
    }
    if (removalsDone < number) {
        // The worker ended before it came to this removal.
        direct();
    }
}

bool CAudioBroadcastReceiverService::onWorkerThread() const {
    return workerActive && pthread_equal(workerThread, pthread_self()) != 0;
}

// Counts a removal as done when its scope ends, also when it threw.
struct CAudioBroadcastReceiverService::CRemovalFinisher {
    CAudioBroadcastReceiverService* service;
    ~CRemovalFinisher() { service->finishRemoval(); }
};

void CAudioBroadcastReceiverService::removeQueueOnWorker(CRemoveAudioPacketQueueRequest* request) {
    CRemovalFinisher finisher{this};
    _removeAudioPacketQueue(request);
}

void CAudioBroadcastReceiverService::removeAllOnWorker() {
    CRemovalFinisher finisher{this};
    _removeAllBroadcasts();
}

void CAudioBroadcastReceiverService::finishRemoval() {
    CThreadMutexLocker locker(&workerMutex);
    locker.lock();
    ++removalsDone;
    workerCondition.broadcast();
}

void CAudioBroadcastReceiverService::sendMediaPacket(const CMediaPacket& packet, const CSocketAddress& destination) {
    CMediaMessage media(packet);
    CAutoPointer<CPacketMessage> message(new CPacketMessage(CPacketMessage::DIRECTION_OUTGOING), false);
    message.get()->setRemoteAddress(destination);
    message.get()->setPacketBuffer(media.getBytes(), media.getSize());
    postMessage(message.get(), nullptr);
    message.release();
}

void CAudioBroadcastReceiverService::flushOutgoingMedia() {
    {
        CThreadMutexLocker locker(&workerMutex);
        locker.lock();
        if (!workerActive || onWorkerThread()) {
            return;
        }
    }
    // Packets and actions share the input queue: the marker runs after every packet before it.
    try {
        performAction(new CAction<CAudioBroadcastReceiverService>(this, &CAudioBroadcastReceiverService::outgoingMediaFlushed),
                      true);
    } catch (const QX_Common::CException&) {
        // The service is stopping; nothing more leaves.
    }
}

// ---- Worker thread ----

void CAudioBroadcastReceiverService::onThreadStart(QX_Thread::CLightWeightThread* thread) {
    {
        CThreadMutexLocker locker(&workerMutex);
        locker.lock();
        workerActive = true;
        workerThread = pthread_self();
    }
    // Without a socket the worker still serves its queue; the next join or tick tries again.
    ensureSocket();
    CUnixRunLoopService::onThreadStart(thread);
}

void CAudioBroadcastReceiverService::onThreadStop(QX_Thread::CLightWeightThread* thread) {
    {
        CThreadMutexLocker locker(&workerMutex);
        locker.lock();
        workerActive = false;
        workerCondition.broadcast();
    }
    CUnixRunLoopService::onThreadStop(thread);
    cancelKeepaliveTimer();
    closeSocket();
}

CPTTSocket* CAudioBroadcastReceiverService::createSocket() {
    return CPTTSocket::create();
}

void CAudioBroadcastReceiverService::openSocket() {
    std::unique_ptr<CPTTSocket> created(createSocket());
    created->bind();
    created->setNonBlocking();
    watchUnixDescriptor(created->getDescriptor(), POLLIN, &CAudioBroadcastReceiverService::socketEventHandler, this);
    socket = created.release();
    localPort.store(socket->getLocalAddress().getPort(), std::memory_order_release);
}

void CAudioBroadcastReceiverService::closeSocket() {
    CPTTSocket* closing = socket;
    socket = nullptr;
    localPort.store(0, std::memory_order_release);
    releaseSocket(closing);
}

void CAudioBroadcastReceiverService::releaseSocket(CPTTSocket* closing) {
    if (closing == nullptr) {
        return;
    }
    try {
        unwatchUnixDescriptor(closing->getDescriptor());
    } catch (const QX_Common::CException&) {
        // Not watched (the watch failed while opening): nothing to undo.
    }
    delete closing;
}

bool CAudioBroadcastReceiverService::ensureSocket() {
    if (socket != nullptr) {
        return true;
    }
    try {
        openSocket();
        return true;
    } catch (const QX_Common::CException& exception) {
        log(2, "Unable to open local socket: " + exception.getMessage());
        return false;
    }
}

void CAudioBroadcastReceiverService::reopenSocket() {
    // The new socket is opened while the old one still holds its port, so the port changes.
    CPTTSocket* old = socket;
    socket = nullptr;
    localPort.store(0, std::memory_order_release);
    ensureSocket();
    releaseSocket(old);
}

void CAudioBroadcastReceiverService::socketEventHandler(int32_t descriptor, int16_t events, void* context) {
    static_cast<CAudioBroadcastReceiverService*>(context)->onSocketEvent(events);
}

void CAudioBroadcastReceiverService::onSocketEvent(int16_t events) {
    if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        log(2, "Received error on local socket, restarting");
        reopenSocket();
        return;
    }
    if ((events & POLLIN) != 0) {
        receiveDatagram();
        return;
    }
    log(2, "Received unhandled event on socket: " + describeEvents(events));
    reopenSocket();
}

void CAudioBroadcastReceiverService::receiveDatagram() {
    if (socket == nullptr) {
        return;
    }
    unsigned char buffer[RECEIVE_BUFFER_SIZE];
    try {
        CSocketAddress source;
        // With MSG_TRUNC the count is the datagram's whole length, so a datagram cut to the
        // buffer is told apart from one that fits.
        const int count = socket->receiveFrom(source, buffer, RECEIVE_BUFFER_SIZE, MSG_TRUNC, 0);
        if (count < 0) {
            return;
        }
        if (count > RECEIVE_BUFFER_SIZE) {
            throw CMessageException("Datagram too long: " + std::to_string(count) + "/" +
                                    std::to_string(RECEIVE_BUFFER_SIZE));
        }
        const CMessage message(buffer, count);
        receivePacket(message, source);
    } catch (const QX_Common::CException& exception) {
        log(2, "Unable to recieve message: " + exception.getMessage());
    }
}

void CAudioBroadcastReceiverService::receivePacket(const CMessage& message, const CSocketAddress& source) {
    auto found = activeBroadcasts.find(source);
    if (found == activeBroadcasts.end()) {
        log(2, "Received packet from unknown source " + source.toString());
        return;
    }
    if (message.getMessageType() != CMessage::TYPE_MEDIA) {
        throw CMessageException("Not a media message: type " + std::to_string(message.getMessageType()));
    }
    std::unique_ptr<CMediaPacket> packet(
        CMediaPacket::parse(message.getPayload(), static_cast<unsigned>(message.getPayloadSize())));
    CBroadcastEntry& entry = found->second;
    if (packet->getMessageId() != entry.messageId) {
        log(2, "Received packet with invalid broadcast ID " + std::to_string(packet->getMessageId()) + "!=" +
                   std::to_string(entry.messageId));
        return;
    }
    entry.queue->addPacket(packet.release());
    entry.packetsReceived = true;
}

bool CAudioBroadcastReceiverService::handleMessage(CServiceMessage* message) {
    if (message->getType() != CServiceMessage::TYPE_PACKET) {
        return false;
    }
    std::unique_ptr<CPacketMessage> packet(static_cast<CPacketMessage*>(message));
    // A failed send loses the packet; the failure is logged as the loop logs any other.
    try {
        if (!ensureSocket()) {
            return true;
        }
        const CDataBuffer& bytes = packet->getPacketBuffer();
        socket->sendTo(packet->getRemoteAddress(), bytes.getData(), static_cast<int>(bytes.getSize()), 0,
                       MEDIA_WRITE_WAIT_MICROSECONDS);
    } catch (const QX_Common::CException& exception) {
        log(2, "Received exception " + exception.getMessage());
    }
    return true;
}

void CAudioBroadcastReceiverService::sendKeepalive(const CBroadcastEntry& entry) {
    if (!ensureSocket()) {
        return;
    }
    try {
        const std::string datagram = buildJoinDatagram(getParticipantId());
        socket->sendTo(entry.address, datagram.data(), static_cast<int>(datagram.size()), 0,
                       KEEPALIVE_WRITE_WAIT_MICROSECONDS);
    } catch (const QX_Common::CException& exception) {
        log(2, "Unable to join broadcast " + std::to_string(entry.messageId) + " at " + entry.address.toString() +
                   ": " + exception.getMessage());
    }
}

void CAudioBroadcastReceiverService::_addBroadcast(CAddBroadcastRequest* request) {
    CAudioPacketQueue* queue = request->getQueue();
    eraseEntriesOf(queue);
    auto existing = activeBroadcasts.find(request->getAddress());
    if (existing != activeBroadcasts.end()) {
        log(2, "Broadcast " + std::to_string(request->getMessageId()) + " replaces broadcast " +
                   std::to_string(existing->second.messageId) + " at " + request->getAddress().toString());
        activeBroadcasts.erase(existing);
    }
    CBroadcastEntry& entry = activeBroadcasts[request->getAddress()];
    entry.messageId = request->getMessageId();
    entry.address = request->getAddress();
    entry.queue = queue;
    entry.packetsReceived = false;
    // The timer first: a first join that fails is repeated at the next tick.
    if (keepaliveTimer.load() == 0) {
        keepaliveTimer = scheduleRepeatingAction(
            QX_Unix::CTimeStamp() + KEEPALIVE_PERIOD_MILLISECONDS, KEEPALIVE_PERIOD_MILLISECONDS,
            new CAction<CAudioBroadcastReceiverService>(this, &CAudioBroadcastReceiverService::onKeepaliveTimer));
    }
    sendKeepalive(entry);
}

void CAudioBroadcastReceiverService::_removeAudioPacketQueue(CRemoveAudioPacketQueueRequest* request) {
    eraseEntriesOf(request->getQueue());
    if (activeBroadcasts.empty()) {
        cancelKeepaliveTimer();
    }
}

void CAudioBroadcastReceiverService::eraseEntriesOf(CAudioPacketQueue* queue) {
    for (auto position = activeBroadcasts.begin(); position != activeBroadcasts.end();) {
        position = position->second.queue == queue ? activeBroadcasts.erase(position) : std::next(position);
    }
}

void CAudioBroadcastReceiverService::_removeAllBroadcasts() {
    if (activeBroadcasts.empty()) {
        return;
    }
    activeBroadcasts.clear();
    cancelKeepaliveTimer();
}

void CAudioBroadcastReceiverService::onKeepaliveTimer() {
    // A socket lost to a failed reopen comes back here.
    ensureSocket();
    for (auto position = activeBroadcasts.begin(); position != activeBroadcasts.end();) {
        CBroadcastEntry& entry = position->second;
        bool queued;
        {
            CThreadMutexLocker locker(&entry.queue->getMutex());
            locker.lock();
            queued = entry.queue->findQueue(entry.messageId) != nullptr;
        }
        if (queued || !entry.packetsReceived) {
            sendKeepalive(entry);
            ++position;
        } else {
            position = activeBroadcasts.erase(position);
        }
    }
    if (activeBroadcasts.empty()) {
        cancelKeepaliveTimer();
    }
}

void CAudioBroadcastReceiverService::cancelKeepaliveTimer() {
    const int32_t taskId = keepaliveTimer.exchange(0);
    if (taskId == 0) {
        return;
    }
    try {
        cancelScheduledAction(taskId);
    } catch (const QX_Common::CException& exception) {
        log(2, "Unable to cancel the keep-alive timer: " + exception.getMessage());
    }
}
