#pragma once

#include "Classes/Audio/AUAudioControllerDelegate.h"
#include "Platform/Audio/CAudioSession.h"

#include <QtCore/QObject>

#include <cstdint>
#include <memory>

class CAUBase;
class CAUPlayer;
class CAURecorder;
class CAudioDecoder;
class CAudioEncoder;
class CDistributedGandryClient;
class CMediaPacket;

// The app's one entry to voice. It owns the codec objects, the floor, whisper and
// recording-playback (modal) players and the floor and whisper recorders; it gives the players'
// packet queues to the client and sends the recorders' packets through it; it turns the units'
// events into delegate calls on the main thread, keeps the muting rules between floor, whisper
// and recording playback, and switches the audio session between playback, play-and-record
// and inactive, following its interruptions and the coming and going of the input.
//
// Threads: every operation runs on the main thread, except gandryClientEvent (the client's
// worker thread) and the units' callbacks (receiver, render and recorder threads). Units are
// made, replaced and deleted on the main thread only (event 15's new modal player too, while
// the worker waits).
class AUAudioController : public QObject {
public:
    // Codec numbers of the server's AudioCodec.
    enum { AudioCodecILBC = 0, AudioCodecMP3_64 = 4, AudioCodecSILK = 16 };

    // The client is not owned. The session is the process's sound device's unless one is given
    // (not owned then).
    explicit AUAudioController(CDistributedGandryClient* client, CAudioSession* session = nullptr);
    // Stops and deletes every unit (shutdownAudioSystem) and the codec objects.
    ~AUAudioController() override;

    void setDelegate(AUAudioControllerDelegate* value) { delegate = value; }
    AUAudioControllerDelegate* getDelegate() const { return delegate; }
    void setModalDelegate(AUAudioControllerModalDelegate* value) { modalDelegate = value; }
    AUAudioControllerModalDelegate* getModalDelegate() const { return modalDelegate; }
    CDistributedGandryClient* getGandryClient() const { return gandryClient; }
    CAUPlayer* getFloorPlayer() const { return floorPlayer; }
    CAUPlayer* getWhisperPlayer() const { return whisperPlayer; }
    CAUPlayer* getModalPlayer() const { return modalPlayer; }
    CAURecorder* getFloorRecorder() const { return floorRecorder; }
    CAURecorder* getWhisperRecorder() const { return whisperRecorder; }
    bool isListenOnly() const { return listenOnly; }
    // Whether the sound device has an output to play on.
    bool isOutputUsable() const { return session->isOutputAvailable(); }
    bool isInterruption() const { return interruption; }
    bool isCtAvailable() const { return ctAvailable; }
    CAudioSession* getSession() const { return session; }

    // Codec choice: an encoder (when asked for) and a decoder for the codec number; both null
    // for a codec without one here.
    static void audioCodecForCodecEncoderDecoder(int codec, CAudioEncoder** encoder, CAudioDecoder** decoder);

    // Session and lifecycle.
    void startupAudioSystem();
    void shutdownAudioSystem();
    void reset();
    void primeSessionForStartup();
    void activateAudioSession();
    void deactivateAudioSession(bool notifyOthers);
    void switchSessionPlayback();
    void switchSessionRecord();
    void switchSessionIdle(bool notifyOthers);
    // The session's notices (main thread).
    void beginInterruption();
    void endInterruptionWithFlags(unsigned flags);
    void endInterruption() { endInterruptionWithFlags(0); }
    void inputIsAvailableChanged(bool available);
    // Phone calls; no call observer exists on Linux, so only a caller of these reaches them.
    void callsStarted();
    void callsEnded();

    // Codecs.
    void setFloorCodec(int codec);
    void setWhisperAudioCodec(int codec);
    void setModalAudioCodec(int codec);
    int whisperAudioCodec() const { return whisperCodec; }

    // Talking.
    bool startFloorStreaming();
    bool stopFloorStreaming();
    bool startWhisperStreaming();
    bool stopWhisperStreaming();

    // Listening.
    bool startFloorPlayback();
    bool stopFloorPlayback();
    bool startWhisperPlayback();
    bool stopWhisperPlayback();
    bool startModalPlayback();
    bool stopModalPlayback();
    void rejectWhisperAudio();
    void rejectModalAudio();

    // Muting, levels and volume.
    void setFloorMuting(bool muting);
    void setWhisperMuting(bool muting);
    void setAudioLevelEnabled(bool enabled);
    float getFloorPlaybackAudioLevel();
    float getWhisperPlaybackAudioLevel();
    float getModalPlaybackAudioLevel();
    float getFloorRecorderAudioLevel();
    float getWhisperRecorderAudioLevel();
    float getModalPlaybackProgress();
    void setVolumeBoost(float boost);
    float getVolumeBoost() const;

    // Every client event, on the thread that raised it (the client's worker thread).
    void gandryClientEvent(int event);

    // Main-thread handlers of the units' events.
    void floorAudioWillStartFromSource(std::uint64_t sourceId);
    void whisperAudioWillStartFromSource(std::uint64_t sourceId);
    void modalAudioWillStartFromSource(std::uint64_t sourceId);
    void floorAudioDidStart(std::uint64_t sourceId);
    void floorAudioDidStop();
    void whisperAudioDidStart(std::uint64_t sourceId);
    void whisperAudioDidStop();
    void modalAudioDidStart(std::uint64_t sourceId);
    void modalAudioDidStop();
    void modalPlaybackRequestFailed();
    void recordingDidStart();
    void recordingDidStop();

private:
    class SessionDelegate;
    enum class Kind { Floor, Whisper, Modal };

    static void playerWillStartCallback(CAUPlayer* player, unsigned messageId, unsigned sourceId, void* context);
    static void audioUnitStatusCallback(int event, CAUBase* unit, void* context);
    static void recordedPacketCallback(CMediaPacket* packet, CAURecorder* recorder, void* context);

    CAUPlayer* makePlayer(CAudioDecoder* decoder, bool muted);
    bool startPlayback(CAUPlayer* player, Kind kind);
    bool stopPlayback(CAUPlayer* player, Kind kind);
    void logUnsupported(int codec);
    void endedStream(CAUPlayer* player, Kind kind);
    void tellInterruption(bool begun);

    AUAudioControllerDelegate* delegate;
    AUAudioControllerModalDelegate* modalDelegate;
    CDistributedGandryClient* gandryClient;
    CAudioDecoder* floorAudioDecoder;
    CAudioEncoder* floorAudioEncoder;
    CAudioDecoder* whisperAudioDecoder;
    CAudioEncoder* whisperAudioEncoder;
    CAudioDecoder* modalAudioDecoder;
    int whisperCodec;
    int modalAudioCodec;
    CAUPlayer* floorPlayer;
    CAUPlayer* whisperPlayer;
    CAUPlayer* modalPlayer;
    CAURecorder* floorRecorder;
    CAURecorder* whisperRecorder;
    int lastFloorCodec;
    bool listenOnly;
    bool floorMuting;
    bool whisperMuting;
    bool interruption;
    // No call observer exists on Linux: stays false, and no call centre is made.
    bool ctAvailable;

    std::unique_ptr<CAudioSession> ownedSession;
    CAudioSession* session;
    // Hands the session's notices to the main thread.
    std::unique_ptr<CAudioSessionDelegate> sessionDelegate;
};
