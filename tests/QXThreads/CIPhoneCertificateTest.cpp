/*
 * Tests the certificate wrapper made by CIPhoneCipherFactory against certificates built at run
 * time with OpenSSL: trust evaluation, release of the public key, the DER and the subject summary,
 * and refusal of malformed input. SetUp makes a trusted CA, a leaf it signs, an expired leaf of
 * that CA, and a second self-signed CA with a leaf of its own. It then writes only the trusted CA
 * to the anchor file. Each certificate reaches the factory as DER through certificateOf, and
 * getPublicKey works only after evaluateTrust has returned a trusted result.
 */
#include "QXThreads/CIPhoneCertificate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <string>
#include <vector>

#include "QXThreads/CException.h"
#include "tests/Platform/CTemporaryFolder.h"
#include "tests/QXThreads/BufferBytes.h"
#include "tests/QXThreads/ExceptionTexts.h"

namespace {

using TestSupport::bufferOf;
using TestSupport::failureOf;

using Bytes = std::vector<uint8_t>;
using Certificate = std::unique_ptr<CCipherFactory::CCertificate>;
using Buffer = std::unique_ptr<CDataBuffer>;

EVP_PKEY* newRsaKey() {
    // 1024-bit keys, so the leaf's key later reports 128-byte blocks.
    return EVP_RSA_gen(1024);
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    // The context names both issuer and subject, so extension values can refer to either one.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    // X509_add_ext stores its own copy, so the extension made here is freed right after.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for key, named commonName, signed by issuerKey (self-signed without issuer),
// valid from notBefore to notAfter seconds from now.
X509* newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool isCA,
                     long notBefore = -3600, long notAfter = 86400) {
    // Static, so every certificate in the process gets a distinct serial number, counting from 1.
    static long serial = 1;
    X509* certificate = X509_new();
    // The version field is zero-based: 2 means X.509 v3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    // Offsets are seconds from now; the defaults give validity from an hour ago to a day ahead.
    X509_gmtime_adj(X509_getm_notBefore(certificate), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(certificate), notAfter);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Zelk Tests"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // A self-signed certificate names its own subject as issuer.
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    if (isCA) {
        // A CA gets critical basic constraints and the certificate-signing key usage, so it can
        // sign other certificates in a chain; a self-signed CA is its own issuer context.
        addExtension(certificate, issuer ? issuer : certificate, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, issuer ? issuer : certificate, NID_key_usage,
                     "critical,keyCertSign,cRLSign");
    }
    // Signed with the issuer's key, or with its own key when self-signed.
    X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256());
    return certificate;
}

