#include "Classes/Services/Friend.h"

#include "FriendEntryPinboard_Facebook.pb.h"

const QString Friend::FriendTypeZelk = QStringLiteral("FRIEND_TYPE_ZELK");
const QString Friend::FriendTypeFacebook = QStringLiteral("FRIEND_TYPE_FACEBOOK");

Friend::Friend(const FriendEntry& entry) {
    frequencyValue = -1;
    setName(QString::fromStdString(entry.name()));
    status = entry.status();
    const QString entryType = QString::fromStdString(entry.type());
    if (entryType == FriendTypeZelk) {
        type = FriendTypeZelk;
    } else if (entryType == FriendTypeFacebook) {
        type = FriendTypeFacebook;
        if (entry.has_pinboard() && entry.pinboard().HasExtension(friend_entry_facebook)) {
            facebookNameValue =
                QString::fromStdString(entry.pinboard().GetExtension(friend_entry_facebook).facebook_name());
        }
    } else {
        type = QString("");
    }
    onlineValue = entry.online();
    if (onlineValue) {
        setParticipantId(entry.gandry_id());
        if (entry.has_frequency()) {
            frequencyValue = entry.frequency();
        }
    } else {
        setParticipantId(0);
    }
    if (entry.has_dnd_status()) {
        setDNDStatus(entry.dnd_status());
    }
}

void Friend::updateWithFriendEntry(const FriendEntry& entry) {
    if (entry.has_name()) {
        setName(QString::fromStdString(entry.name()));
    }
    if (entry.has_status()) {
        status = entry.status();
    }
    if (entry.has_frequency()) {
        frequencyValue = entry.frequency();
    }
    if (entry.has_online()) {
        onlineValue = entry.online();
        if (onlineValue) {
            setParticipantId(entry.gandry_id());
        } else {
            setParticipantId(0);
            frequencyValue = -1;
        }
    }
    if (entry.has_dnd_status()) {
        ParticipantDndStatus& dnd = dndStatusField();
        if (entry.dnd_status().has_public_dnd()) {
            dnd.set_public_dnd(entry.dnd_status().public_dnd());
        }
        if (entry.dnd_status().has_whisper_dnd()) {
            dnd.set_whisper_dnd(entry.dnd_status().whisper_dnd());
        }
    }
}
