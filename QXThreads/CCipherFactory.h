#pragma once

#include "QXThreads/CDataBuffer.h"

#include <string>

// The foundation's platform-neutral face of cryptography: an abstract factory of RSA key
// pairs kept in the user's key store, AES ciphers, digests, random sources and certificates.
// Every object an operation answers belongs to the caller. Byte strings travel as
// CDataBuffer objects; failures are CCipherException and its subclasses.
class CCipherFactory {
public:
    // Key types.
    enum { KeyTypeRSA = 1 };
    // Asymmetric paddings; every value outside 1..4 means none.
    enum {
        PaddingNone = 0,
        PaddingPKCS1 = 1,
        PaddingPKCS1MD2 = 2,
        PaddingPKCS1MD5 = 3,
        PaddingPKCS1SHA1 = 4
    };
    // Hash types.
    enum { HashTypeNone = 0, HashTypeMD5 = 1, HashTypeSHA1 = 2 };
    // Symmetric algorithms: AES with a 16-, 24- or 32-byte key.
    enum { AlgorithmAES128 = 1, AlgorithmAES192 = 2, AlgorithmAES256 = 3 };
    // Chaining modes; every value other than ECB means CBC.
    enum { ModeCBC = 0, ModeECB = 1 };
    // Random sources.
    enum { RandomSourceSecure = 0, RandomSourceCLibrary = 1 };
    // Trust results.
    enum { TrustResultTrusted = 0, TrustResultNotTrusted = 1, TrustResultRecoverableFailure = 2 };

    // An RSA key pair, or one half of it, that can be stored in and loaded from the key store
    // under a text tag.
    class CAsymmetricCipher {
    public:
        explicit CAsymmetricCipher(int keyType);
        virtual ~CAsymmetricCipher();

        virtual int getBlockSize() = 0;
        virtual int getMaxDataSize(int padding) = 0;
        virtual void generateKeyPair(int bits) = 0;
        virtual CDataBuffer* getPublicKeyData() = 0;
        virtual CDataBuffer* getPrivateKeyData() = 0;
        virtual CDataBuffer* encrypt(const CDataBuffer& data, int padding) = 0;
        virtual CDataBuffer* decrypt(const CDataBuffer& data, int padding) = 0;
        virtual CDataBuffer* sign(const CDataBuffer& data, int padding) = 0;
        virtual bool verify(const CDataBuffer& data, const CDataBuffer& signature, int padding) = 0;
        virtual void storeKeys(const std::string& tag, int replaceExisting) = 0;

        // The texts under which each half of the pair stored under tag is kept.
        static std::string getPublicKeyTag(const std::string& tag);
        static std::string getPrivateKeyTag(const std::string& tag);

        int getKeyType() const { return keyType; }
        const std::string& getKeyTag() const { return keyTag; }
        void setKeyTag(const std::string& tag) { keyTag = tag; }
        void setPersistent(bool value) { persistent = value; }
        bool isPersistent() const { return persistent; }

    private:
        int keyType;
        std::string keyTag;
        bool persistent;
    };

    // An AES cipher with its key and initialisation vector, both owned.
    class CSymmetricCipher {
    public:
        CSymmetricCipher(int algorithm, int mode);
        // Note the order: the initialisation vector comes before the key. Takes both.
        CSymmetricCipher(int algorithm, int mode, CDataBuffer* iv, CDataBuffer* key);
        virtual ~CSymmetricCipher();
        CSymmetricCipher(const CSymmetricCipher&) = delete;
        CSymmetricCipher& operator=(const CSymmetricCipher&) = delete;

        virtual int getKeySize() = 0;
        virtual int getBlockSize() = 0;
        virtual int getIVSize() = 0;
        // Each deletes the buffer held so far, then keeps the given one (null empties).
        virtual void setIV(CDataBuffer* buffer);
        virtual void setKey(CDataBuffer* buffer);
        virtual CDataBuffer* encrypt(const CDataBuffer& data) = 0;
        virtual CDataBuffer* decrypt(const CDataBuffer& data) = 0;

        int getAlgorithm() const { return algorithm; }
        int getMode() const { return mode; }
        CDataBuffer* getKey() const { return key; }
        CDataBuffer* getIV() const { return iv; }

    private:
        int algorithm;
        int mode;
        CDataBuffer* key = nullptr;
        CDataBuffer* iv = nullptr;
    };

    // An MD5 or SHA-1 digest (or none: a copy of the input).
    class CHashFunction {
    public:
        explicit CHashFunction(int hashType) : hashType(hashType) {}
        virtual ~CHashFunction();

        virtual int getHashSize() = 0;
        virtual CDataBuffer* hash(const CDataBuffer& data) = 0;

        int getHashType() const { return hashType; }

    private:
        int hashType;
    };

    // A source of random bytes.
    class CRandomGenerator {
    public:
        explicit CRandomGenerator(int source) : source(source) {}
        virtual ~CRandomGenerator();

        virtual CDataBuffer* generate(int length) = 0;

        int getSource() const { return source; }

    private:
        int source;
    };

    // An X.509 certificate with trust evaluation.
    class CCertificate {
    public:
        virtual ~CCertificate();

        virtual int evaluateTrust() = 0;
        virtual std::string getSubjectSummary() = 0;
        virtual CDataBuffer* getData() = 0;
        virtual CAsymmetricCipher* getPublicKey() = 0;
    };

    virtual ~CCipherFactory();

    virtual CAsymmetricCipher* createAsymmetricCipher(int keyType) = 0;
    // Takes both buffers (either may be null).
    virtual CAsymmetricCipher* importAsymmetricCipher(int keyType, CDataBuffer* publicKeyData,
                                                      CDataBuffer* privateKeyData) = 0;
    // Null when the key store holds neither half under the tag.
    virtual CAsymmetricCipher* loadAsymmetricCipher(int keyType, const std::string& tag) = 0;
    virtual CCertificate* createCertificate(const CDataBuffer& data) = 0;
    virtual CSymmetricCipher* createSymmetricCipher(int algorithm, int mode) = 0;
    virtual CSymmetricCipher* createSymmetricCipher(int algorithm, int mode, CDataBuffer* iv,
                                                    CDataBuffer* key) = 0;
    virtual CHashFunction* createHashFunction(int hashType) = 0;
    virtual CRandomGenerator* createRandomGenerator(int source) = 0;
};
