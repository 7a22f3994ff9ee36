#include "tools/testplatform/CPlatformCertificates.h"

#include <arpa/inet.h>
#include <cstdio>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace TestPlatform {

namespace {

// P-256 keys: quick to make even under the sanitizers, and accepted by every TLS stack.
EVP_PKEY* makeKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) {
        throw std::runtime_error("Unable to generate a platform key");
    }
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) {
        throw std::runtime_error("Unable to make certificate extension " + value);
    }
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

X509* makeCertificate(const std::string& commonName, EVP_PKEY* key) {
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    // A random serial, so that two platforms started one after the other never issue the
    // same issuer and serial pair.
    unsigned char serial[8];
    RAND_bytes(serial, sizeof(serial));
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof(serial), nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    // A day back keeps clock differences out of the way; thirty days ahead outlasts any run.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 30 * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return certificate;
}

bool isIpv4(const std::string& host) {
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

} // namespace

CPlatformCertificates::CPlatformCertificates(const std::string& extraHost) {
    try {
        m_caKey = makeKey();
        m_caCertificate = makeCertificate("Gandry Test Platform CA", m_caKey);
        X509_set_issuer_name(m_caCertificate, X509_get_subject_name(m_caCertificate));
        addExtension(m_caCertificate, m_caCertificate, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(m_caCertificate, m_caCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(m_caCertificate, m_caCertificate, NID_subject_key_identifier, "hash");
        if (X509_sign(m_caCertificate, m_caKey, EVP_sha256()) == 0) {
            throw std::runtime_error("Unable to sign the platform CA");
        }

        m_serverKey = makeKey();
        m_serverCertificate = makeCertificate("localhost", m_serverKey);
        X509_set_issuer_name(m_serverCertificate, X509_get_subject_name(m_caCertificate));
        std::string names = "DNS:localhost,IP:127.0.0.1";
        if (!extraHost.empty() && extraHost != "localhost" && extraHost != "127.0.0.1") {
            names += (isIpv4(extraHost) ? ",IP:" : ",DNS:") + extraHost;
        }
        addExtension(m_serverCertificate, m_caCertificate, NID_subject_alt_name, names);
        addExtension(m_serverCertificate, m_caCertificate, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(m_serverCertificate, m_caCertificate, NID_key_usage, "critical,digitalSignature");
        addExtension(m_serverCertificate, m_caCertificate, NID_ext_key_usage, "serverAuth");
        addExtension(m_serverCertificate, m_caCertificate, NID_authority_key_identifier, "keyid:always");
        if (X509_sign(m_serverCertificate, m_caKey, EVP_sha256()) == 0) {
            throw std::runtime_error("Unable to sign the platform's server certificate");
        }
    } catch (...) {
        X509_free(m_serverCertificate);
        EVP_PKEY_free(m_serverKey);
        X509_free(m_caCertificate);
        EVP_PKEY_free(m_caKey);
        throw;
    }
}

CPlatformCertificates::~CPlatformCertificates() {
    X509_free(m_serverCertificate);
    EVP_PKEY_free(m_serverKey);
    X509_free(m_caCertificate);
    EVP_PKEY_free(m_caKey);
}

std::string CPlatformCertificates::caPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, m_caCertificate);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

void CPlatformCertificates::writeCaFile(const std::string& path) const {
    const std::string pem = caPem();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("Unable to write the CA file " + path);
    }
    const bool written = std::fwrite(pem.data(), 1, pem.size(), file) == pem.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        throw std::runtime_error("Unable to write the CA file " + path);
    }
}

} // namespace TestPlatform
