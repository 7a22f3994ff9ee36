#include "Platform/CTLSClientStream.h"

#include "Platform/CTLSContextCache.h"
#include "Platform/TlsErrorText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE on a connection the peer
// has reset. This one sends with MSG_NOSIGNAL so that such a write fails with EPIPE instead.
struct CSocketBioData {
    int fd;
    bool atEof = false;
};

int socketBioWrite(BIO* bio, const char* data, int length) {
    auto* state = static_cast<CSocketBioData*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    ssize_t result = ::send(state->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(result);
}

int socketBioRead(BIO* bio, char* buffer, int length) {
    auto* state = static_cast<CSocketBioData*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    ssize_t result = ::recv(state->fd, buffer, static_cast<size_t>(length), 0);
    if (result == 0) {
        state->atEof = true;
    } else if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(result);
}

long socketBioControl(BIO* bio, int command, long, void*) {
    auto* state = static_cast<CSocketBioData*>(BIO_get_data(bio));
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        // Lets OpenSSL tell a peer that vanished without close notify from other failures.
        return state != nullptr && state->atEof ? 1 : 0;
    default:
        return 0;
    }
}

int socketBioDestroy(BIO* bio) {
    delete static_cast<CSocketBioData*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD* socketBioMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* created =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "nosignal socket");
        BIO_meth_set_write(created, socketBioWrite);
        BIO_meth_set_read(created, socketBioRead);
        BIO_meth_set_ctrl(created, socketBioControl);
        BIO_meth_set_destroy(created, socketBioDestroy);
        return created;
    }();
    return method;
}

CStreamError posixError(const std::string& what, int error) {
    return CStreamError{CStreamError::EDomain::Posix, error, what + ": " + std::strerror(error)};
}

// A failed SSL call that verification did not refuse: a system call's error when OpenSSL has
// no text of its own, else OpenSSL's text; with neither, the peer went away.
CStreamError sslCallError(const std::string& what, int sslError, int savedErrno, const std::string& cause) {
    if (sslError == SSL_ERROR_SYSCALL && savedErrno != 0 && cause.empty()) {
        return posixError(what, savedErrno);
    }
    return tlsError(what, 0, cause.empty() ? "connection closed by peer" : cause);
}

// Open, or past the peer's close notify: buffered bytes can still be read and more written.
bool isConnected(CTLSClientStream::EState state) {
    return state == CTLSClientStream::EState::Open || state == CTLSClientStream::EState::AtEnd;
}

bool isIpAddress(const std::string& text) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

// Host names are matched against the certificate's subject alternative names only: a
// certificate that has none is not taken at its subject's common name.
constexpr unsigned int hostCheckFlags = X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT;

// Accepts the peer's certificate when it names either of the settings' two names; installed
// only when an alternate name is set. The other checks of the chain stay OpenSSL's.
int verifyEitherName(int preverified, X509_STORE_CTX* context) {
    if (preverified != 1 || X509_STORE_CTX_get_error_depth(context) != 0) {
        return preverified;
    }
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const auto* settings = ssl != nullptr ? static_cast<const Platform::CStreamSettings*>(SSL_get_app_data(ssl)) : nullptr;
    X509* certificate = X509_STORE_CTX_get_current_cert(context);
    if (settings == nullptr || certificate == nullptr) {
        X509_STORE_CTX_set_error(context, X509_V_ERR_HOSTNAME_MISMATCH);
        return 0;
    }
    for (const std::string* name : {&settings->serverHostName, &settings->alternateServerName}) {
        if (name->empty()) {
            continue;
        }
        const bool matches = isIpAddress(*name)
                                 ? X509_check_ip_asc(certificate, name->c_str(), 0) == 1
                                 : X509_check_host(certificate, name->c_str(), name->size(), hostCheckFlags,
                                                   nullptr) == 1;
        if (matches) {
            return 1;
        }
    }
    X509_STORE_CTX_set_error(context, X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
}

} // namespace

// Tells a delivery in progress that a client callback destroyed the stream.
struct CTLSClientStream::CGuard {
    explicit CGuard(CTLSClientStream* stream) : m_stream(stream), m_previous(stream->m_destroyed) {
        stream->m_destroyed = &destroyed;
    }
    ~CGuard() {
        if (destroyed) {
            if (m_previous != nullptr) {
                *m_previous = true;
            }
        } else {
            m_stream->m_destroyed = m_previous;
        }
    }
    bool destroyed = false;

private:
    CTLSClientStream* m_stream;
    bool* m_previous;
};

