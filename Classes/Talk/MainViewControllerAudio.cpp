// Someone else's public audio: who is speaking (from the client's poke or the audio controller's
// start, whichever comes first), the do-not-disturb muting as it starts, and the end-of-talk
// sound when it stops.
#include "Classes/Talk/MainViewController.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/SystemSound.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Client/CDistributedGandryClient.h"

namespace {

const QString kTable = QStringLiteral("MainViewController");

// The audio controller hands source ids as 64-bit values; the platform's id is the low half.
std::uint32_t participantIdOf(std::uint64_t sourceId) {
    return static_cast<std::uint32_t>(sourceId & 0xffffffffu);
}

bool publicMuted() {
    return Settings::sharedSettings().DNDStatus().public_dnd() == DND_PUBLIC_MUTE;
}

} // namespace

void MainViewController::floorAudioWillStartFromSource(std::uint64_t sourceId) {
    (void)sourceId;
    audioControllerValue->setFloorMuting(publicMuted());
}

void MainViewController::floorAudioDidStartFromSource(std::uint64_t sourceId) {
    if (floorParticipantId == 0) {
        updateFloorForAudioFrom(participantIdOf(sourceId));
    }
}

void MainViewController::floorAudioPoke() {
    if (floorParticipant.isNull()) {
        updateFloorForAudioFrom(gandryClientValue->getFloorSourceId());
    }
}

void MainViewController::updateFloorForAudioFrom(std::uint32_t sourceId) {
    floorParticipantId = sourceId;
    floorParticipant = channelUsers.getParticipantWithId(sourceId);
    const bool guest = floorParticipant.isNull() && !channelAnonymousUsers.getParticipantWithId(sourceId).isNull();
    if (guest) {
        floorParticipant = channelAnonymousUsers.getParticipantWithId(sourceId);
    }

    if (pttStateValue == StateWhisper || pttStateValue == StateFriendsWhisper) {
        // A second report of a speaker still unknown by name would otherwise leave the first
        // announcement on the strip for good.
        hideFloorAnnouncement();
        QString message;
        if (guest) {
            message = StringTable::text(kTable, QStringLiteral("GUEST_ON_FLOOR_ALERT"));
        } else if (!floorParticipant.isNull()) {
            message = formatText(StringTable::text(kTable, QStringLiteral("USER_ON_FLOOR_ALERT")),
                                 {floorParticipant->name()});
        } else {
            message = StringTable::text(kTable, QStringLiteral("UNKNOWN_ON_FLOOR_ALERT"));
        }
        floorParticipantAnnounceId =
            announceAlertsController->showAlertMessageType(message, AlertsViewController::TypeFloorSpeaker);
    }
    switchPublicState(PublicListening);
}

void MainViewController::floorAudioDidStop() {
    const bool ownOrIncomingWhisper =
        pttWhisperStateValue == WhisperWhispering || pttWhisperStateValue == WhisperIncoming;
    if (!publicMuted() && !ownOrIncomingWhisper && pttPublicStateValue == PublicListening &&
        Settings::sharedSettings().squelchSound()) {
        sound(EOTSound)->play();
    }
    floorParticipantId = 0;
    floorParticipant.reset();
    if (pttStateValue == StateWhisper || pttStateValue == StateFriendsWhisper) {
        hideFloorAnnouncement();
    }
    if (pttPublicStateValue == PublicListening) {
        switchPublicState(PublicIdle);
    }
}

// ---- Incoming whispers and the audio session: handled with the whisper's code --------------

void MainViewController::whisperAudioWillStartFromSource(std::uint64_t) {}
void MainViewController::whisperAudioDidStartFromSource(std::uint64_t) {}
void MainViewController::whisperAudioDidStop() {}
void MainViewController::audioRecordingDidStart() {}
void MainViewController::audioRecordingDidStop() {}
void MainViewController::audioInterruptionBegin() {}
void MainViewController::audioInterruptionEnd() {}
void MainViewController::audioInputIsAvailableChanged(bool) {}
void MainViewController::whisperAudioPoke() {}
void MainViewController::updateWhisperForAudioFrom(std::uint32_t) {}
