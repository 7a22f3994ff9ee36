#pragma once

#include "Classes/Audio/AUAudioControllerDelegate.h"

#include <QtCore/QObject>

#include <cstdint>

class AUAudioController;
class CDistributedGandryClient;

// The view that owns the current recording playback (the expanded message's cell).
class ModalAudioControllerDelegate {
public:
    virtual ~ModalAudioControllerDelegate() = default;
    virtual void modalAudioDidStartFromSource(std::uint64_t sourceId) = 0;
    virtual void modalAudioDidStop() = 0;
    // 0 reset, 1 unauthorized, 2 not found, 3 not available, 4 unknown.
    virtual void modalAudioPlaybackFailedWithError(int error) = 0;
};

// The one coordinator of recording playback: it turns play and stop into the client's playback
// calls, follows the audio controller's start, stop and failure reports through idle (0),
// requested (1), playing (2) and stopping (3), and tells the one cell that owns the playback.
// A report that comes in a state that does not expect it (a start or failure for a request
// already stopped, a stop of an earlier playback while a new one is requested) is logged and
// dropped. A disconnection resets any playback. Main thread.
class ModalAudioController : public QObject, public AUAudioControllerModalDelegate {
    Q_OBJECT
public:
    enum Status { Idle = 0, Requested = 1, Playing = 2, Stopping = 3 };

    explicit ModalAudioController(QObject* parent = nullptr);
    ~ModalAudioController() override;

    // Asks the server to play the recording from the offset; false when the request was not
    // sent or a playback is already under way.
    virtual bool startPlaybackForRecordingIdStartAtMillis(std::uint32_t recordingId, int startMillis);
    // Ends the requested or playing playback; false when the request was not sent.
    virtual bool stopPlayback();
    // 0 to 1.
    virtual float getPlaybackProgress();
    // Ends any playback, telling the cell (error 0).
    void resetPlayback();

    // Not owned; setting it makes this the audio controller's modal delegate.
    AUAudioController* audioController() const { return audioControllerValue; }
    void setAudioController(AUAudioController* value);
    CDistributedGandryClient* gandryClient() const { return client; }
    void setGandryClient(CDistributedGandryClient* value) { client = value; }
    ModalAudioControllerDelegate* delegate() const { return delegateValue; }
    // A cell while another is set is refused (logged, the first stays); none resets the
    // playback first, so the leaving cell hears the reset.
    void setDelegate(ModalAudioControllerDelegate* value);

    int status() const { return statusValue; }

    // The audio controller's modal reports.
    void modalAudioWillStartFromSource(std::uint64_t sourceId) override;
    void modalAudioDidStartFromSource(std::uint64_t sourceId) override;
    void modalAudioDidStop() override;
    void modalAudioRequestFailedWithCode(int code) override;
    void audioInterruptionBegin() override {}
    void audioInterruptionEnd() override {}
    void audioInputIsAvailableChanged(bool) override {}

private:
    void gandryRegistered();
    void gandryDisconnected();
    bool expect(bool allowed);

    CDistributedGandryClient* client = nullptr;
    AUAudioController* audioControllerValue = nullptr;
    int statusValue = Idle;
    ModalAudioControllerDelegate* delegateValue = nullptr;
};
