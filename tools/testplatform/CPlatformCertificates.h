#pragma once

#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace TestPlatform {

// The test platform's own certificate authority and the one server certificate that its control
// and broadcast servers present. Everything is made in memory when the platform starts; only the
// CA certificate is written out, to the file the caller names, so that clients can trust it.
class CPlatformCertificates {
public:
    // A new CA and a server certificate whose subject alternative names are "localhost",
    // 127.0.0.1 and, when given, the extra host (a DNS name or an IPv4 address).
    explicit CPlatformCertificates(const std::string& extraHost = std::string());
    ~CPlatformCertificates();
    CPlatformCertificates(const CPlatformCertificates&) = delete;
    CPlatformCertificates& operator=(const CPlatformCertificates&) = delete;

    std::string caPem() const;
    // Writes the CA certificate (PEM) to the path, replacing what is there. Throws
    // std::runtime_error when the file cannot be written.
    void writeCaFile(const std::string& path) const;

    EVP_PKEY* serverKey() const { return m_serverKey; }
    X509* serverCertificate() const { return m_serverCertificate; }

private:
    EVP_PKEY* m_caKey = nullptr;
    X509* m_caCertificate = nullptr;
    EVP_PKEY* m_serverKey = nullptr;
    X509* m_serverCertificate = nullptr;
};

} // namespace TestPlatform
