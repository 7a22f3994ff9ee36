#pragma once

#include "Platform/CRsaKey.h"
#include "Platform/SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct x509_st X509;

namespace Platform {

// One parsed X.509 certificate. Every operation answers a SecurityStatus.
class CX509Certificate {
public:
    CX509Certificate() = default;
    ~CX509Certificate();
    CX509Certificate(CX509Certificate&& other) noexcept;
    CX509Certificate& operator=(CX509Certificate&& other) noexcept;
    CX509Certificate(const CX509Certificate&) = delete;
    CX509Certificate& operator=(const CX509Certificate&) = delete;

    // Exactly one DER certificate: trailing bytes are refused too.
    static int parse(const std::uint8_t* der, std::size_t length, CX509Certificate& certificate);

    bool isNull() const { return certificate == nullptr; }
    X509* get() const { return certificate; }

    // The subject's common name, else its e-mail address, else the whole subject in
    // RFC 2253 form.
    int subjectSummary(std::string& summary) const;
    int derData(Bytes& der) const;
    // The subject's RSA public key; StatusUnsupportedKey for any other kind of key.
    int publicKey(CRsaKey& key) const;

private:
    X509* certificate = nullptr;
};

} // namespace Platform