Bytes derOf(X509* certificate) {
    unsigned char* der = nullptr;
    // With a null target, i2d_X509 allocates the output and returns its length; the bytes are
    // copied and the allocation is freed.
    const int length = i2d_X509(certificate, &der);
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

// A throwaway CA made at run time, trusted through the crypto library's SSL_CERT_FILE, with
// a leaf it signed, one signed by a CA nobody trusts, and an expired leaf of the trusted CA.
class CIPhoneCertificateTest : public ::testing::Test {
protected:
    void SetUp() override {
        caKey = newRsaKey();
        ca = newCertificate(caKey, "Zelk Test CA", nullptr, nullptr, true);
        leafKey = newRsaKey();
        leaf = newCertificate(leafKey, "broadcast.zelk.test", ca, caKey, false);
        // Same key and trusted issuer as leaf, but valid from two hours ago until one hour ago.
        expired = newCertificate(leafKey, "expired.zelk.test", ca, caKey, false, -7200, -3600);
        strangerKey = newRsaKey();
        stranger = newCertificate(strangerKey, "Stranger CA", nullptr, nullptr, true);
        // Shares leafKey, so only its chain differs from leaf's.
        strangersLeaf = newCertificate(leafKey, "stranger.zelk.test", stranger, strangerKey, false);

        FILE* file = std::fopen(anchorFile.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // Only the trusted CA is written, so the stranger's chain ends at no anchor.
        PEM_write_X509(file, ca);
        std::fclose(file);
    }

    void TearDown() override {
        for (X509* certificate : {ca, leaf, expired, stranger, strangersLeaf}) {
            X509_free(certificate);
        }
        for (EVP_PKEY* key : {caKey, leafKey, strangerKey}) {
            EVP_PKEY_free(key);
        }
    }

    // Each call builds a new certificate object from the DER bytes.
    Certificate certificateOf(X509* certificate) {
        return Certificate(factory.createCertificate(bufferOf(derOf(certificate))));
    }

    TestSupport::CTemporaryFolder temporary;
    std::string anchorFile = temporary.path() + "/anchors.pem";
    TestSupport::CEnvironmentGuard anchors{"SSL_CERT_FILE", anchorFile};
    // Pointing SSL_CERT_DIR at the temporary folder keeps the system's own anchors out of
    // verification.
    TestSupport::CEnvironmentGuard anchorFolder{"SSL_CERT_DIR", temporary.path()};
    CIPhoneCipherFactory factory;
    EVP_PKEY* caKey = nullptr;
    EVP_PKEY* leafKey = nullptr;
    EVP_PKEY* strangerKey = nullptr;
    X509* ca = nullptr;
    X509* leaf = nullptr;
    X509* expired = nullptr;
    X509* stranger = nullptr;
    X509* strangersLeaf = nullptr;
};

TEST_F(CIPhoneCertificateTest, OnlyAChainThatVerifiesAgainstTheAnchorsIsTrusted) {
    const struct {
        const char* what;
        X509* certificate;
        int result;
    } cases[] = {
        {"signed by the trusted CA", leaf, CCipherFactory::TrustResultTrusted},
        {"the trusted CA itself", ca, CCipherFactory::TrustResultTrusted},
        {"signed by an unknown CA", strangersLeaf, CCipherFactory::TrustResultNotTrusted},
        {"self-signed, not an anchor", stranger, CCipherFactory::TrustResultNotTrusted},
        {"expired", expired, CCipherFactory::TrustResultNotTrusted},
    };
    // The stranger CA is self-signed and still untrusted because it is no anchor; the expired leaf
    // has a good chain but fails on its dates.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(certificateOf(c.certificate)->evaluateTrust(), c.result);
    }
}

TEST_F(CIPhoneCertificateTest, ThePublicKeyIsHandedOutOnlyAfterTrustWasEstablished) {
    const std::string refused =
        "Exception: Could not extract certificate public key: Certificate trust not established";
    Certificate trusted = certificateOf(leaf);
    // Before any evaluation, the key is refused even for a certificate that would verify.
    EXPECT_EQ(failureOf([&] { std::unique_ptr<CCipherFactory::CAsymmetricCipher>(trusted->getPublicKey()); }),
              refused);
    ASSERT_EQ(trusted->evaluateTrust(), CCipherFactory::TrustResultTrusted);
    std::unique_ptr<CCipherFactory::CAsymmetricCipher> key(trusted->getPublicKey());
    EXPECT_EQ(key->getKeyType(), CCipherFactory::KeyTypeRSA);
    EXPECT_FALSE(key->isPersistent());
    EXPECT_EQ(key->getKeyTag(), "");
    // 1024 bits / 8 = 128 bytes.
    EXPECT_EQ(key->getBlockSize(), 128);

    // It is the leaf's key: what it encrypts, the leaf's private key decrypts.
    const Bytes message = {'h', 'e', 'l', 'l', 'o'};
    Buffer encrypted(key->encrypt(bufferOf(message), CCipherFactory::PaddingPKCS1));
    // OpenSSL's default RSA padding for decryption is PKCS #1, matching PaddingPKCS1 on the
    // encrypting side.
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(leafKey, nullptr);
    ASSERT_EQ(EVP_PKEY_decrypt_init(context), 1);
    // One block of 128 bytes is enough room for any plaintext; length goes in as capacity and
    // comes out as the plain length.
    Bytes plain(128);
    std::size_t length = plain.size();
    ASSERT_EQ(EVP_PKEY_decrypt(context, plain.data(), &length, encrypted->getData(), encrypted->getSize()),
              1);
    EVP_PKEY_CTX_free(context);
    plain.resize(length);
    EXPECT_EQ(plain, message);
    // The certificate yields only the public half.
    EXPECT_EQ(failureOf([&] { Buffer(key->decrypt(*encrypted, CCipherFactory::PaddingPKCS1)); }),
              "Exception: Cannot perform private key decryption: private key is not set");

    // A certificate that did not verify vouches for no key.
    Certificate untrusted = certificateOf(strangersLeaf);
    // Evaluation that ends untrusted keeps the key refused.
    ASSERT_EQ(untrusted->evaluateTrust(), CCipherFactory::TrustResultNotTrusted);
    EXPECT_EQ(
        failureOf([&] { std::unique_ptr<CCipherFactory::CAsymmetricCipher>(untrusted->getPublicKey()); }),
        refused);
}

TEST_F(CIPhoneCertificateTest, DataSummaryAndRefusedInput) {
    const Bytes der = derOf(leaf);
    Certificate certificate = certificateOf(leaf);
    // The summary is the common name alone; the O entry is left out.
    EXPECT_EQ(certificate->getSubjectSummary(), "broadcast.zelk.test");
    Buffer data(certificate->getData());
    EXPECT_EQ(Bytes(data->getData(), data->getData() + data->getSize()), der);

    Bytes trailing = der;
    trailing.push_back(0);
    // Empty input, a short DER value that is no certificate, the DER cut by one byte, and the DER
    // with one byte appended; refusing the last shows the whole input must be consumed.
    const Bytes notCertificates[] = {Bytes(), Bytes{0x30, 0x03, 0x02, 0x01, 0x01},
                                     Bytes(der.begin(), der.end() - 1), trailing};
    for (const auto& bytes : notCertificates) {
        EXPECT_EQ(failureOf([&] { Certificate(factory.createCertificate(bufferOf(bytes))); }),
                  "Exception: Unable to process certificate data")
            << bytes.size();
    }
}

} // namespace
