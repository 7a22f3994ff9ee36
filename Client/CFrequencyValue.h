#pragma once

#include "QXThreads/CPrintable.h"
#include "QXThreads/CSerializable.h"

#include <cstdint>
#include <string>

// A frequency number; 0xffffff stands for no frequency. It travels as four big-endian bytes.
class CFrequencyValue : public CSerializable, public CPrintable {
public:
    static constexpr uint32_t UNSET = 0xffffff;

    CFrequencyValue() : value(UNSET) {}
    explicit CFrequencyValue(uint32_t value) : value(value) {}
    ~CFrequencyValue() override = default;

    void serialize(CNetworkSerializer& serializer) const override;
    void deserialize(CNetworkSerializer& serializer) override;
    // "(frequency=NULL)" when unset, else "(frequency=" and the decimal value and ")".
    std::string toString() const override;

    uint32_t getValue() const { return value; }

private:
    uint32_t value;
};
