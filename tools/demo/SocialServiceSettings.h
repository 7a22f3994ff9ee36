#pragma once

#include <string>

namespace TestPlatform {
class CSocialWebServices;
}

// Points the app's settings at the platform's Facebook and Twitter: the Facebook application
// id and addresses, the Twitter addresses with the consumer key and secret the service takes,
// and the platform's CA as the trust of these HTTPS services.
void pointSettingsAtSocialServices(const TestPlatform::CSocialWebServices& services, const std::string& caFile);
