#include "QXThreads/CIPhoneCertificate.h"

#include "Platform/SecurityStatus.h"
#include "QXThreads/CCipherException.h"
#include "QXThreads/CIPhoneAsymmetricCipher.h"
#include "QXThreads/CIPhoneCipherException.h"

using Certificate = CIPhoneCipherFactory::CIPhoneCertificate;

Certificate::CIPhoneCertificate(const CDataBuffer& data) {
    if (Platform::CX509Certificate::parse(data.getData(), data.getSize(), certificate) !=
        Platform::StatusSuccess) {
        throw CCipherException("Unable to process certificate data");
    }
}

Certificate::~CIPhoneCertificate() {
    trust.reset();
}

int Certificate::evaluateTrust() {
    // A new evaluation replaces the last one; until it succeeds nothing counts as trusted.
    trust.reset();
    trustResult = TrustResultNotTrusted;
    auto created = std::make_unique<Platform::CX509Trust>();
    int status = created->create(certificate);
    if (status != Platform::StatusSuccess) {
        throw CIPhoneCipherException("Unable to create trust from certificate", status);
    }
    trust = std::move(created);
    Platform::CX509Trust::EResult result = Platform::CX509Trust::ResultNotVerified;
    status = trust->evaluate(result);
    if (status != Platform::StatusSuccess) {
        throw CIPhoneCipherException("Unable evaluate certificate trust", status);
    }
    trustResult = result == Platform::CX509Trust::ResultVerified ? TrustResultTrusted : TrustResultNotTrusted;
    return trustResult;
}

std::string Certificate::getSubjectSummary() {
    std::string summary;
    if (certificate.subjectSummary(summary) != Platform::StatusSuccess) {
        throw CCipherException("Unable to extract certificate subject summary");
    }
    return summary;
}

CDataBuffer* Certificate::getData() {
    Platform::Bytes der;
    if (certificate.derData(der) != Platform::StatusSuccess) {
        throw CCipherException("Unable to extract certificate data");
    }
    // The borrowing buffer only reads the bytes; the clone is the caller's own copy.
    return CDataBuffer(der.data(), static_cast<uint32_t>(der.size()), CDataBuffer::ModeBorrow).clone();
}

CCipherFactory::CAsymmetricCipher* Certificate::getPublicKey() {
    // The key of a certificate that did not verify is not vouched for by anyone.
    if (!trust || trustResult != TrustResultTrusted) {
        throw CCipherException("Could not extract certificate public key: Certificate trust not established");
    }
    auto key = std::make_unique<Platform::CRsaKey>();
    const int status = certificate.publicKey(*key);
    if (status != Platform::StatusSuccess) {
        throw CIPhoneCipherException("Could not extract certificate public key", status);
    }
    return new CIPhoneAsymmetricCipher(KeyTypeRSA, std::move(key), nullptr);
}
