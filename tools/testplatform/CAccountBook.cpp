#include "tools/testplatform/CAccountBook.h"

#include <fstream>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sstream>
#include <stdexcept>

namespace TestPlatform {

namespace {

std::array<unsigned char, 32> digest(const unsigned char* salt, std::size_t saltSize,
                                     const std::string& text) {
    std::array<unsigned char, 32> out{};
    unsigned int size = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    EVP_DigestUpdate(context, salt, saltSize);
    EVP_DigestUpdate(context, text.data(), text.size());
    EVP_DigestFinal_ex(context, out.data(), &size);
    EVP_MD_CTX_free(context);
    return out;
}

uint32_t parseNumber(const std::string& text, int line) {
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used, 10);
        if (used == text.size() && value > 0 && value <= 0xFFFFFFFFul) {
            return static_cast<uint32_t>(value);
        }
    } catch (const std::exception&) {
    }
    throw std::runtime_error("Account file line " + std::to_string(line) +
                             ": not a positive number: " + text);
}

} // namespace

CAccountBook CAccountBook::parse(std::istream& input) {
    CAccountBook book;
    std::string text;
    int line = 0;
    while (std::getline(input, text)) {
        ++line;
        const std::size_t comment = text.find('#');
        if (comment != std::string::npos) {
            text.erase(comment);
        }
        std::istringstream words(text);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) {
            fields.push_back(word);
        }
        if (fields.empty()) {
            continue;
        }
        const std::string& directive = fields[0];
        const std::string where = "Account file line " + std::to_string(line) + ": ";
        if (directive == "account") {
            if (fields.size() < 3) {
                throw std::runtime_error(where + "an account needs a user name and a password");
            }
            if (book.account(fields[1]) != nullptr) {
                throw std::runtime_error(where + "the account " + fields[1] + " is listed twice");
            }
            uint32_t id = 0;
            std::vector<std::string> options(fields.begin() + 3, fields.end());
            for (const std::string& option : options) {
                if (option.rfind("id=", 0) == 0) {
                    id = parseNumber(option.substr(3), line);
                    if (book.m_usedIds.count(id) != 0) {
                        throw std::runtime_error(where + "the id " + option.substr(3) + " is used twice");
                    }
                }
            }
            book.addAccount(fields[1], fields[2], id);
            CAccount* added = book.account(fields[1]);
            for (const std::string& option : options) {
                if (option.rfind("id=", 0) == 0) {
                    continue;
                } else if (option == "inactive") {
                    added->active = false;
                } else if (option == "terms-not-agreed") {
                    added->agreedToTerms = false;
                } else if (option.rfind("facebook=", 0) == 0 && option.size() > 9) {
                    book.linkFacebook(fields[1], option.substr(9));
                } else if (option == "facebook-signin=off") {
                    added->facebookSignIn = false;
                } else if (option.rfind("email=", 0) == 0) {
                    added->email = option.substr(6);
                } else if (option.rfind("facebook-name=", 0) == 0) {
                    added->facebookName = option.substr(14);
                } else {
                    throw std::runtime_error(where + "unknown account option " + option);
                }
            }
        } else if (directive == "owner" && fields.size() == 3) {
            book.setFrequencyOwner(parseNumber(fields[2], line), fields[1]);
        } else if (directive == "facebook-identity" && fields.size() == 2) {
            book.addFacebookIdentity(fields[1]);
        } else if (directive == "banned-device" && fields.size() == 2) {
            book.banDevice(fields[1]);
        } else if (directive == "guests" && fields.size() == 2 && (fields[1] == "on" || fields[1] == "off")) {
            book.setGuestsAllowed(fields[1] == "on");
        } else if (directive == "minimum-client-version" && fields.size() == 2) {
            book.setMinimumClientVersion(parseNumber(fields[1], line));
        } else {
            throw std::runtime_error(where + "cannot read \"" + directive + "\" with " +
                                     std::to_string(fields.size() - 1) + " argument(s)");
        }
    }
    return book;
}

CAccountBook CAccountBook::load(const std::string& path) {
    std::ifstream input(path);
    if (!input) {
        throw std::runtime_error("Unable to read the account file " + path);
    }
    return parse(input);
}

uint32_t CAccountBook::addAccount(const std::string& username, const std::string& password,
                                  uint32_t gandryId) {
    if (gandryId == 0) {
        while (m_usedIds.count(m_nextId) != 0) {
            ++m_nextId;
        }
        gandryId = m_nextId++;
    }
    CAccount account;
    account.username = username;
    account.gandryId = gandryId;
    RAND_bytes(account.salt.data(), static_cast<int>(account.salt.size()));
    account.passwordDigest = digest(account.salt.data(), account.salt.size(), password);
    m_accounts[username] = account;
    m_usedIds.insert(gandryId);
    return gandryId;
}

CAccount* CAccountBook::account(const std::string& username) {
    const auto found = m_accounts.find(username);
    return found == m_accounts.end() ? nullptr : &found->second;
}

const CAccount* CAccountBook::account(const std::string& username) const {
    const auto found = m_accounts.find(username);
    return found == m_accounts.end() ? nullptr : &found->second;
}

bool CAccountBook::setPassword(const std::string& username, const std::string& password) {
    CAccount* changed = account(username);
    if (changed == nullptr) {
        return false;
    }
    RAND_bytes(changed->salt.data(), static_cast<int>(changed->salt.size()));
    changed->passwordDigest = digest(changed->salt.data(), changed->salt.size(), password);
    return true;
}

void CAccountBook::linkFacebook(const std::string& username, const std::string& token) {
    CAccount* linked = account(username);
    if (linked == nullptr) {
        throw std::runtime_error("No account " + username + " to link to Facebook");
    }
    linked->facebookLinked = true;
    m_facebookIdentities[tokenKey(token)] = username;
}

void CAccountBook::addFacebookIdentity(const std::string& token) {
    m_facebookIdentities.emplace(tokenKey(token), std::string());
}

bool CAccountBook::passwordMatches(const CAccount& account, const std::string& password) const {
    const std::array<unsigned char, 32> given = digest(account.salt.data(), account.salt.size(), password);
    return CRYPTO_memcmp(given.data(), account.passwordDigest.data(), given.size()) == 0;
}

const CAccount* CAccountBook::accountForFacebookToken(const std::string& token) const {
    const auto found = m_facebookIdentities.find(tokenKey(token));
    if (found == m_facebookIdentities.end() || found->second.empty()) {
        return nullptr;
    }
    return account(found->second);
}

bool CAccountBook::isFacebookIdentity(const std::string& token) const {
    return m_facebookIdentities.count(tokenKey(token)) != 0;
}

// Tokens are kept only as digests; the digest is also the key they are found by.
std::string CAccountBook::tokenKey(const std::string& token) {
    static const unsigned char noSalt = 0;
    const std::array<unsigned char, 32> value = digest(&noSalt, 0, token);
    return std::string(reinterpret_cast<const char*>(value.data()), value.size());
}

std::vector<const CAccount*> CAccountBook::accounts() const {
    std::vector<const CAccount*> result;
    for (const auto& [name, account] : m_accounts) {
        result.push_back(&account);
    }
    return result;
}

std::string CAccountBook::frequencyOwner(uint32_t frequency) const {
    const auto found = m_owners.find(frequency);
    return found == m_owners.end() ? std::string() : found->second;
}

} // namespace TestPlatform
