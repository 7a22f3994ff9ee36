#include "tests/support/CTestCertificates.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <unistd.h>

namespace TestSupport {

namespace {

EVP_PKEY* makeKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) {
        throw std::runtime_error("Unable to generate a test key");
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

X509* makeCertificate(const std::string& commonName, EVP_PKEY* key, long serial) {
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // A day either side keeps clock skew between the test and OpenSSL's check out of the way.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return certificate;
}

} // namespace

CTestCertificates::CTestCertificates(const std::string& caName) {
    m_key = makeKey();
    m_certificate = makeCertificate(caName, m_key, m_serial++);
    X509_set_issuer_name(m_certificate, X509_get_subject_name(m_certificate));
    addExtension(m_certificate, m_certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(m_certificate, m_certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(m_certificate, m_certificate, NID_subject_key_identifier, "hash");
    if (X509_sign(m_certificate, m_key, EVP_sha256()) == 0) {
        throw std::runtime_error("Unable to sign the test CA");
    }
}

CTestCertificates::~CTestCertificates() {
    if (!m_caFile.empty()) {
        ::unlink(m_caFile.c_str());
    }
    if (!m_folder.empty()) {
        ::rmdir(m_folder.c_str());
    }
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
}

std::string CTestCertificates::caPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, m_certificate);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

const std::string& CTestCertificates::caFile() {
    if (m_caFile.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zelk-ca-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("Unable to make a temporary folder");
        }
        m_folder = pattern;
        std::string path = m_folder + "/ca.pem";
        std::ofstream(path) << caPem();
        m_caFile = path;
    }
    return m_caFile;
}

CTestCertificates::CIssued CTestCertificates::issueServer(const std::vector<std::string>& dnsNames,
                                                          const std::vector<std::string>& ipAddresses,
                                                          const std::string& commonName) {
    CIssued issued;
    issued.key = makeKey();
    const std::string subjectName = !commonName.empty() ? commonName : dnsNames.empty() ? "server" : dnsNames.front();
    issued.certificate = makeCertificate(subjectName, issued.key, m_serial++);
    X509_set_issuer_name(issued.certificate, X509_get_subject_name(m_certificate));
    addExtension(issued.certificate, m_certificate, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(issued.certificate, m_certificate, NID_key_usage,
                 "critical,digitalSignature,keyEncipherment");
    addExtension(issued.certificate, m_certificate, NID_ext_key_usage, "serverAuth");
    addExtension(issued.certificate, m_certificate, NID_authority_key_identifier, "keyid:always");
    // Appended piece by piece: g++ 12 misreports the "prefix" + string form as an
    // overlapping copy (-Wrestrict) once it is inlined here.
    std::string names;
    auto addName = [&names](const char* kind, const std::string& value) {
        if (!names.empty()) {
            names += ',';
        }
        names += kind;
        names += value;
    };
    for (const auto& name : dnsNames) {
        addName("DNS:", name);
    }
    for (const auto& address : ipAddresses) {
        addName("IP:", address);
    }
    if (!names.empty()) {
        addExtension(issued.certificate, m_certificate, NID_subject_alt_name, names);
    }
    if (X509_sign(issued.certificate, m_key, EVP_sha256()) == 0) {
        throw std::runtime_error("Unable to sign a test server certificate");
    }
    return issued;
}

} // namespace TestSupport