CTLSClientStream::CTLSClientStream(CEventLoop& loop) : m_loop(loop) {}

CTLSClientStream::~CTLSClientStream() {
    if (m_destroyed != nullptr) {
        *m_destroyed = true;
    }
    close();
}

void CTLSClientStream::setSettings(const CStreamSettings& settings) {
    m_settings = settings;
}

void CTLSClientStream::setReadClient(unsigned events, CClient client) {
    m_readEvents = client ? events : 0;
    m_readClient = std::move(client);
    scheduleOwedEvents();
}

void CTLSClientStream::setWriteClient(unsigned events, CClient client) {
    m_writeEvents = client ? events : 0;
    m_writeClient = std::move(client);
    scheduleOwedEvents();
}

bool CTLSClientStream::prepareTls() {
    m_context = CTLSContextCache::obtain(m_settings, m_error);
    if (!m_context) {
        return false;
    }
    ERR_clear_error();
    m_ssl = SSL_new(m_context.get());
    if (m_ssl == nullptr) {
        m_error = tlsError("Unable to create TLS connection", 0, takeSslErrorText());
        return false;
    }
    const std::string& host = m_settings.serverHostName;
    if (!m_settings.alternateServerName.empty()) {
        // Either name will do: checked by the verify callback; a DNS name is still sent as the
        // TLS server name.
        SSL_set_app_data(m_ssl, &m_settings);
        SSL_set_verify(m_ssl, SSL_VERIFY_PEER, &verifyEitherName);
        const std::string& sniName = !host.empty() && !isIpAddress(host) ? host : m_settings.alternateServerName;
        if (!sniName.empty() && !isIpAddress(sniName) && SSL_set_tlsext_host_name(m_ssl, sniName.c_str()) != 1) {
            m_error = tlsError("Unable to use server name " + sniName, 0, takeSslErrorText());
            return false;
        }
    } else if (!host.empty()) {
        bool named;
        if (isIpAddress(host)) {
            named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.c_str()) == 1;
        } else {
            SSL_set_hostflags(m_ssl, hostCheckFlags);
            named =
                SSL_set1_host(m_ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(m_ssl, host.c_str()) == 1;
        }
        if (!named) {
            m_error = tlsError("Unable to use server name " + host, 0, takeSslErrorText());
            return false;
        }
    }
    return true;
}

bool CTLSClientStream::open(const std::string& address, uint16_t port) {
    if (m_state != EState::NotOpen) {
        m_error = CStreamError{CStreamError::EDomain::Posix, EISCONN, "Stream was opened before"};
        return false;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1) {
        m_error = CStreamError{CStreamError::EDomain::Posix, EINVAL, "Not an IPv4 address: " + address};
        return false;
    }
    if (!prepareTls()) {
        release();
        return false;
    }
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_error = posixError("Unable to create socket", errno);
        release();
        return false;
    }
    int one = 1;
    // Frames are small requests that wait for answers; coalescing them only adds delay.
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    BIO* bio = BIO_new(socketBioMethod());
    if (bio == nullptr) {
        m_error = tlsError("Unable to create TLS connection", 0, takeSslErrorText());
        release();
        return false;
    }
    BIO_set_data(bio, new CSocketBioData{m_fd});
    BIO_set_init(bio, 1);
    SSL_set_bio(m_ssl, bio, bio);

    m_state = EState::Opening;
    m_loop.watch(m_fd, 0, [this](short revents) { onReady(revents); });
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0) {
        m_phase = EPhase::Handshaking;
        m_handshakeWants = POLLOUT;
    } else if (errno == EINPROGRESS) {
        m_phase = EPhase::Connecting;
    } else {
        // Reported like any later failure, as an event, so that callers handle one path.
        m_phase = EPhase::Connecting;
        fail(false, posixError("Unable to connect", errno));
        scheduleOwedEvents();
    }
    updateInterest();
    return true;
}

void CTLSClientStream::onReady(short revents) {
    CGuard guard(this);
    advance(revents);
    deliver();
    if (guard.destroyed) {
        return;
    }
    updateInterest();
    scheduleOwedEvents();
}

