#include "Platform/CX509Certificate.h"

#include "Platform/SecurityStatus.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <utility>

namespace Platform {

namespace {

int failure(int status) {
    ERR_clear_error();
    return status;
}

// The last entry of the given kind in the name, as UTF-8; empty when there is none.
std::string nameEntry(X509_NAME* name, int nid) {
    int index = -1;
    int found = -1;
    while ((index = X509_NAME_get_index_by_NID(name, nid, index)) >= 0) {
        found = index;
    }
    if (found < 0) {
        return std::string();
    }
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, found)));
    if (length < 0) {
        ERR_clear_error();
        return std::string();
    }
    std::string result(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
    OPENSSL_free(text);
    return result;
}

std::string wholeName(X509_NAME* name) {
    BIO* memory = BIO_new(BIO_s_mem());
    if (memory == nullptr) {
        return std::string();
    }
    std::string result;
    if (X509_NAME_print_ex(memory, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(memory, &data);
        if (length > 0) {
            result.assign(data, static_cast<std::size_t>(length));
        }
    }
    BIO_free(memory);
    ERR_clear_error();
    return result;
}

} // namespace

CX509Certificate::~CX509Certificate() {
    X509_free(certificate);
}

CX509Certificate::CX509Certificate(CX509Certificate&& other) noexcept
    : certificate(std::exchange(other.certificate, nullptr)) {}

CX509Certificate& CX509Certificate::operator=(CX509Certificate&& other) noexcept {
    if (this != &other) {
        X509_free(certificate);
        certificate = std::exchange(other.certificate, nullptr);
    }
    return *this;
}

int CX509Certificate::parse(const std::uint8_t* der, std::size_t length, CX509Certificate& result) {
    if (der == nullptr || length == 0) {
        return StatusDecodeFailure;
    }
    const unsigned char* cursor = der;
    X509* parsed = d2i_X509(nullptr, &cursor, static_cast<long>(length));
    if (parsed == nullptr) {
        return failure(StatusDecodeFailure);
    }
    if (cursor != der + length) {
        X509_free(parsed);
        return StatusDecodeFailure;
    }
    X509_free(result.certificate);
    result.certificate = parsed;
    return StatusSuccess;
}

int CX509Certificate::subjectSummary(std::string& summary) const {
    if (certificate == nullptr) {
        return StatusInvalidParameter;
    }
    X509_NAME* subject = X509_get_subject_name(certificate);
    if (subject == nullptr) {
        return StatusDecodeFailure;
    }
    summary = nameEntry(subject, NID_commonName);
    if (summary.empty()) {
        summary = nameEntry(subject, NID_pkcs9_emailAddress);
    }
    if (summary.empty()) {
        summary = wholeName(subject);
    }
    return summary.empty() ? StatusDecodeFailure : StatusSuccess;
}

int CX509Certificate::derData(Bytes& der) const {
    if (certificate == nullptr) {
        return StatusInvalidParameter;
    }
    unsigned char* encoded = nullptr;
    const int length = i2d_X509(certificate, &encoded);
    if (length <= 0) {
        return failure(StatusCryptoFailure);
    }
    der.assign(encoded, encoded + length);
    OPENSSL_free(encoded);
    return StatusSuccess;
}

int CX509Certificate::publicKey(CRsaKey& key) const {
    if (certificate == nullptr) {
        return StatusInvalidParameter;
    }
    EVP_PKEY* subjectKey = X509_get_pubkey(certificate);
    if (subjectKey == nullptr) {
        return failure(StatusDecodeFailure);
    }
    if (!EVP_PKEY_is_a(subjectKey, "RSA")) {
        EVP_PKEY_free(subjectKey);
        return StatusUnsupportedKey;
    }
    key = CRsaKey(subjectKey, false);
    return StatusSuccess;
}

} // namespace Platform
