#pragma once

#include "Platform/CStreamError.h"
#include "Platform/CStreamSettings.h"

#include <cstddef>
#include <memory>

typedef struct ssl_ctx_st SSL_CTX;

namespace Platform {

// The TLS client contexts of the process, one per trust configuration (the trust anchors and
// the lowest protocol version). Loading the anchors, above all the whole system store, costs
// more than the handshake itself, so the connections that trust the same anchors share one
// context. A context lives while a connection holds it; the few used last are also kept for
// the next connection. A change to the anchor file or folder on disk makes a new context.
// Everything that names one server (the host or address check, the server name) belongs to
// each connection and not to the context. Any thread.
class CTLSContextCache {
public:
    // How many contexts that no connection holds are kept for later connections.
    static constexpr size_t KEPT_UNUSED = 4;

    // The context for the settings, made when needed. Null, with the cause in error, when it
    // cannot be made or its anchors cannot be loaded; such a context is never kept.
    static std::shared_ptr<SSL_CTX> obtain(const CStreamSettings& settings, CStreamError& error);

    // The number of contexts alive in the cache, held or kept.
    static size_t liveCount();
    // Forgets every context no connection holds.
    static void clearUnused();
};

} // namespace Platform
