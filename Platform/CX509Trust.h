#pragma once

#include "Platform/CX509Certificate.h"

#include <string>

typedef struct x509_store_st X509_STORE;

namespace Platform {

// Basic X.509 trust in one certificate: its chain must verify (signatures, validity dates,
// CA constraints) up to one of the trust anchors. No host name or key usage is checked.
// Every operation answers a SecurityStatus.
class CX509Trust {
public:
    enum EResult {
        // The chain verified against the anchors.
        ResultVerified,
        // It did not; the certificate is not to be trusted.
        ResultNotVerified,
    };

    CX509Trust() = default;
    ~CX509Trust();
    CX509Trust(const CX509Trust&) = delete;
    CX509Trust& operator=(const CX509Trust&) = delete;

    // Prepares the evaluation of the certificate (which must outlive this object) against the
    // anchors in a PEM file and/or a hashed certificate folder. With neither, the anchors are
    // the system's default store, which the crypto library's SSL_CERT_FILE and SSL_CERT_DIR
    // environment variables replace when set.
    int create(const CX509Certificate& certificate, const std::string& anchorFile = std::string(),
               const std::string& anchorFolder = std::string());
    int evaluate(EResult& result);

    // The verification error of the last evaluation that did not verify, as the crypto
    // library words it; empty otherwise. For diagnostics only.
    const std::string& getFailureReason() const { return failureReason; }

private:
    X509_STORE* store = nullptr;
    X509* certificate = nullptr;
    std::string failureReason;
};

} // namespace Platform
