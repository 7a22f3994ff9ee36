#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

// A single-producer single-consumer ring of samples that never locks or allocates after
// construction: the device's capture thread writes, the engine's input thread reads.
class CSampleRing {
public:
    explicit CSampleRing(unsigned capacity)
        : samples(new std::int16_t[capacity]), capacity(capacity), readCount(0), writeCount(0) {}

    unsigned available() const {
        return static_cast<unsigned>(writeCount.load(std::memory_order_acquire) - readCount.load(std::memory_order_acquire));
    }

    // All or nothing: false (nothing written) when there is no room for every sample.
    bool write(const std::int16_t* in, unsigned count) {
        const std::uint64_t written = writeCount.load(std::memory_order_relaxed);
        if (capacity - (written - readCount.load(std::memory_order_acquire)) < count) {
            return false;
        }
        copyIn(in, count, static_cast<unsigned>(written % capacity));
        writeCount.store(written + count, std::memory_order_release);
        return true;
    }

    // Reads up to count samples; returns how many.
    unsigned read(std::int16_t* out, unsigned count) {
        const std::uint64_t taken = readCount.load(std::memory_order_relaxed);
        const unsigned ready = static_cast<unsigned>(writeCount.load(std::memory_order_acquire) - taken);
        const unsigned n = count < ready ? count : ready;
        copyOut(out, n, static_cast<unsigned>(taken % capacity));
        readCount.store(taken + n, std::memory_order_release);
        return n;
    }

    void clear() { readCount.store(writeCount.load(std::memory_order_acquire), std::memory_order_release); }

private:
    // Copy count samples into or out of the storage from index start on, in at most two runs:
    // up to the storage's end, then on from its beginning.
    void copyIn(const std::int16_t* in, unsigned count, unsigned start) {
        if (count == 0) {
            return;
        }
        const unsigned first = count < capacity - start ? count : capacity - start;
        std::memcpy(samples.get() + start, in, first * sizeof(std::int16_t));
        if (count > first) {
            std::memcpy(samples.get(), in + first, (count - first) * sizeof(std::int16_t));
        }
    }
    void copyOut(std::int16_t* out, unsigned count, unsigned start) const {
        if (count == 0) {
            return;
        }
        const unsigned first = count < capacity - start ? count : capacity - start;
        std::memcpy(out, samples.get() + start, first * sizeof(std::int16_t));
        if (count > first) {
            std::memcpy(out + first, samples.get(), (count - first) * sizeof(std::int16_t));
        }
    }

    std::unique_ptr<std::int16_t[]> samples;
    const unsigned capacity;
    std::atomic<std::uint64_t> readCount;
    std::atomic<std::uint64_t> writeCount;
};
