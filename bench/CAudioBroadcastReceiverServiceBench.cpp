// Latency of one voice datagram from a UDP peer on loopback until its packet is in the player's
// CAudioPacketQueue (the broadcast receiver's poll loop, transport and media parse, filing and
// the fill callback), beside a bare thread blocked in recvfrom on a plain socket that receives
// the same datagram and signals the same way, in the same run. Compare the two figures: the
// receiver's is meant to stay within 1.5 times the baseline.
#include "Client/CAudioBroadcastReceiverService.h"
#include "Client/CAudioPacketQueue.h"
#include "Client/CMessagePacketQueue.h"
#include "QXThreads/CLogger.h"
#include "QXThreads/CThreadMutexLocker.h"
#include "ThreadServices/CMediaMessage.h"
#include "ThreadServices/CMediaPacket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t MESSAGE_ID = 77;
// A SILK packet of 20 ms is some 40 bytes.
constexpr int PAYLOAD_SIZE = 40;

using Clock = std::chrono::steady_clock;

int boundLoopbackSocket(uint16_t& port) {
    int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (descriptor < 0 || ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no loopback socket");
    }
    port = ntohs(address.sin_port);
    return descriptor;
}

void sendTo(int descriptor, uint16_t port, const std::string& bytes) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::sendto(descriptor, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
}

std::string mediaDatagram(uint32_t sequenceNumber) {
    CMediaPacket packet(PAYLOAD_SIZE);
    packet.setMessageId(MESSAGE_ID);
    packet.setSourceId(1);
    packet.setSequenceNumber(sequenceNumber);
    uint8_t payload[PAYLOAD_SIZE];
    std::memset(payload, 0x5A, sizeof(payload));
    packet.setPayload(payload);
    CMediaMessage message(packet);
    return std::string(reinterpret_cast<const char*>(message.getBytes()), static_cast<size_t>(message.getSize()));
}

void waitFor(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_acquire)) {
    }
}

void BM_ReceiverDatagramToQueue(benchmark::State& state) {
    CLogger::getInstance()->setEnabled(false);
    uint16_t peerPort = 0;
    const int peer = boundLoopbackSocket(peerPort);
    CSocketAddress peerAddress;
    peerAddress.setIp("127.0.0.1");
    peerAddress.setPort(peerPort);

    CAudioPacketQueue queue;
    std::atomic<bool> filed{false};
    auto fired = [](uint32_t, CMessagePacketQueue*, void* context) {
        static_cast<std::atomic<bool>*>(context)->store(true, std::memory_order_release);
    };
    CAudioBroadcastReceiverService receiver;
    receiver.start();
    receiver.addBroadcast(MESSAGE_ID, peerAddress, &queue);
    // The first join tells that the broadcast is filed on the worker.
    char join[64];
    ::recv(peer, join, sizeof(join), 0);

    uint32_t sequence = 0;
    for (auto _ : state) {
        const std::string datagram = mediaDatagram(++sequence);
        queue.setThresholdCallback(fired, 1, &filed);
        const auto start = Clock::now();
        sendTo(peer, receiver.getLocalPort(), datagram);
        waitFor(filed);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        filed = false;
        CThreadMutexLocker locker(&queue.getMutex());
        locker.lock();
        delete queue.findQueue(MESSAGE_ID)->getPacketMap().pop();
    }
    receiver.stop();
    ::close(peer);
    CLogger::getInstance()->setEnabled(true);
}

void BM_BareThreadRecvfrom(benchmark::State& state) {
    uint16_t peerPort = 0, listenerPort = 0;
    const int peer = boundLoopbackSocket(peerPort);
    const int listener = boundLoopbackSocket(listenerPort);
    std::atomic<bool> received{false};
    std::atomic<bool> running{true};
    std::thread bare([&] {
        char buffer[1500];
        while (running.load()) {
            if (::recv(listener, buffer, sizeof(buffer), 0) > 0) {
                received.store(true, std::memory_order_release);
            }
        }
    });
    uint32_t sequence = 0;
    for (auto _ : state) {
        const std::string datagram = mediaDatagram(++sequence);
        const auto start = Clock::now();
        sendTo(peer, listenerPort, datagram);
        waitFor(received);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        received = false;
    }
    running = false;
    sendTo(peer, listenerPort, "end");
    bare.join();
    ::close(listener);
    ::close(peer);
}

} // namespace

BENCHMARK(BM_BareThreadRecvfrom)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_ReceiverDatagramToQueue)->UseManualTime()->MinTime(2.0);
BENCHMARK_MAIN();
