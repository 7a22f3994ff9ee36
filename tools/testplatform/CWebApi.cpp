#include "tools/testplatform/CWebApi.h"

#include "tools/testplatform/CChannelManagementServer.h"
#include "tools/testplatform/CSocialServer.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace TestPlatform {

namespace {

constexpr int ownerStatus = 3; // ADMIN_FREQUENCY_OWNER
constexpr std::size_t usernameMinimum = 4;
constexpr std::size_t usernameMaximum = 8;
constexpr std::size_t passwordMinimum = 6;
constexpr std::size_t passwordMaximum = 128;
constexpr std::size_t emailMaximum = 254;
constexpr std::size_t topicMaximum = 256;

// The answer of a script: {"status": "success", "result": <result JSON>}.
CHttpAnswer success(const std::string& resultJson = "{}") {
    return CHttpAnswer{200, "{\"status\":\"success\",\"result\":" + resultJson + "}"};
}

CHttpAnswer failure(const std::string& code) {
    return CHttpAnswer{200, "{\"status\":\"failure\",\"error\":" + jsonString(code) + "}"};
}

CHttpAnswer notFound() {
    return CHttpAnswer{404, std::string(), "text/plain"};
}

// A page of a title and paragraphs (plain text, escaped here), dark on light and readable in
// the app's narrow window.
CHttpAnswer page(const std::string& title, const std::vector<std::string>& paragraphs) {
    std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
                       htmlEscaped(title) +
                       "</title><style>body{background:#ffffff;color:#1a1a1a;font-family:sans-serif;"
                       "margin:16px;line-height:1.4}h1{font-size:1.4em}</style></head><body><h1>" +
                       htmlEscaped(title) + "</h1>";
    for (const std::string& paragraph : paragraphs) {
        body += "<p>" + htmlEscaped(paragraph) + "</p>";
    }
    body += "</body></html>\n";
    return CHttpAnswer{200, body, "text/html; charset=utf-8"};
}

std::string value(const std::map<std::string, std::string>& parameters, const std::string& name) {
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

// The "frequency" parameter: a decimal frequency number (24 bits), nothing when it is none.
std::optional<uint32_t> frequencyOf(const std::map<std::string, std::string>& parameters) {
    const std::string text = value(parameters, "frequency");
    char* end = nullptr;
    const unsigned long frequency = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || text.size() > 8 || *end != '\0' || !std::isdigit(static_cast<unsigned char>(text[0])) ||
        frequency > 0xffffff) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(frequency);
}

std::string randomCode() {
    unsigned char bytes[12];
    RAND_bytes(bytes, sizeof(bytes));
    std::string code;
    for (const unsigned char byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02x", byte);
        code += digits;
    }
    return code;
}

// A query value escaped as the app escapes its own (letters, digits and "-._~" stay).
std::string queryValue(const std::string& text) {
    std::string result;
    for (const char letter : text) {
        const auto byte = static_cast<unsigned char>(letter);
        if (std::isalnum(byte) != 0 || letter == '-' || letter == '.' || letter == '_' || letter == '~') {
            result += letter;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", byte);
            result += escaped;
        }
    }
    return result;
}

// The pages of the maker's web site the app opens in the browser, by path.
const std::map<std::string, std::pair<std::string, std::vector<std::string>>>& sitePages() {
    static const std::map<std::string, std::pair<std::string, std::vector<std::string>>> pages = {
        {"/privacy",
         {"Privacy", {"The loopback test platform keeps what you give it in memory only, and forgets it when it stops."}}},
        {"/terms", {"Terms of use", {"These are the terms of the loopback test platform: use it to try the app."}}},
        {"/zelk/guestterms",
         {"Guest terms", {"Guests may listen and talk on public frequencies of the loopback test platform."}}},
        {"/m/whyemail.html",
         {"Why an e-mail address?",
          {"The activation link of a new account goes to its e-mail address. The test platform sends no mail: "
           "the link is in its log."}}},
        {"/inapphelpz/chars/chars.html",
         {"Characters in user names", {"A user name has 4 to 8 characters: letters, digits and the underscore."}}},
        {"/support", {"Support", {"The loopback test platform has no support centre; its log tells what happened."}}},
        {"/upgrade", {"Upgrade", {"This is the newest version the loopback test platform knows."}}},
    };
    return pages;
}

} // namespace

