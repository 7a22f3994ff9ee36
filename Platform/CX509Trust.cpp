#include "Platform/CX509Trust.h"

#include "Platform/SecurityStatus.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace Platform {

CX509Trust::~CX509Trust() {
    X509_STORE_free(store);
}

int CX509Trust::create(const CX509Certificate& subject, const std::string& anchorFile,
                       const std::string& anchorFolder) {
    if (subject.isNull()) {
        return StatusInvalidParameter;
    }
    X509_STORE* anchors = X509_STORE_new();
    if (anchors == nullptr) {
        ERR_clear_error();
        return StatusCryptoFailure;
    }
    bool loaded = true;
    if (anchorFile.empty() && anchorFolder.empty()) {
        loaded = X509_STORE_set_default_paths(anchors) == 1;
    } else {
        loaded = X509_STORE_load_locations(anchors, anchorFile.empty() ? nullptr : anchorFile.c_str(),
                                           anchorFolder.empty() ? nullptr : anchorFolder.c_str()) == 1;
    }
    ERR_clear_error();
    if (!loaded) {
        X509_STORE_free(anchors);
        return StatusDecodeFailure;
    }
    X509_STORE_free(store);
    store = anchors;
    certificate = subject.get();
    failureReason.clear();
    return StatusSuccess;
}

int CX509Trust::evaluate(EResult& result) {
    if (store == nullptr || certificate == nullptr) {
        return StatusInvalidParameter;
    }
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    if (context == nullptr || X509_STORE_CTX_init(context, store, certificate, nullptr) != 1) {
        X509_STORE_CTX_free(context);
        ERR_clear_error();
        return StatusCryptoFailure;
    }
    const int verified = X509_verify_cert(context);
    const int error = X509_STORE_CTX_get_error(context);
    X509_STORE_CTX_free(context);
    ERR_clear_error();
    if (verified < 0) {
        return StatusCryptoFailure;
    }
    if (verified == 1) {
        result = ResultVerified;
        failureReason.clear();
    } else {
        result = ResultNotVerified;
        failureReason = X509_verify_cert_error_string(error);
    }
    return StatusSuccess;
}

} // namespace Platform
