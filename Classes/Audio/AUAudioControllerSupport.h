#pragma once

// What the audio controller's files share: failures of units logged with the controller's texts.
#include "Classes/Services/AppLog.h"
#include "Classes/Services/SafeFormat.h"
#include "QXAudio/CAUPlayer.h"
#include "QXThreads/CException.h"

namespace AUAudioControllerSupport {

// Logs the text with the exception's message in place of its "%@".
inline void logFailure(const char* format, const QX_Common::CException& exception) {
    appLog(formatText(QString::fromLatin1(format), {QString::fromStdString(exception.getMessage())}));
}

// Gives the player the mute flag, when there is a player.
inline void setMuted(CAUPlayer* player, bool muted) {
    if (player != nullptr) {
        player->setMuted(muted);
    }
}

// Stops the player (its arming too, when it does not run); a failure is logged with the text.
inline void stopPlayer(CAUPlayer* player, const char* failureText) {
    if (player == nullptr) {
        return;
    }
    try {
        player->stop();
    } catch (const QX_Common::CException& exception) {
        logFailure(failureText, exception);
    }
}

} // namespace AUAudioControllerSupport
