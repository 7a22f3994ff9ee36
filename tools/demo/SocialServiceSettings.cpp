#include "tools/demo/SocialServiceSettings.h"

#include "Classes/Services/Settings.h"
#include "tools/testplatform/CSocialWebServices.h"

void pointSettingsAtSocialServices(const TestPlatform::CSocialWebServices& services, const std::string& caFile) {
    Settings& settings = Settings::sharedSettings();
    const TestPlatform::CFacebookService& facebook = services.facebook();
    settings.setFacebookAppID(QString::fromStdString(facebook.appId()));
    settings.setFacebookGraphBase(QString::fromStdString(facebook.graphBase()));
    settings.setFacebookRESTBase(QString::fromStdString(facebook.restBase()));
    settings.setFacebookDialogBase(QString::fromStdString(facebook.dialogBase()));
    const TestPlatform::CTwitterService& twitter = services.twitter();
    const QString twitterBase = QString::fromStdString(twitter.baseUrl());
    settings.setTwitterAccessTokenURL(twitterBase + QLatin1String(TestPlatform::CTwitterService::accessTokenPath));
    settings.setTwitterStatusUpdateURL(twitterBase + QLatin1String(TestPlatform::CTwitterService::updatePath));
    settings.setTwitterFollowURL(twitterBase + QLatin1String(TestPlatform::CTwitterService::followPath));
    settings.setTwitterConsumerKey(QString::fromStdString(twitter.consumerKey()));
    settings.setTwitterConsumerSecret(QString::fromStdString(twitter.consumerSecret()));
    settings.setWebAPICAFile(QString::fromStdString(caFile));
}
