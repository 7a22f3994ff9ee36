#include "Platform/CTLSContextCache.h"

#include "Platform/TlsErrorText.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace Platform {

namespace {

// The lowest protocol version every client context accepts.
const int MINIMUM_VERSION = TLS1_2_VERSION;

// What a file or folder on disk was when its anchors were loaded: replacing or editing it
// changes one of these.
struct CFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;

    auto tied() const { return std::tie(device, inode, size, modifiedSeconds, modifiedNanoseconds); }
    bool operator<(const CFileIdentity& other) const { return tied() < other.tied(); }
};

CFileIdentity identify(const std::string& path) {
    CFileIdentity identity;
    struct stat status {};
    if (!path.empty() && ::stat(path.c_str(), &status) == 0) {
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
        identity.size = status.st_size;
        identity.modifiedSeconds = status.st_mtim.tv_sec;
        identity.modifiedNanoseconds = status.st_mtim.tv_nsec;
    }
    return identity;
}

// Where OpenSSL's default verify paths point, which the environment may change.
std::string defaultPath(const char* environmentName, const char* builtIn) {
    const char* configured = std::getenv(environmentName);
    return configured != nullptr ? configured : builtIn;
}

struct CTrustKey {
    int minimumVersion = MINIMUM_VERSION;
    bool systemStore = false;
    std::string file;
    std::string folder;
    CFileIdentity fileIdentity;
    CFileIdentity folderIdentity;

    auto tied() const { return std::tie(minimumVersion, systemStore, file, folder, fileIdentity, folderIdentity); }
    bool operator<(const CTrustKey& other) const { return tied() < other.tied(); }
};

CTrustKey keyOf(const CStreamSettings& settings) {
    CTrustKey key;
    if (settings.usesSystemTrustStore()) {
        // Told apart from a caller who names the same file: the system store also searches
        // the default folder.
        key.file = defaultPath(X509_get_default_cert_file_env(), X509_get_default_cert_file());
        key.folder = defaultPath(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
        key.systemStore = true;
    } else {
        key.file = settings.trustAnchorFile;
        key.folder = settings.trustAnchorFolder;
    }
    key.fileIdentity = identify(key.file);
    key.folderIdentity = identify(key.folder);
    return key;
}

std::shared_ptr<SSL_CTX> makeContext(const CStreamSettings& settings, CStreamError& error) {
    ERR_clear_error();
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) {
        error = tlsError("Unable to create TLS context", 0, takeSslErrorText());
        return nullptr;
    }
    SSL_CTX* raw = context.get();
    SSL_CTX_set_min_proto_version(raw, MINIMUM_VERSION);
    SSL_CTX_set_verify(raw, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(raw, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Takes in whatever the socket holds, many records at once, rather than one record (and
    // two reads of the socket) at a time; what it holds beyond the record being read is
    // signalled by the stream, since poll no longer sees it.
    SSL_CTX_set_read_ahead(raw, 1);
    int loaded;
    if (settings.usesSystemTrustStore()) {
        loaded = SSL_CTX_set_default_verify_paths(raw);
    } else {
        loaded = SSL_CTX_load_verify_locations(
            raw, settings.trustAnchorFile.empty() ? nullptr : settings.trustAnchorFile.c_str(),
            settings.trustAnchorFolder.empty() ? nullptr : settings.trustAnchorFolder.c_str());
    }
    if (loaded != 1) {
        error = tlsError("Unable to load trust anchors", 0, takeSslErrorText());
        return nullptr;
    }
    return context;
}

class CCache {
public:
    std::shared_ptr<SSL_CTX> obtain(const CStreamSettings& settings, CStreamError& error) {
        CTrustKey key = keyOf(settings);
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_contexts.find(key);
        std::shared_ptr<SSL_CTX> context;
        if (found != m_contexts.end()) {
            context = found->second.lock();
        }
        if (!context) {
            // Made under the lock: two connections that start together load the anchors once.
            context = makeContext(settings, error);
            if (!context) {
                return nullptr;
            }
            m_contexts[key] = context;
        }
        keep(context);
        forgetExpired();
        return context;
    }

    size_t liveCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        forgetExpired();
        return m_contexts.size();
    }

    void clearUnused() {
        std::vector<std::shared_ptr<SSL_CTX>> released;
        std::lock_guard<std::mutex> lock(m_mutex);
        released.swap(m_recent);
        released.clear();
        forgetExpired();
    }

private:
    // The last used first; the oldest beyond the limit is let go.
    void keep(const std::shared_ptr<SSL_CTX>& context) {
        auto present = std::find(m_recent.begin(), m_recent.end(), context);
        if (present != m_recent.end()) {
            m_recent.erase(present);
        }
        m_recent.insert(m_recent.begin(), context);
        if (m_recent.size() > CTLSContextCache::KEPT_UNUSED) {
            m_recent.pop_back();
        }
    }

    void forgetExpired() {
        for (auto it = m_contexts.begin(); it != m_contexts.end();) {
            it = it->second.expired() ? m_contexts.erase(it) : std::next(it);
        }
    }

    std::mutex m_mutex;
    std::map<CTrustKey, std::weak_ptr<SSL_CTX>> m_contexts;
    std::vector<std::shared_ptr<SSL_CTX>> m_recent;
};

CCache& cache() {
    // Never destroyed: connections closed during exit may still release their contexts.
    static CCache* instance = new CCache();
    return *instance;
}

} // namespace

std::shared_ptr<SSL_CTX> CTLSContextCache::obtain(const CStreamSettings& settings, CStreamError& error) {
    return cache().obtain(settings, error);
}

size_t CTLSContextCache::liveCount() {
    return cache().liveCount();
}

void CTLSContextCache::clearUnused() {
    cache().clearUnused();
}

} // namespace Platform
