#pragma once

#include "QXThreads/CIPhoneCipherFactory.h"

#include "Platform/CX509Certificate.h"
#include "Platform/CX509Trust.h"

#include <memory>

// An X.509 certificate with basic trust evaluation: trusted (0) exactly when its chain
// verifies against the system's trust anchors (which OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR
// replace when set), not trusted (1) otherwise. Its public key is handed out only after an
// evaluation found it trusted.
class CIPhoneCipherFactory::CIPhoneCertificate : public CCipherFactory::CCertificate {
public:
    // The DER bytes stay the caller's.
    explicit CIPhoneCertificate(const CDataBuffer& data);
    ~CIPhoneCertificate() override;

    int evaluateTrust() override;
    std::string getSubjectSummary() override;
    CDataBuffer* getData() override;
    CAsymmetricCipher* getPublicKey() override;

private:
    Platform::CX509Certificate certificate;
    std::unique_ptr<Platform::CX509Trust> trust;
    int trustResult = TrustResultNotTrusted;
};
