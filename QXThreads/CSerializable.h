#pragma once

class CNetworkSerializer;

// Interface of objects that write themselves to, and read themselves from, a big-endian
// network serializer.
class CSerializable {
public:
    virtual ~CSerializable() = default;

    virtual void serialize(CNetworkSerializer& serializer) const = 0;
    virtual void deserialize(CNetworkSerializer& serializer) = 0;
};
