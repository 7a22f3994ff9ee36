#pragma once

#include <string>

namespace Platform {

// The settings a client stream is opened with: where the trust anchors come from and which
// server the peer's certificate must name. It takes the place of the key-value properties a
// caller hands to a stream before opening it. The peer's certificate chain is always
// verified; there is deliberately no setting that turns verification off.
struct CStreamSettings {
    // A PEM file of trusted CA certificates; empty when not used.
    std::string trustAnchorFile;
    // A folder of CA certificates in OpenSSL's hashed layout; empty when not used.
    std::string trustAnchorFolder;
    // The name (or dotted IPv4 address) the server's certificate must carry; a name is also
    // sent as the TLS server name. Empty: only the chain is checked.
    std::string serverHostName;
    // A second name (or dotted IPv4 address) the certificate may carry instead of
    // serverHostName; empty when only serverHostName is accepted. Servers of one platform
    // commonly share its certificate, which names the platform rather than each server.
    std::string alternateServerName;

    // Without a file or folder of its own the stream trusts the system's default store.
    bool usesSystemTrustStore() const { return trustAnchorFile.empty() && trustAnchorFolder.empty(); }

    bool operator==(const CStreamSettings&) const = default;
};

} // namespace Platform
