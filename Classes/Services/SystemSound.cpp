#include "Classes/Services/SystemSound.h"

#include <mutex>

namespace {
std::mutex playedMutex;
std::vector<QString>& played() {
    static std::vector<QString> names;
    return names;
}
} // namespace

struct SystemSound::Playback {
    std::function<void()> completion;
};

SystemSound::SystemSound(const QString& name) : soundName(name), playback(std::make_shared<Playback>()) {}

SystemSound::~SystemSound() = default;

void SystemSound::play() {
    {
        std::lock_guard<std::mutex> lock(playedMutex);
        played().push_back(soundName);
    }
    if (playback->completion) {
        playback->completion();
    }
}

void SystemSound::setCompletion(std::function<void()> completion) { playback->completion = std::move(completion); }

std::vector<QString> SystemSound::playedSounds() {
    std::lock_guard<std::mutex> lock(playedMutex);
    return played();
}

void SystemSound::clearPlayedSounds() {
    std::lock_guard<std::mutex> lock(playedMutex);
    played().clear();
}