void CTLSClientStream::advance(short revents) {
    switch (m_phase) {
    case EPhase::Connecting:
        if (m_state == EState::Opening && (revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            int error = 0;
            socklen_t length = sizeof(error);
            if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno;
            }
            if (error != 0) {
                fail(false, posixError("Unable to connect", error));
                return;
            }
            m_phase = EPhase::Handshaking;
            handshake();
        }
        break;
    case EPhase::Handshaking:
        if (m_state == EState::Opening) {
            handshake();
        }
        break;
    case EPhase::Established:
        // After the peer's close notify the connection may still be written to.
        if (!isConnected(m_state)) {
            break;
        }
        if (pendingWriteBytes() > 0 && (((revents & POLLOUT) != 0 && m_writeWantsWrite) ||
                                        ((revents & POLLIN) != 0 && m_writeWantsRead))) {
            flushWrites();
        }
        // A bare signal (no poll events) only asks for owed events to be delivered.
        if (m_state == EState::Open && bufferedReadBytes() == 0 && !m_peerClosed &&
            ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 ||
             ((revents & POLLOUT) != 0 && m_readWantsWrite))) {
            peekReadable();
        }
        takeHeldBytes();
        break;
    case EPhase::None:
        break;
    }
}

void CTLSClientStream::handshake() {
    ERR_clear_error();
    int result = SSL_connect(m_ssl);
    if (result == 1) {
        m_phase = EPhase::Established;
        m_state = EState::Open;
        m_handshakeWants = 0;
        m_openOwed = true;
        m_canAcceptOwed = true;
        m_writeBlocked = false;
        if (pendingWriteBytes() > 0) {
            flushWrites();
        }
        if (m_state == EState::Open) {
            peekReadable();
        }
        return;
    }
    int error = SSL_get_error(m_ssl, result);
    if (error == SSL_ERROR_WANT_READ) {
        m_handshakeWants = POLLIN;
        return;
    }
    if (error == SSL_ERROR_WANT_WRITE) {
        m_handshakeWants = POLLOUT;
        return;
    }
    int savedErrno = errno;
    long verified = SSL_get_verify_result(m_ssl);
    std::string cause = takeSslErrorText();
    if (verified != X509_V_OK) {
        fail(false, CStreamError{CStreamError::EDomain::Tls, static_cast<int>(verified),
                                 std::string("Certificate verification failed: ") +
                                     X509_verify_cert_error_string(verified)});
    } else {
        fail(false, sslCallError("TLS handshake failed", error, savedErrno, cause));
    }
}

bool CTLSClientStream::handleSslResult(int result, bool writeSide, bool& wantsRead, bool& wantsWrite) {
    int error = SSL_get_error(m_ssl, result);
    switch (error) {
    case SSL_ERROR_WANT_READ:
        wantsRead = true;
        return true;
    case SSL_ERROR_WANT_WRITE:
        wantsWrite = true;
        return true;
    case SSL_ERROR_ZERO_RETURN:
        // The peer's close notify: every byte it sent has been read.
        m_peerClosed = true;
        return true;
    default: {
        int savedErrno = errno;
        std::string cause = takeSslErrorText();
        fail(writeSide,
             sslCallError(writeSide ? "TLS write failed" : "TLS read failed", error, savedErrno, cause));
        return false;
    }
    }
}

size_t CTLSClientStream::bufferedReadBytes() const {
    if (m_ssl == nullptr) {
        return 0;
    }
    const int pending = SSL_pending(m_ssl);
    return pending > 0 ? static_cast<size_t>(pending) : 0;
}

void CTLSClientStream::peekReadable() {
    ERR_clear_error();
    uint8_t first;
    int result = SSL_peek(m_ssl, &first, 1);
    m_readWantsWrite = false;
    if (result > 0) {
        return;
    }
    bool wantsRead = false;
    handleSslResult(result, false, wantsRead, m_readWantsWrite);
}

void CTLSClientStream::takeHeldBytes() {
    if (m_state == EState::Open && !m_peerClosed && bufferedReadBytes() == 0 && SSL_has_pending(m_ssl)) {
        peekReadable();
    }
}

size_t CTLSClientStream::writeThrough(const uint8_t* data, size_t length) {
    m_writeWantsRead = false;
    m_writeWantsWrite = false;
    size_t sent = 0;
    while (sent < length) {
        ERR_clear_error();
        int result = SSL_write(m_ssl, data + sent, static_cast<int>(length - sent));
        if (result > 0) {
            sent += static_cast<size_t>(result);
            continue;
        }
        handleSslResult(result, true, m_writeWantsRead, m_writeWantsWrite);
        break;
    }
    return sent;
}

void CTLSClientStream::flushWrites() {
    while (m_unsentCount > 0) {
        // The bytes up to the ring's end first; a retry after OpenSSL asked to wait starts at
        // the same place with at least as many bytes, as it requires.
        const size_t piece = std::min(m_unsentCount, WRITE_CAPACITY - m_unsentStart);
        const size_t sent = writeThrough(m_unsent.get() + m_unsentStart, piece);
        m_unsentStart = (m_unsentStart + sent) % WRITE_CAPACITY;
        m_unsentCount -= sent;
        if (sent < piece) {
            return;
        }
    }
    m_unsentStart = 0;
    writeBufferDrained();
}

