#include "Client/CFrequencyValue.h"

#include "QXThreads/CNetworkSerializer.h"

void CFrequencyValue::serialize(CNetworkSerializer& serializer) const {
    serializer.writeUInt32(value);
}

void CFrequencyValue::deserialize(CNetworkSerializer& serializer) {
    value = serializer.readUInt32();
}

std::string CFrequencyValue::toString() const {
    if (value == UNSET) {
        return "(frequency=NULL)";
    }
    return "(frequency=" + std::to_string(value) + ")";
}
