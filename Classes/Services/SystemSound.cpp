#include "Classes/Services/SystemSound.h"

#include "Classes/Services/AppLog.h"
#include "Platform/Audio/CAudioEngine.h"
#include "Platform/Audio/CAudioStream.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::mutex playedMutex;
std::vector<QString>& played() {
    static std::vector<QString> names;
    return names;
}

struct WaveData {
    double sampleRate = 0;
    std::vector<std::int16_t> samples;
};

// A RIFF/WAVE file of 16-bit mono PCM; empty when it is anything else.
WaveData readWave(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        return {};
    }
    WaveData wave;
    bool pcm16Mono = false;
    qsizetype offset = 12;
    while (offset + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(offset, 4);
        const auto size = static_cast<qsizetype>(qFromLittleEndian<quint32>(bytes.constData() + offset + 4));
        const qsizetype body = offset + 8;
        if (size < 0 || body + size > bytes.size()) {
            break;
        }
        if (id == "fmt " && size >= 16) {
            const auto format = qFromLittleEndian<quint16>(bytes.constData() + body);
            const auto channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
            const auto bits = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
            wave.sampleRate = qFromLittleEndian<quint32>(bytes.constData() + body + 4);
            pcm16Mono = format == 1 && channels == 1 && bits == 16;
        } else if (id == "data" && pcm16Mono) {
            wave.samples.resize(static_cast<std::size_t>(size / 2));
            for (std::size_t index = 0; index < wave.samples.size(); ++index) {
                wave.samples[index] = qFromLittleEndian<qint16>(bytes.constData() + body + 2 * index);
            }
            return wave;
        }
        offset = body + size + (size & 1);
    }
    return {};
}

} // namespace

// The sound's samples and its stream; the render thread reads the position and the samples.
struct SystemSound::Playback {
    WaveData wave;
    std::unique_ptr<CAudioStream> stream;
    std::atomic<std::size_t> position{0};
    std::atomic<bool> finished{true};
    std::mutex completionMutex;
    std::function<void()> completion;

    static int render(void* context, std::uint32_t*, const AudioTimeStamp*, std::uint32_t, std::uint32_t frames,
                      AudioBufferList* data) {
        auto* playback = static_cast<Playback*>(context);
        auto* out = static_cast<std::int16_t*>(data->buffers[0].data);
        const std::size_t at = playback->position.load();
        const std::size_t available = playback->wave.samples.size() > at ? playback->wave.samples.size() - at : 0;
        const std::size_t copied = std::min<std::size_t>(available, frames);
        if (copied > 0) {
            std::memcpy(out, playback->wave.samples.data() + at, copied * sizeof(std::int16_t));
        }
        std::fill(out + copied, out + frames, std::int16_t(0));
        playback->position = at + copied;
        if (copied < frames && !playback->finished.exchange(true)) {
            playback->complete();
        }
        return 0;
    }

    void complete() {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(completionMutex);
            call = completion;
        }
        if (call) {
            call();
        }
    }

    void stop() {
        // Closing the stream stops it.
        stream.reset();
    }

    bool start() {
        CAudioStream* created = nullptr;
        if (CAudioStream::create(CAudioEngine::getDevice(), EAudioStep::CreateGraph, &created) != 0 ||
            created == nullptr) {
            return false;
        }
        stream.reset(created);
        const bool started = stream->enable(EAudioStep::AddOutputNode, false, true) == 0 &&
                             stream->checkDevice(EAudioStep::OpenGraph) == 0 &&
                             stream->setFormat(EAudioStep::SetOutputStreamFormat, wave.sampleRate, 1) == 0 &&
                             stream->setRenderCallback(EAudioStep::SetPlaybackCallback, &Playback::render, this) == 0 &&
                             stream->initialize(EAudioStep::InitializeGraph) == 0 &&
                             stream->start(EAudioStep::StartGraph) == 0;
        if (!started) {
            stream.reset();
        }
        return started;
    }
};

SystemSound::SystemSound(const QString& name) : soundName(name), playback(std::make_shared<Playback>()) {
    playback->wave = readWave(QStringLiteral(":/Sounds/") + name + QStringLiteral(".wav"));
    if (playback->wave.samples.empty()) {
        appLog(QStringLiteral("No sound ") + name);
    }
}

SystemSound::~SystemSound() { playback->stop(); }

void SystemSound::play() {
    {
        std::lock_guard<std::mutex> lock(playedMutex);
        played().push_back(soundName);
    }
    playback->stop();
    playback->position = 0;
    playback->finished = false;
    if (playback->wave.samples.empty() || !playback->start()) {
        playback->finished = true;
        playback->complete();
        return;
    }
    // The stream closes on the main thread once the sound has played out; a later play() or the
    // sound's end closes it too.
    std::weak_ptr<Playback> weak = playback;
    const std::size_t length = playback->wave.samples.size();
    const int milliseconds = static_cast<int>(1000.0 * double(length) / playback->wave.sampleRate) + 500;
    QTimer::singleShot(milliseconds, qApp, [weak] {
        if (auto alive = weak.lock(); alive && alive->finished) {
            alive->stop();
        }
    });
}

void SystemSound::setCompletion(std::function<void()> completion) {
    std::lock_guard<std::mutex> lock(playback->completionMutex);
    playback->completion = std::move(completion);
}

std::vector<QString> SystemSound::playedSounds() {
    std::lock_guard<std::mutex> lock(playedMutex);
    return played();
}

void SystemSound::clearPlayedSounds() {
    std::lock_guard<std::mutex> lock(playedMutex);
    played().clear();
}
