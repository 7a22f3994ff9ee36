#pragma once

#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace TestSupport {

// A throwaway certificate authority made at run time, and server certificates it signs. Keys are
// P-256 so that making them stays fast under the sanitizers; nothing is ever written to the
// source tree.
class CTestCertificates {
public:
    // A new CA with the given common name.
    explicit CTestCertificates(const std::string& caName = "Zelk Test CA");
    ~CTestCertificates();
    CTestCertificates(const CTestCertificates&) = delete;
    CTestCertificates& operator=(const CTestCertificates&) = delete;

    // The CA certificate in PEM form, and written to a file in a fresh temporary folder (removed
    // with this object).
    std::string caPem() const;
    const std::string& caFile();

    // A server key and certificate signed by this CA, naming the given DNS names and IP
    // addresses in its subject alternative names (none at all when both are empty). The subject's
    // common name is the given one, else the first DNS name. The caller owns both
    // (EVP_PKEY_free, X509_free).
    struct CIssued {
        EVP_PKEY* key = nullptr;
        X509* certificate = nullptr;
    };
    CIssued issueServer(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses,
                        const std::string& commonName = std::string());

private:
    EVP_PKEY* m_key = nullptr;
    X509* m_certificate = nullptr;
    std::string m_folder;
    std::string m_caFile;
    long m_serial = 1;
};

} // namespace TestSupport
