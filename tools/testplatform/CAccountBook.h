#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace TestPlatform {

// One platform account as the control server knows it. Secrets are kept only as salted digests.
struct CAccount {
    std::string username;
    uint32_t gandryId = 0;
    bool active = true;
    bool agreedToTerms = true;
    // Linked to a Facebook identity (a token signs in as this account).
    bool facebookLinked = false;
    // Whether the account accepts Facebook as its sign-in method.
    bool facebookSignIn = true;
    // What the user search's e-mail scope matches; empty: none.
    std::string email;
    // The account's name on Facebook, which friend matching through Facebook finds; empty: none.
    std::string facebookName;
    std::array<unsigned char, 16> salt{};
    std::array<unsigned char, 32> passwordDigest{};
};

// The accounts, Facebook identities, banned devices and registration rules of the control
// server. Read from an account file, one directive per line ('#' starts a comment):
//
//   account <username> <password> [id=<n>] [inactive] [terms-not-agreed] [facebook=<token>]
//           [facebook-signin=off] [email=<address>] [facebook-name=<name>]
//   owner <username> <frequency>     the account owns the frequency
//   facebook-identity <token>        a Facebook identity no account is linked to
//   banned-device <udid2>
//   guests off                       refuse guest registrations
//   minimum-client-version <n>       refuse older clients (default 11)
//
// Accounts without id= get ids from 1000 on, in file order.
class CAccountBook {
public:
    // Throws std::runtime_error naming the line of a malformed directive.
    static CAccountBook parse(std::istream& input);
    static CAccountBook load(const std::string& path);

    // Adds an account; a gandryId of 0 takes the next free id. Returns the account's id.
    uint32_t addAccount(const std::string& username, const std::string& password, uint32_t gandryId = 0);
    // Finds an account to change its flags; null when there is none.
    CAccount* account(const std::string& username);
    const CAccount* account(const std::string& username) const;
    // Replaces the account's password (its salt too); false when there is no such account.
    bool setPassword(const std::string& username, const std::string& password);
    void linkFacebook(const std::string& username, const std::string& token);
    void addFacebookIdentity(const std::string& token);
    void banDevice(const std::string& udid2) { m_bannedDevices.insert(udid2); }
    void setGuestsAllowed(bool allowed) { m_guestsAllowed = allowed; }
    void setMinimumClientVersion(uint32_t version) { m_minimumClientVersion = version; }

    // Compares in constant time against the stored digest.
    bool passwordMatches(const CAccount& account, const std::string& password) const;
    // The account a Facebook token signs in as; null when none is linked to it.
    const CAccount* accountForFacebookToken(const std::string& token) const;
    // Whether the token names a Facebook identity at all (linked or not).
    bool isFacebookIdentity(const std::string& token) const;
    bool isBannedDevice(const std::string& udid2) const { return m_bannedDevices.count(udid2) != 0; }
    bool guestsAllowed() const { return m_guestsAllowed; }
    uint32_t minimumClientVersion() const { return m_minimumClientVersion; }
    std::size_t size() const { return m_accounts.size(); }
    // Every account, by user name.
    std::vector<const CAccount*> accounts() const;
    void setFrequencyOwner(uint32_t frequency, const std::string& username) {
        m_owners[frequency] = username;
    }
    // The owner's user name; empty when the frequency has none.
    std::string frequencyOwner(uint32_t frequency) const;

private:
    static std::string tokenKey(const std::string& token);

    std::map<std::string, CAccount> m_accounts;
    // Facebook identities by token digest: the linked account's user name, or empty.
    std::map<std::string, std::string> m_facebookIdentities;
    std::set<std::string> m_bannedDevices;
    std::map<uint32_t, std::string> m_owners;
    std::set<uint32_t> m_usedIds;
    uint32_t m_nextId = 1000;
    bool m_guestsAllowed = true;
    uint32_t m_minimumClientVersion = 11;
};

} // namespace TestPlatform