CWebApi::CWebApi(CAccountBook& accounts, CChannelManagementServer& channels, const CSocialServer& social,
                 const CPlatformLog& log, CMailbox mailbox)
    : m_accounts(accounts), m_channels(channels), m_social(social), m_log(log), m_mailbox(std::move(mailbox)) {}

CHttpAnswer CWebApi::answer(const CHttpRequest& request) {
    if (request.method != "GET") {
        return CHttpAnswer{405, std::string(), "text/plain"};
    }
    const std::string folder = std::string(scriptFolder) + "/";
    if (request.path.compare(0, folder.size(), folder) == 0) {
        return script(request.path.substr(folder.size()), request.parameters());
    }
    const auto sitePage = sitePages().find(request.path);
    if (sitePage != sitePages().end()) {
        return page(sitePage->second.first, sitePage->second.second);
    }
    m_log.log(CPlatformLog::Notice, "Web API: no page " + request.path);
    return notFound();
}

CHttpAnswer CWebApi::script(const std::string& name, const CParameters& parameters) {
    using CScript = CHttpAnswer (CWebApi::*)(const CParameters&);
    static const std::map<std::string, CScript> scripts = {
        {"ValidateUsernameAndPassword.php", &CWebApi::validateUsernameAndPassword},
        {"Signup.php", &CWebApi::signUp},
        {"ResendActivation.php", &CWebApi::resendActivation},
        {"Activate.php", &CWebApi::activate},
        {"RequestSendUsernameAndPassword.php", &CWebApi::sendUsernameAndPassword},
        {"FacebookRequestSendUsernameAndPassword.php", &CWebApi::facebookSendUsernameAndPassword},
        {"FacebookSignUp.php", &CWebApi::facebookSignUp},
        {"LinkFacebook.php", &CWebApi::linkFacebook},
        {"ChangePassword.php", &CWebApi::changePassword},
        {"ChangeEmail.php", &CWebApi::changeEmail},
        {"ReportAbuse.php", &CWebApi::reportAbuse},
        {"Purchase/GetChannelTopic.php", &CWebApi::getChannelTopic},
        {"Purchase/SetChannelTopic.php", &CWebApi::setChannelTopic},
        {"apns/Register.php", &CWebApi::registerPushToken},
    };
    if (name == "inapp_start.php") {
        return inAppPage(parameters);
    }
    const auto found = scripts.find(name);
    if (found == scripts.end()) {
        m_log.log(CPlatformLog::Notice, "Web API: no script " + name);
        return notFound();
    }
    return (this->*found->second)(parameters);
}

// ---- Sign-up and activation ------------------------------------------------------------------------

CHttpAnswer CWebApi::validateUsernameAndPassword(const CParameters& parameters) {
    std::string problem = usernameProblem(value(parameters, "username"));
    if (problem.empty()) {
        problem = passwordProblem(value(parameters, "password"));
    }
    return problem.empty() ? success() : failure(problem);
}

CHttpAnswer CWebApi::signUp(const CParameters& parameters) {
    const std::string username = value(parameters, "username");
    const std::string email = value(parameters, "email");
    std::string problem = usernameProblem(username);
    if (problem.empty()) {
        problem = passwordProblem(value(parameters, "password"));
    }
    if (problem.empty()) {
        problem = emailProblem(email);
    }
    if (!problem.empty()) {
        return failure(problem);
    }
    m_accounts.addAccount(username, value(parameters, "password"));
    CAccount* account = m_accounts.account(username);
    account->active = false;
    account->email = email;
    m_log.log(CPlatformLog::Info, "Web API: signed up \"" + username + "\", inactive until activated");
    mailActivation(*account);
    return success();
}