void CTLSClientStream::keepUnsent(const uint8_t* data, size_t length) {
    if (!m_unsent) {
        m_unsent = std::make_unique<uint8_t[]>(WRITE_CAPACITY);
    }
    if (m_unsentCount == 0) {
        m_unsentStart = 0;
    }
    const size_t end = (m_unsentStart + m_unsentCount) % WRITE_CAPACITY;
    const size_t first = std::min(length, WRITE_CAPACITY - end);
    std::memcpy(m_unsent.get() + end, data, first);
    std::memcpy(m_unsent.get(), data + first, length - first);
    m_unsentCount += length;
}

void CTLSClientStream::writeBufferDrained() {
    if (m_writeBlocked) {
        m_writeBlocked = false;
        m_canAcceptOwed = true;
    }
}

void CTLSClientStream::fail(bool writeSide, CStreamError error) {
    if (m_state == EState::Failed || m_state == EState::Closed) {
        return;
    }
    m_state = EState::Failed;
    m_error = std::move(error);
    m_failedOnWrite = writeSide;
    m_readErrorOwed = true;
    m_writeErrorOwed = true;
    m_openOwed = false;
    m_canAcceptOwed = false;
}

bool CTLSClientStream::deliverable(bool readSide, EEvent event) const {
    return readSide ? (m_readEvents & event) != 0 : (m_writeEvents & event) != 0;
}

bool CTLSClientStream::owesEvents() const {
    if (m_state == EState::Closed || m_state == EState::NotOpen) {
        return false;
    }
    bool readable = isConnected(m_state);
    return (m_openOwed && deliverable(true, EventOpenCompleted)) ||
           (m_canAcceptOwed && deliverable(false, EventCanAcceptBytes)) ||
           (readable && m_hasBytesArmed && bufferedReadBytes() > 0 &&
            deliverable(true, EventHasBytesAvailable)) ||
           (m_peerClosed && !m_endDelivered && bufferedReadBytes() == 0 && m_state == EState::Open &&
            deliverable(true, EventEndEncountered)) ||
           (m_readErrorOwed && deliverable(true, EventErrorOccurred)) ||
           (m_writeErrorOwed && deliverable(false, EventErrorOccurred));
}

void CTLSClientStream::scheduleOwedEvents() {
    if (m_fd >= 0 && m_loop.isWatched(m_fd) && owesEvents()) {
        m_loop.signal(m_fd, 0);
    }
}

void CTLSClientStream::deliver() {
    CGuard guard(this);
    // Calls one side's client; false when the stream has gone or stopped meanwhile.
    auto call = [&](bool readSide, EEvent event) {
        if (!deliverable(readSide, event)) {
            return true;
        }
        CClient client = readSide ? m_readClient : m_writeClient;
        client(*this, event);
        return !guard.destroyed && m_state != EState::Closed;
    };

    if (m_openOwed) {
        m_openOwed = false;
        if (!call(true, EventOpenCompleted)) {
            return;
        }
    }
    bool readable = isConnected(m_state);
    if (m_canAcceptOwed && readable) {
        m_canAcceptOwed = false;
        if (!call(false, EventCanAcceptBytes)) {
            return;
        }
    }
    if (isConnected(m_state) && m_hasBytesArmed && bufferedReadBytes() > 0 &&
        deliverable(true, EventHasBytesAvailable)) {
        // Asked again only after the client has read: a client that does not read is not
        // pestered on every turn.
        m_hasBytesArmed = false;
        if (!call(true, EventHasBytesAvailable)) {
            return;
        }
    }
    if (m_peerClosed && !m_endDelivered && bufferedReadBytes() == 0 && m_state == EState::Open) {
        m_endDelivered = true;
        m_state = EState::AtEnd;
        if (!call(true, EventEndEncountered)) {
            return;
        }
    }
    if (m_state == EState::Failed) {
        bool writeFirst = m_failedOnWrite;
        for (int i = 0; i < 2; ++i) {
            bool readSide = (i == 0) != writeFirst;
            bool& owed = readSide ? m_readErrorOwed : m_writeErrorOwed;
            if (owed) {
                owed = false;
                if (!call(readSide, EventErrorOccurred)) {
                    return;
                }
            }
        }
    }
}

