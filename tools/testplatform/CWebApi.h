#pragma once

#include "tools/testplatform/CAccountBook.h"
#include "tools/testplatform/CPlatformLog.h"
#include "tools/testplatform/http/CHttpMessage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace TestPlatform {

class CChannelManagementServer;
class CSocialServer;

// The maker's web API as the platform plays it, on the platform's own state: the account
// scripts (sign-up and activation, reminders, password and e-mail changes, Facebook sign-up and
// linking) change the account book the control server signs in with; the topic scripts change
// what the broadcast servers tell of a frequency; abuse reports and push tokens are recorded.
// Every answer is the JSON object {"status", "result"} or {"status": "failure", "error"}. The
// in-app pages ("inapp_start.php") and the web site's pages the app opens are simple pages;
// anything else answers 404. Nothing is mailed: each mail goes to the mailbox (the platform log
// when none is given). Runs on the platform's loop thread only.
class CWebApi {
public:
    // A mail the web API would send: to whom, its subject and its text.
    using CMailbox = std::function<void(const std::string& address, const std::string& subject,
                                        const std::string& text)>;

    struct CAbuseReport {
        // The reporting account; empty for a guest.
        std::string reporter;
        std::string abuser;
        uint32_t frequency = 0;
        std::string source;
        bool reporterAdmin = false;
        bool abuserAdmin = false;
    };

    // The path of the web API's scripts below the site's root.
    static constexpr const char* scriptFolder = "/zelk_app";

    CWebApi(CAccountBook& accounts, CChannelManagementServer& channels, const CSocialServer& social,
            const CPlatformLog& log, CMailbox mailbox);

    // The site's address ("https://host:port"), which the links in mails point at.
    void setSiteAddress(const std::string& address) { m_siteAddress = address; }

    CHttpAnswer answer(const CHttpRequest& request);

    const std::vector<CAbuseReport>& abuseReports() const { return m_abuseReports; }
    // The push tokens registered, by user name.
    const std::map<std::string, std::string>& pushTokens() const { return m_pushTokens; }

private:
    using CParameters = std::map<std::string, std::string>;

    CHttpAnswer script(const std::string& name, const CParameters& parameters);
    CHttpAnswer validateUsernameAndPassword(const CParameters& parameters);
    CHttpAnswer signUp(const CParameters& parameters);
    CHttpAnswer resendActivation(const CParameters& parameters);
    CHttpAnswer activate(const CParameters& parameters);
    CHttpAnswer sendUsernameAndPassword(const CParameters& parameters);
    CHttpAnswer facebookSendUsernameAndPassword(const CParameters& parameters);
    CHttpAnswer facebookSignUp(const CParameters& parameters);
    CHttpAnswer linkFacebook(const CParameters& parameters);
    CHttpAnswer changePassword(const CParameters& parameters);
    CHttpAnswer changeEmail(const CParameters& parameters);
    CHttpAnswer reportAbuse(const CParameters& parameters);
    CHttpAnswer getChannelTopic(const CParameters& parameters);
    CHttpAnswer setChannelTopic(const CParameters& parameters);
    CHttpAnswer registerPushToken(const CParameters& parameters);
    CHttpAnswer inAppPage(const CParameters& parameters) const;

    // The account the parameters sign in as ("authtype" FACEBOOK: "fbtoken"; otherwise
    // "username" and "password"); null when they prove none.
    const CAccount* signedIn(const CParameters& parameters) const;
    const CAccount* withPassword(const std::string& username, const std::string& password) const;
    // An error code for a user name, password or address the platform does not take; "" when it does.
    std::string usernameProblem(const std::string& username) const;
    static std::string passwordProblem(const std::string& password);
    static std::string emailProblem(const std::string& email);
    // Mails the account its activation link, with a new code.
    void mailActivation(const CAccount& account);
    void mail(const std::string& address, const std::string& subject, const std::string& text);

    CAccountBook& m_accounts;
    CChannelManagementServer& m_channels;
    const CSocialServer& m_social;
    const CPlatformLog& m_log;
    CMailbox m_mailbox;
    std::string m_siteAddress;
    // The open activation codes, by user name.
    std::map<std::string, std::string> m_activationCodes;
    std::vector<CAbuseReport> m_abuseReports;
    std::map<std::string, std::string> m_pushTokens;
};

} // namespace TestPlatform