CHttpAnswer CWebApi::resendActivation(const CParameters& parameters) {
    const std::string username = value(parameters, "username");
    const std::string email = value(parameters, "email");
    const CAccount* found = username.empty() ? nullptr : m_accounts.account(username);
    if (found == nullptr && !email.empty()) {
        for (const CAccount* account : m_accounts.accounts()) {
            if (account->email == email && (found == nullptr || !account->active)) {
                found = account;
            }
        }
    }
    if (found == nullptr) {
        return failure(username.empty() ? "EMAIL_INVALID" : "USERNAME_INVALID");
    }
    if (found->active) {
        m_log.log(CPlatformLog::Info, "Web API: \"" + found->username + "\" is active already; nothing to send");
    } else {
        mailActivation(*found);
    }
    return success();
}

CHttpAnswer CWebApi::activate(const CParameters& parameters) {
    const std::string username = value(parameters, "username");
    const auto code = m_activationCodes.find(username);
    CAccount* account = m_accounts.account(username);
    if (code == m_activationCodes.end() || account == nullptr || code->second != value(parameters, "code")) {
        return page("Not activated", {"This activation link is not valid (any longer)."});
    }
    m_activationCodes.erase(code);
    account->active = true;
    m_log.log(CPlatformLog::Info, "Web API: activated \"" + username + "\"");
    return page("Account activated", {"The account " + username + " is active: sign in with it in the app."});
}

void CWebApi::mailActivation(const CAccount& account) {
    const std::string code = randomCode();
    m_activationCodes[account.username] = code;
    mail(account.email, "Activate your Zelk account",
         "Open " + m_siteAddress + scriptFolder + "/Activate.php?username=" + queryValue(account.username) +
             "&code=" + code + " to activate the account " + account.username + ".");
}

// ---- Reminders -------------------------------------------------------------------------------------

CHttpAnswer CWebApi::sendUsernameAndPassword(const CParameters& parameters) {
    const std::string email = value(parameters, "email");
    std::string names;
    for (const CAccount* account : m_accounts.accounts()) {
        if (!email.empty() && account->email == email) {
            names += (names.empty() ? "" : ", ") + account->username;
        }
    }
    // Answered as for any address, so that nobody learns from it which addresses have accounts.
    if (names.empty()) {
        m_log.log(CPlatformLog::Info, "Web API: no account has the address " + email + "; nothing would be sent");
    } else {
        mail(email, "Your Zelk user name",
             "Your user name: " + names + ". Your password is the one you chose (the platform keeps only its digest).");
    }
    return success();
}

CHttpAnswer CWebApi::facebookSendUsernameAndPassword(const CParameters& parameters) {
    const CAccount* account = m_social.facebookAccount(value(parameters, "accessToken"));
    if (account == nullptr) {
        return failure("FACEBOOK_ID_NOT_FOUND");
    }
    if (account->email.empty()) {
        return failure("FACEBOOK_EMAIL_NOT_FOUND");
    }
    mail(account->email, "Your Zelk user name", "Your user name: " + account->username + ".");
    return success("{\"EMAIL\":" + jsonString(account->email) + "}");
}

// ---- Facebook --------------------------------------------------------------------------------------

CHttpAnswer CWebApi::facebookSignUp(const CParameters& parameters) {
    const std::string username = value(parameters, "username");
    const std::string token = value(parameters, "accessToken");
    if (!m_accounts.isFacebookIdentity(token)) {
        return failure("FACEBOOK_INVALID_RESPONSE");
    }
    if (m_social.facebookAccount(token) != nullptr) {
        return failure("FACEBOOK_DUPLICATE_ID");
    }
    std::string problem = usernameProblem(username);
    if (problem.empty()) {
        problem = passwordProblem(value(parameters, "password"));
    }
    if (!problem.empty()) {
        return failure(problem);
    }
    m_accounts.addAccount(username, value(parameters, "password"));
    m_accounts.linkFacebook(username, token);
    m_log.log(CPlatformLog::Info, "Web API: signed up \"" + username + "\" with Facebook");
    return success();
}