void CTLSClientStream::updateInterest() {
    if (m_fd < 0 || !m_loop.isWatched(m_fd)) {
        return;
    }
    short events = 0;
    if (m_state == EState::Opening) {
        events = m_phase == EPhase::Connecting ? POLLOUT : m_handshakeWants;
    } else if (isConnected(m_state)) {
        if ((bufferedReadBytes() == 0 && !m_peerClosed && !m_readWantsWrite) || m_writeWantsRead) {
            events |= POLLIN;
        }
        if (m_readWantsWrite || (m_writeWantsWrite && pendingWriteBytes() > 0)) {
            events |= POLLOUT;
        }
    }
    m_loop.setEvents(m_fd, events);
}

ssize_t CTLSClientStream::read(void* buffer, size_t length) {
    m_wouldBlock = false;
    if (m_state == EState::Failed) {
        return -1;
    }
    if (!isConnected(m_state)) {
        if (m_state == EState::Opening) {
            m_wouldBlock = true;
        }
        return -1;
    }
    m_hasBytesArmed = true;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t count = 0;
    // Straight from OpenSSL's record buffer into the caller's, as far as OpenSSL has bytes now.
    while (count < length && m_state == EState::Open && !m_peerClosed) {
        ERR_clear_error();
        int result =
            SSL_read(m_ssl, out + count, static_cast<int>(std::min<size_t>(length - count, INT32_MAX)));
        if (result > 0) {
            count += static_cast<size_t>(result);
            continue;
        }
        bool wantsRead = false;
        m_readWantsWrite = false;
        handleSslResult(result, false, wantsRead, m_readWantsWrite);
        break;
    }
    takeHeldBytes();
    updateInterest();
    scheduleOwedEvents();
    if (count > 0) {
        return static_cast<ssize_t>(count);
    }
    if (m_state == EState::Failed) {
        return -1;
    }
    if (m_peerClosed) {
        return 0;
    }
    m_wouldBlock = true;
    return -1;
}

ssize_t CTLSClientStream::write(const void* data, size_t length) {
    m_wouldBlock = false;
    if (m_state != EState::Open && m_state != EState::Opening && m_state != EState::AtEnd) {
        if (m_state != EState::Failed) {
            m_error = CStreamError{CStreamError::EDomain::Posix, ENOTCONN, "Stream is not open"};
        }
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    size_t space = WRITE_CAPACITY - pendingWriteBytes();
    if (space == 0) {
        m_writeBlocked = true;
        m_wouldBlock = true;
        return -1;
    }
    size_t count = std::min(length, space);
    const auto* in = static_cast<const uint8_t*>(data);
    if (count < length) {
        m_writeBlocked = true;
    }
    const bool direct = isConnected(m_state) && pendingWriteBytes() == 0;
    if (direct) {
        // Nothing waits ahead of these bytes: they go straight to OpenSSL, and only what it
        // cannot take now is kept (retried later with the same bytes, as OpenSSL requires).
        size_t sent = writeThrough(in, count);
        if (sent < count && m_state != EState::Failed) {
            keepUnsent(in + sent, count - sent);
        } else {
            writeBufferDrained();
        }
    } else {
        keepUnsent(in, count);
    }
    if (isConnected(m_state)) {
        if (!direct) {
            flushWrites();
        }
        takeHeldBytes();
        updateInterest();
        scheduleOwedEvents();
        if (m_state == EState::Failed) {
            return -1;
        }
    }
    return static_cast<ssize_t>(count);
}

bool CTLSClientStream::hasBytesAvailable() const {
    return isConnected(m_state) && bufferedReadBytes() > 0;
}

bool CTLSClientStream::canAcceptBytes() const {
    return isConnected(m_state) && pendingWriteBytes() < WRITE_CAPACITY;
}

void CTLSClientStream::close() {
    if (m_ssl != nullptr && isConnected(m_state)) {
        // One attempt without waiting: the close notify is a courtesy, not a requirement.
        ERR_clear_error();
        SSL_shutdown(m_ssl);
        ERR_clear_error();
    }
    release();
    if (m_state != EState::NotOpen) {
        m_state = EState::Closed;
    }
    m_openOwed = m_canAcceptOwed = m_readErrorOwed = m_writeErrorOwed = false;
}

void CTLSClientStream::release() {
    if (m_fd >= 0 && m_loop.isWatched(m_fd)) {
        m_loop.unwatch(m_fd);
    }
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    m_context.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_unsent.reset();
    m_unsentStart = m_unsentCount = 0;
}

} // namespace Platform
