#include "Platform/Audio/CAudioDevice.h"

CAudioDeviceClient::~CAudioDeviceClient() = default;

CAudioDevice::~CAudioDevice() = default;