CHttpAnswer CWebApi::linkFacebook(const CParameters& parameters) {
    const CAccount* account = withPassword(value(parameters, "username"), value(parameters, "password"));
    if (account == nullptr) {
        return failure("AUTHENTICATION_FAILED");
    }
    const std::string token = value(parameters, "accessToken");
    if (!m_accounts.isFacebookIdentity(token)) {
        return failure("FACEBOOK_INVALID_RESPONSE");
    }
    const CAccount* holder = m_social.facebookAccount(token);
    if (holder != nullptr && holder->username != account->username) {
        return failure("FACEBOOK_DUPLICATE_ID");
    }
    const std::string username = account->username;
    m_accounts.linkFacebook(username, token);
    m_log.log(CPlatformLog::Info, "Web API: linked \"" + username + "\" to Facebook");
    const std::string name = account->facebookName.empty() ? username : account->facebookName;
    return success("{\"facebookName\":" + jsonString(name) + "}");
}

// ---- Account changes -------------------------------------------------------------------------------

CHttpAnswer CWebApi::changePassword(const CParameters& parameters) {
    const CAccount* account = withPassword(value(parameters, "username"), value(parameters, "password"));
    if (account == nullptr) {
        return failure("AUTHENTICATION_FAILED");
    }
    const std::string newPassword = value(parameters, "newpassword");
    const std::string problem = passwordProblem(newPassword);
    if (!problem.empty()) {
        return failure(problem);
    }
    m_accounts.setPassword(account->username, newPassword);
    m_log.log(CPlatformLog::Info, "Web API: changed the password of \"" + account->username + "\"");
    return success();
}

CHttpAnswer CWebApi::changeEmail(const CParameters& parameters) {
    const CAccount* found = withPassword(value(parameters, "username"), value(parameters, "password"));
    if (found == nullptr) {
        return failure("AUTHENTICATION_FAILED");
    }
    const std::string email = value(parameters, "newemail");
    const std::string problem = emailProblem(email);
    if (!problem.empty()) {
        return failure(problem);
    }
    CAccount* account = m_accounts.account(found->username);
    const std::string before = account->email;
    account->email = email;
    m_log.log(CPlatformLog::Info, "Web API: changed the e-mail address of \"" + account->username + "\"");
    mail(email, "Your Zelk e-mail address",
         "This is now the address of the account " + account->username +
             (before.empty() ? std::string(".") : " in place of " + before + "."));
    return success();
}

// ---- Reports and topics ----------------------------------------------------------------------------

CHttpAnswer CWebApi::reportAbuse(const CParameters& parameters) {
    CAbuseReport report;
    const bool guest = value(parameters, "username").empty() && value(parameters, "fbtoken").empty();
    if (!guest) {
        const CAccount* account = signedIn(parameters);
        if (account == nullptr) {
            return failure("AUTHENTICATION_FAILED");
        }
        report.reporter = account->username;
    }
    report.abuser = value(parameters, "abusingUsername");
    report.source = value(parameters, "source");
    report.frequency = static_cast<uint32_t>(std::strtoul(value(parameters, "frequency").c_str(), nullptr, 10));
    report.reporterAdmin = value(parameters, "admin") == "1";
    report.abuserAdmin = value(parameters, "abuserAdmin") == "1";
    m_log.log(CPlatformLog::Info, "Web API: " + (guest ? std::string("a guest") : "\"" + report.reporter + "\"") +
                                      " reported \"" + report.abuser + "\" on frequency " +
                                      std::to_string(report.frequency) + " (" + report.source + ")");
    m_abuseReports.push_back(report);
    return success();
}

CHttpAnswer CWebApi::getChannelTopic(const CParameters& parameters) {
    const std::optional<uint32_t> frequency = frequencyOf(parameters);
    if (!frequency) {
        return failure("FREQUENCY_INVALID");
    }
    return success("{\"topic\":" + jsonString(m_channels.topic(*frequency)) + "}");
}

