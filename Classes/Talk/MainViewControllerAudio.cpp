// Someone else's public audio: who is speaking (from the client's poke or the audio controller's
// start, whichever comes first), the do-not-disturb muting as it starts, and the end-of-talk
// sound when it stops.
#include "Classes/Talk/MainViewController.h"
#include "Classes/Talk/MainViewControllerTexts.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/SystemSound.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Classes/Talk/UIStickButton.h"
#include "Client/CDistributedGandryClient.h"

namespace {

using MainViewControllerTexts::kTable;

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
    audioPoke();
    if (floorParticipant.isNull()) {
        updateFloorForAudioFrom(gandryClientValue->getFloorSourceId());
    }
}

void MainViewController::updateFloorForAudioFrom(std::uint32_t sourceId) {
    floorParticipantId = sourceId;
    floorParticipant = channelUsers.getParticipantWithId(sourceId);
    const bool guest =
        floorParticipant.isNull() && !channelAnonymousUsers.getParticipantWithId(sourceId).isNull();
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

// ---- Incoming whispers ------------------------------------------------------------------------

namespace {

// Whether the stored do-not-disturb state mutes a whisper of that kind.
bool whisperMuted(bool fromFriend) {
    const int whisperDnd = Settings::sharedSettings().DNDStatus().whisper_dnd();
    return whisperDnd == DND_WHISPER_MUTE || (fromFriend && whisperDnd == DND_WHISPER_MUTE_FRIENDS) ||
           (!fromFriend && whisperDnd == DND_WHISPER_MUTE_CHANNEL);
}

} // namespace

void MainViewController::whisperAudioWillStartFromSource(std::uint64_t sourceId) {
    const bool fromFriend = !friendsUsers.getParticipantWithId(participantIdOf(sourceId)).isNull();
    audioControllerValue->setWhisperMuting(whisperMuted(fromFriend));
}

void MainViewController::whisperAudioDidStartFromSource(std::uint64_t sourceId) {
    if (whisperParticipantId == 0) {
        updateWhisperForAudioFrom(participantIdOf(sourceId));
    }
}

void MainViewController::whisperAudioPoke() {
    audioPoke();
    if (whisperParticipant.isNull()) {
        updateWhisperForAudioFrom(gandryClientValue->getWhisperSourceId());
    }
}

void MainViewController::updateWhisperForAudioFrom(std::uint32_t sourceId) {
    const ParticipantPointer asFriend = friendsUsers.getParticipantWithId(sourceId);
    friendWhisper = !asFriend.isNull();
    const ParticipantPointer whisperer =
        friendWhisper ? asFriend : channelUsers.getParticipantWithId(sourceId);

    if (pttPublicStateValue == PublicFloorRequested) {
        return;
    }
    // A channel whisper at a bad moment (a new frequency chosen but not yet tuned, or the user
    // talking) is silenced at once, without a word.
    if (!friendWhisper &&
        (gandryClientValue->getCurrentFrequency() != static_cast<std::uint32_t>(frequency()) ||
         pttPublicStateValue == PublicTalking)) {
        whisperRejectedValue = true;
        audioControllerValue->rejectWhisperAudio();
        return;
    }
    const bool muted = whisperMuted(friendWhisper);
    if (!muted) {
        sound(WSORSound)->play();
    }
    whisperParticipantId = sourceId;
    whisperParticipant = whisperer;
    whisperRejectedValue = false;
    if (friendWhisper) {
        switchFriendsWhisperState(WhisperIncoming);
    } else {
        switchWhisperState(WhisperIncoming);
    }
    if (!muted) {
        if (friendWhisper) {
            switchToFriendsWhisperState();
        } else {
            switchToWhisperState();
        }
        return;
    }
    const bool announce = pttStateValue == StatePublic ||
                          (!friendWhisper && pttStateValue == StateFriendsWhisper) ||
                          (friendWhisper && pttStateValue == StateWhisper);
    if (!announce) {
        return;
    }
    hideWhisperAnnouncement();
    QString message;
    if (friendWhisper) {
        message = whisperer.isNull()
                      ? StringTable::text(kTable, QStringLiteral("FRIEND_WHISPER_FROM_UNKNOWN_ALERT"))
                      : formatText(StringTable::text(kTable, QStringLiteral("FRIEND_WHISPER_ALERT")),
                                   {whisperer->name()});
    } else {
        message = whisperer.isNull()
                      ? StringTable::text(kTable, QStringLiteral("UNKNOWN_WHISPERING_ALERT"))
                      : formatText(StringTable::text(kTable, QStringLiteral("USER_WHISPERING_ALERT")),
                                   {whisperer->name()});
    }
    whisperParticipantAnnounceId = announceAlertsController->showAlertMessageType(
        message, friendWhisper ? AlertsViewController::TypeFriendWhisper : AlertsViewController::TypeWhisper);
    if (pttStateValue == StatePublic && pttPublicStateValue == PublicIdle) {
        pttButton->setEnabled(false);
    }
}

void MainViewController::whisperAudioDidStop() {
    if (!whisperRejectedValue && !whisperMuted(friendWhisper) && Settings::sharedSettings().squelchSound()) {
        sound(EOTSound)->play();
    }
    whisperParticipantId = 0;
    // The whisperer is forgotten with his whisper: a muted whisper never reaches the idle
    // rendering that would clear him, and the next whisper's early report would be ignored.
    whisperParticipant.reset();
    if (pttStateValue == StatePublic && pttPublicStateValue == PublicIdle &&
        !gandryClientValue->isListenOnly() &&
        !(audioControllerValue && audioControllerValue->isListenOnly()) && !floorHoldPending) {
        pttButton->setEnabled(true);
    }
    if (pttStateValue == StatePublic || (pttStateValue == StateFriendsWhisper && !friendWhisper) ||
        (pttStateValue == StateWhisper && friendWhisper)) {
        hideWhisperAnnouncement();
    }
    if (friendWhisper) {
        switchFriendsWhisperState(WhisperIdle);
    } else {
        switchWhisperState(WhisperIdle);
    }
}

// ---- The audio session ---------------------------------------------------------------------------

void MainViewController::audioRecordingDidStart() {}
void MainViewController::audioRecordingDidStop() {}

void MainViewController::audioInterruptionBegin() {
    pttButtonReleased();
    if (pttPublicStateValue == PublicListening) {
        switchPublicState(PublicIdle);
    }
    if (pttWhisperStateValue == WhisperIncoming) {
        switchWhisperState(WhisperIdle);
    }
    if (pttFriendsWhisperStateValue == WhisperIncoming) {
        switchFriendsWhisperState(WhisperIdle);
    }
    gandryClientValue->setAudioState(2);
}

void MainViewController::audioInterruptionEnd() {
    gandryClientValue->setAudioState(1);
}

void MainViewController::audioInputIsAvailableChanged(bool) {}

void MainViewController::tellUnusableAudio() {
    if (audioDevicesTold || !audioControllerValue) {
        return;
    }
    audioDevicesTold = true;
    const char* body = !audioControllerValue->isOutputUsable() ? "ALERT_NO_AUDIO_DEVICE_BODY"
                       : audioControllerValue->isListenOnly()  ? "ALERT_NO_MICROPHONE_BODY"
                                                               : nullptr;
    if (body == nullptr) {
        return;
    }
    const QString text = MainViewControllerTexts::text(body);
    appLog(QStringLiteral("Audio: ") + text);
    audioDeviceAlertValue =
        AlertView::fromTable(this, kTable, QStringLiteral("ALERT_NO_AUDIO_DEVICE_TITLE"), text,
                             QStringLiteral("ALERT_NO_AUDIO_DEVICE_BUTTON_DISMISS"), {});
    audioDeviceAlertValue->setObjectName(QStringLiteral("audioDeviceAlert"));
    AlertView* alert = audioDeviceAlertValue;
    connect(alert, &AlertView::clickedButtonAtIndex, alert, &QObject::deleteLater);
    alert->show();
}
