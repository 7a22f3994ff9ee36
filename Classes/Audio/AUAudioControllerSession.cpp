// The audio controller's side of the audio session: start-up priming, the category switches
// between playback, play-and-record and inactive, interruptions, phone calls and the input.
#include "Classes/Audio/AUAudioController.h"

#include "Classes/Services/AppLog.h"
#include "Classes/Services/MainThread.h"
#include "Classes/Services/SafeFormat.h"
#include "Client/CAudioPacketQueue.h"
#include "QXAudio/CAUPlayer.h"
#include "QXAudio/CAURecorder.h"
#include "QXThreads/CException.h"

#include <cassert>

namespace {

QString errorText(const char* format, const CAudioSession::SError& error) {
    return formatText(QString::fromLatin1(format),
                      {QString::fromStdString(error.description), QString::fromStdString(error.reason)});
}

} // namespace

void AUAudioController::startupAudioSystem() {
    listenOnly = !session->isInputAvailable();
    primeSessionForStartup();
    // No call centre on Linux: no call-event handler to install and no current calls to find.
}

void AUAudioController::primeSessionForStartup() {
    CAudioSession::SError error;
    if (!session->setActive(true, &error)) {
        appLog(errorText("Unable to activate audio session: %@ %@", error));
    }
    if (!session->setCategory(CAudioSession::CategoryPlayback)) {
        appLog(QStringLiteral("Unable to set audio session to playback"));
    }
    if (!session->setMixWithOthers(true)) {
        appLog(QStringLiteral("Unable to set AllowMixing on category"));
    }
    if (!session->setOtherMixableAudioShouldDuck(true)) {
        appLog(QStringLiteral("Unable to set ShouldDuck on category"));
    }
    if (!session->setActive(false, &error)) {
        appLog(errorText("Unable to deactivate audio session: %@ %@", error));
    }
}

void AUAudioController::activateAudioSession() {
    CAudioSession::SError error;
    if (!session->setActive(true, &error)) {
        appLog(errorText("Unable to activate audio session: %@ %@", error));
    }
    session->setDelegate(sessionDelegate.get());
    appLog(QStringLiteral("Audio session activated"));
}

void AUAudioController::deactivateAudioSession(bool notifyOthers) {
    CAudioSession::SError error;
    bool done = false;
    if (notifyOthers && session->offersDeactivationFlags()) {
        done = session->setActiveWithFlags(false, CAudioSession::DeactivationFlagNotifyOthers, &error);
    } else {
        done = session->setActive(false, &error);
    }
    if (!done) {
        appLog(errorText("Unable to deactivate audio session: %@ %@", error));
    }
}

void AUAudioController::switchSessionPlayback() {
    if (!session->setCategory(CAudioSession::CategoryPlayback)) {
        appLog(QStringLiteral("Unable to set audio session to playback"));
    }
    if (!session->setMixWithOthers(true)) {
        appLog(QStringLiteral("Unable to set AllowMixing on category"));
    }
    if (!session->setOtherMixableAudioShouldDuck(true)) {
        appLog(QStringLiteral("Unable to set ShouldDuck on category"));
    }
    activateAudioSession();
}

void AUAudioController::switchSessionRecord() {
    activateAudioSession();
    if (!session->setCategory(CAudioSession::CategoryPlayAndRecord)) {
        appLog(QStringLiteral("Unable to set audio session to record"));
    }
}

void AUAudioController::switchSessionIdle(bool notifyOthers) {
    auto runs = [](const CAUBase* unit) { return unit != nullptr && unit->isRunning(); };
    const bool playerRuns = runs(floorPlayer) || runs(whisperPlayer);
    if (!playerRuns && !runs(modalPlayer) && !runs(floorRecorder) && !runs(whisperRecorder)) {
        deactivateAudioSession(notifyOthers);
    } else if (playerRuns) {
        switchSessionPlayback();
    }
}

void AUAudioController::beginInterruption() {
    if (interruption) {
        return;
    }
    interruption = true;
    for (CAUPlayer* player : {floorPlayer, whisperPlayer, modalPlayer}) {
        if (player != nullptr) {
            try {
                player->stop();
            } catch (const QX_Common::CException& exception) {
                appLog(formatText(QStringLiteral("Failed to stop playback: %@"),
                                  {QString::fromStdString(exception.getMessage())}));
            }
        }
    }
    if (delegate != nullptr) {
        delegate->audioInterruptionBegin();
    }
    if (modalDelegate != nullptr) {
        modalDelegate->audioInterruptionBegin();
    }
}

void AUAudioController::endInterruptionWithFlags(unsigned flags) {
    // Should-resume means the audio may go on at once: the session is activated again. Without
    // it the session waits for the next switch.
    if ((flags & CAudioSession::InterruptionFlagShouldResume) != 0) {
        CAudioSession::SError error;
        if (!session->setActive(true, &error)) {
            appLog(errorText("Unable to reactivate audio session after interruption: %@ %@", error));
        }
    }
    if (!interruption) {
        return;
    }
    interruption = false;
    for (CAUPlayer* player : {floorPlayer, whisperPlayer, modalPlayer}) {
        if (player != nullptr) {
            try {
                player->restart();
            } catch (const QX_Common::CException& exception) {
                appLog(formatText(QStringLiteral("Failed to start playback: %@"),
                                  {QString::fromStdString(exception.getMessage())}));
            }
        }
    }
    if (delegate != nullptr) {
        delegate->audioInterruptionEnd();
    }
    if (modalDelegate != nullptr) {
        modalDelegate->audioInterruptionEnd();
    }
}

void AUAudioController::callsStarted() {
    beginInterruption();
}

void AUAudioController::callsEnded() {
    if (!interruption) {
        return;
    }
    interruption = false;
    assert(floorPlayer == nullptr || floorPlayer->getStatus() == CAUBase::StatusStopped);
    assert(whisperPlayer == nullptr || whisperPlayer->getStatus() == CAUBase::StatusStopped);
    assert(modalPlayer == nullptr || modalPlayer->getStatus() == CAUBase::StatusStopped);
    for (CAUPlayer* player : {floorPlayer, whisperPlayer, modalPlayer}) {
        if (player != nullptr) {
            player->getAudioPacketQueue()->clear();
            player->start();
        }
    }
    if (delegate != nullptr) {
        delegate->audioInterruptionEnd();
    }
    if (modalDelegate != nullptr) {
        modalDelegate->audioInterruptionEnd();
    }
}

void AUAudioController::inputIsAvailableChanged(bool available) {
    listenOnly = !available;
    if (delegate != nullptr) {
        delegate->audioInputIsAvailableChanged(available);
    }
}