CHttpAnswer CWebApi::setChannelTopic(const CParameters& parameters) {
    const CAccount* account = signedIn(parameters);
    if (account == nullptr) {
        return failure("AUTHENTICATION_FAILED");
    }
    const std::optional<uint32_t> frequency = frequencyOf(parameters);
    if (!frequency) {
        return failure("FREQUENCY_INVALID");
    }
    if (m_channels.adminStatusOf(*frequency, account->username) < ownerStatus) {
        return failure("NOT_AUTHORIZED");
    }
    const std::string topic = value(parameters, "topic");
    if (topic.size() > topicMaximum) {
        return failure("TOPIC_INVALID");
    }
    m_channels.setTopic(*frequency, topic);
    m_log.log(CPlatformLog::Info, "Web API: \"" + account->username + "\" set the topic of frequency " +
                                      std::to_string(*frequency));
    return success();
}

CHttpAnswer CWebApi::registerPushToken(const CParameters& parameters) {
    const CAccount* account = withPassword(value(parameters, "username"), value(parameters, "password"));
    if (account == nullptr) {
        return failure("AUTHENTICATION_FAILED");
    }
    m_pushTokens[account->username] = value(parameters, "token");
    return success();
}

// ---- Pages -----------------------------------------------------------------------------------------

CHttpAnswer CWebApi::inAppPage(const CParameters& parameters) const {
    const std::string destination = value(parameters, "destination");
    if (destination == "help") {
        return page("Help", {"Hold the talk button to speak to everyone tuned to your frequency; let go to listen.",
                             "Turn the dial to tune another frequency. Tap a name to whisper to that person alone.",
                             "This page comes from the loopback test platform."});
    }
    if (destination == "feedback") {
        const std::string version = value(parameters, "zelkversion");
        return page("Feedback", {"Tell us what you think of Zelk " + version + ".",
                                 "The loopback test platform reads no feedback: write it in the project's issues."});
    }
    if (destination == "channel_settings_faq") {
        return page("Frequency settings", {"The owner of a frequency sets its topic, its admins, its lock and its keys.",
                                           "Admins may ban participants and vote them out."});
    }
    if (destination == "pendingActivationHelp") {
        return page("Activate your account",
                    {"A new account can sign in once the link of its activation mail has been opened.",
                     "The test platform sends no mail: the link is in its log (or zelk-demo's output)."});
    }
    if (destination == "push-web") {
        return page("Message", {"A message from the platform (" + value(parameters, "web-id") + ")."});
    }
    return page("Zelk", {"The page \"" + destination + "\" of the loopback test platform."});
}

// ---- Accounts --------------------------------------------------------------------------------------

const CAccount* CWebApi::signedIn(const CParameters& parameters) const {
    if (value(parameters, "authtype") == "FACEBOOK") {
        return m_social.facebookAccount(value(parameters, "fbtoken"));
    }
    return withPassword(value(parameters, "username"), value(parameters, "password"));
}

const CAccount* CWebApi::withPassword(const std::string& username, const std::string& password) const {
    const CAccount* account = m_accounts.account(username);
    return account != nullptr && m_accounts.passwordMatches(*account, password) ? account : nullptr;
}

std::string CWebApi::usernameProblem(const std::string& username) const {
    if (username.size() < usernameMinimum || username.size() > usernameMaximum) {
        return "USERNAME_INVALID";
    }
    for (const char letter : username) {
        if (std::isalnum(static_cast<unsigned char>(letter)) == 0 && letter != '_') {
            return "USERNAME_INVALID";
        }
    }
    return m_accounts.account(username) != nullptr ? "USERNAME_EXISTS" : std::string();
}

std::string CWebApi::passwordProblem(const std::string& password) {
    return password.size() < passwordMinimum || password.size() > passwordMaximum ? "PASSWORD_INVALID" : std::string();
}

std::string CWebApi::emailProblem(const std::string& email) {
    const std::size_t at = email.find('@');
    const bool blank = email.find_first_of(" \t\r\n") != std::string::npos;
    if (at == std::string::npos || at == 0 || at + 1 >= email.size() || blank || email.size() > emailMaximum) {
        return "EMAIL_INVALID";
    }
    return std::string();
}

void CWebApi::mail(const std::string& address, const std::string& subject, const std::string& text) {
    if (m_mailbox) {
        m_mailbox(address, subject, text);
    } else {
        m_log.log(CPlatformLog::Info, "Web API: would mail " + address + " \"" + subject + "\": " + text);
    }
}

} // namespace TestPlatform
