#pragma once

#include <atomic>
#include <cstdint>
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
        for (unsigned i = 0; i < count; ++i) {
            samples[(written + i) % capacity] = in[i];
        }
        writeCount.store(written + count, std::memory_order_release);
        return true;
    }

    // Reads up to count samples; returns how many.
    unsigned read(std::int16_t* out, unsigned count) {
        const std::uint64_t taken = readCount.load(std::memory_order_relaxed);
        const unsigned ready = static_cast<unsigned>(writeCount.load(std::memory_order_acquire) - taken);
        const unsigned n = count < ready ? count : ready;
        for (unsigned i = 0; i < n; ++i) {
            out[i] = samples[(taken + i) % capacity];
        }
        readCount.store(taken + n, std::memory_order_release);
        return n;
    }

    void clear() { readCount.store(writeCount.load(std::memory_order_acquire), std::memory_order_release); }

private:
    std::unique_ptr<std::int16_t[]> samples;
    const unsigned capacity;
    std::atomic<std::uint64_t> readCount;
    std::atomic<std::uint64_t> writeCount;
};
