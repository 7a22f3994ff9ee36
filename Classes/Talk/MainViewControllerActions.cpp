// The talk screen's menu actions: the do-not-disturb state, sent to the server and applied to
// the audio controller's muting and the do-not-disturb line.
#include "Classes/Talk/MainViewController.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Client/CDistributedGandryClient.h"

#include <QtWidgets/QLabel>

namespace {

// The do-not-disturb line's key for the stored state; none for other values.
QString dndTextKey(int publicDnd, int whisperDnd) {
    static const struct {
        int publicDnd;
        int whisperDnd;
        const char* key;
    } lines[] = {
        {DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE, "ALL_WHISPER_MUTE_ON"},
        {DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_FRIENDS, "FRIENDS_WHISPER_MUTE_ON"},
        {DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_CHANNEL, "CHANNEL_WHISPER_MUTE_ON"},
        {DND_PUBLIC_MUTE, DND_WHISPER_MUTE_NONE, "PUBLIC_MUTE_ON"},
        {DND_PUBLIC_MUTE, DND_WHISPER_MUTE_CHANNEL, "PUBLIC_AND_CHANNEL_WHISPER_MUTE_ON"},
        {DND_PUBLIC_MUTE, DND_WHISPER_MUTE_FRIENDS, "PUBLIC_AND_FRIENDS_WHISPER_MUTE_ON"},
        {DND_PUBLIC_MUTE, DND_WHISPER_MUTE, "PUBLIC_AND_ALL_WHISPER_MUTE_ON"},
    };
    for (const auto& line : lines) {
        if (line.publicDnd == publicDnd && line.whisperDnd == whisperDnd) {
            return QString::fromLatin1(line.key);
        }
    }
    return QString();
}

} // namespace

void MainViewController::updateDNDStatus() {
    if (isAnonymous()) {
        dndStatusLabel->setText(QString());
        return;
    }
    const ParticipantDndStatus status = Settings::sharedSettings().DNDStatus();
    gandryClientValue->setDndStatus(status);

    AUAudioController* audio = audioControllerValue.get();
    if (status.public_dnd() == DND_PUBLIC_MUTE_NONE) {
        audio->setFloorMuting(false);
    } else if (status.public_dnd() == DND_PUBLIC_MUTE) {
        audio->setFloorMuting(true);
    }
    switch (status.whisper_dnd()) {
    case DND_WHISPER_MUTE_NONE:
        audio->setWhisperMuting(false);
        break;
    case DND_WHISPER_MUTE_CHANNEL:
        audio->setWhisperMuting(pttWhisperStateValue == WhisperIncoming);
        break;
    case DND_WHISPER_MUTE_FRIENDS:
        audio->setWhisperMuting(pttFriendsWhisperStateValue == WhisperIncoming);
        break;
    case DND_WHISPER_MUTE:
        audio->setWhisperMuting(true);
        break;
    default:
        break;
    }
    const QString key = dndTextKey(status.public_dnd(), status.whisper_dnd());
    dndStatusLabel->setText(key.isEmpty() ? QString() : StringTable::text(QStringLiteral("MainViewController"), key));
}
