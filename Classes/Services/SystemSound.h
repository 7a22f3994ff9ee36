#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

// One short sound of the screens, a WAV resource (":/Sounds/<name>") played through the app's
// audio engine on a stream of its own. The completion runs on the engine's thread when the
// sound has played out.
class SystemSound {
public:
    // A resource that cannot be read gives a sound that plays nothing (and completes at once).
    explicit SystemSound(const QString& name);
    ~SystemSound();
    SystemSound(const SystemSound&) = delete;
    SystemSound& operator=(const SystemSound&) = delete;

    QString name() const { return soundName; }
    void play();
    void setCompletion(std::function<void()> completion);

    // The names of the sounds played since the process started or the last clear, in order (for
    // checks).
    static std::vector<QString> playedSounds();
    static void clearPlayedSounds();

private:
    struct Playback;
    QString soundName;
    std::shared_ptr<Playback> playback;
};
