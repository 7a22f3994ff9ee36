// The participants of the tuned frequency and the users lists: who tunes in, leaves and changes,
// the users count, the frequency's topic, lock and language, and the whisper list's rows.
#include "Classes/Talk/MainViewController.h"
#include "Classes/Talk/MainViewControllerTexts.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/Colors.h"
#include "Classes/Services/Friend.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Talk/TextAnimation.h"
#include "Classes/Talk/UIStickButton.h"
#include "Classes/Talk/UsersViewController.h"
#include "Client/CDistributedGandryClient.h"

#include "BroadcastNodeAttributes.pb.h"
#include "BroadcastNodeAttributesPinBoard_FrequencyExtendedAttributes.pb.h"
#include "BroadcastNodeAttributesPinBoard_LockedFrequency.pb.h"

#include <QtWidgets/QLabel>

namespace {

using MainViewControllerTexts::kTable;
using MainViewControllerTexts::text;

// Whether the participant takes no whispers from the frequency's participants.
bool refusesChannelWhispers(const Participant& participant) {
    const int whisperDnd = participant.DNDStatus().whisper_dnd();
    return whisperDnd == DND_WHISPER_MUTE_CHANNEL || whisperDnd == DND_WHISPER_MUTE;
}

} // namespace

void MainViewController::addChannelParticipant(const ParticipantPointer& participant) {
    if (participant->isAnonymous()) {
        channelAnonymousUsers.prependNewParticipant(participant);
    } else {
        // The same name tuned in again (a second device, or a lost connection the server has not
        // noticed yet): the newer record replaces the listed one.
        const qsizetype listed = channelUsers.getParticipantIndexWithName(participant->name());
        if (listed >= 0) {
            channelUsers.removeParticipantWithIndex(listed);
            whisperUsersListView->userRemovedAtIndexUpdateAnimated(static_cast<int>(listed), true);
        }
        participant->setIgnored(Settings::sharedSettings().ignoreList().value_or(QStringList()).contains(
            participant->name()));
        const qsizetype index = channelUsers.addNewParticipant(participant);
        whisperUsersListView->userAddedAtIndexUpdateAnimated(static_cast<int>(index), true);
    }
    updateChannelUsersCount();

    // A speaker or whisperer known so far only by id gets a name.
    if (floorParticipantId != 0 && floorParticipant.isNull() && participant->participantId() == floorParticipantId) {
        floorParticipant = participant;
        updateFloorParticipant();
    }
    if (whisperParticipantId != 0 && whisperParticipant.isNull() &&
        participant->participantId() == whisperParticipantId) {
        whisperParticipant = participant;
        if (pttStateValue == StateFriendsWhisper) {
            TextAnimation::bounceText(friendsWhisperLabel,
                                      formatText(text("FRIENDS_STATE_WHISPER_FROM_USER_LABEL"), {participant->name()}));
        } else if (pttStateValue == StateWhisper) {
            TextAnimation::bounceText(whisperLabel,
                                      formatText(text("WHISPER_STATE_WHISPER_FROM_USER_LABEL"), {participant->name()}));
        }
    }
}

void MainViewController::removeChannelParticipant(std::uint32_t participantId) {
    const qsizetype guest = channelAnonymousUsers.getParticipantIndexWithId(participantId);
    if (guest >= 0) {
        channelAnonymousUsers.removeParticipantWithIndex(guest);
    } else {
        const qsizetype named = channelUsers.getParticipantIndexWithId(participantId);
        if (named >= 0) {
            channelUsers.removeParticipantWithIndex(named);
            whisperUsersListView->userRemovedAtIndexUpdateAnimated(static_cast<int>(named), true);
        }
    }
    updateChannelUsersCount();
}

void MainViewController::updateChannelParticipant(const QVariantMap& update,
                                                  const std::function<bool(Participant&)>& change) {
    const auto participantId = static_cast<std::uint32_t>(update.value(QStringLiteral("ID")).toULongLong());
    const qsizetype index = channelUsers.getParticipantIndexWithId(participantId);
    if (index < 0) {
        return; // a guest's attributes, or an id not listed (yet): nothing is kept
    }
    if (change(*channelUsers.getParticipantAtIndex(index))) {
        whisperUsersListView->userChangedAtIndexUpdateAnimated(static_cast<int>(index), true);
    }
}

void MainViewController::updateChannelParticipantDND(const QVariantMap& update) {
    updateChannelParticipant(update, [&update](Participant& participant) {
        ParticipantDndStatus status = participant.DNDStatus();
        bool changed = false;
        const auto publicDnd = update.find(QStringLiteral("PUBLIC_DND"));
        if (publicDnd != update.end() && ParticipantPublicDndStatus_IsValid(publicDnd->toInt())) {
            changed |= status.public_dnd() != publicDnd->toInt();
            status.set_public_dnd(static_cast<ParticipantPublicDndStatus>(publicDnd->toInt()));
        }
        const auto whisperDnd = update.find(QStringLiteral("WHISPER_DND"));
        if (whisperDnd != update.end() && ParticipantWhisperDndStatus_IsValid(whisperDnd->toInt())) {
            changed |= status.whisper_dnd() != whisperDnd->toInt();
            status.set_whisper_dnd(static_cast<ParticipantWhisperDndStatus>(whisperDnd->toInt()));
        }
        participant.setDNDStatus(status);
        // The row's colour follows whisper_dnd: it is drawn again only when a value changed.
        return changed;
    });
}

void MainViewController::updateChannelParticipantVoteOut(const QVariantMap& update) {
    updateChannelParticipant(update, [&update](Participant& participant) {
        participant.setVoteOutStatus(update.value(QStringLiteral("VOTEOUT")).toInt());
        return true;
    });
}

void MainViewController::updateChannelParticipantAdmin(const QVariantMap& update) {
    updateChannelParticipant(update, [&update](Participant& participant) {
        participant.setAdminStatus(update.value(QStringLiteral("ADMIN")).toInt());
        return true;
    });
}

void MainViewController::updateChannelUsersCount() {
    const qsizetype count = channelUsers.count() + channelAnonymousUsers.count();
    const QString word = text(count == 1 ? "CHANNEL_USERS_COUNT_USER" : "CHANNEL_USERS_COUNT_USERS");
    TextAnimation::bounceText(publicChannelUsersNumberLabel,
                              formatText(text("CHANNEL_USERS_COUNT_LABEL"), {static_cast<int>(count), word}));
}

void MainViewController::updateFloorParticipant() {
    if (!floorParticipant.isNull()) {
        publicChannelFrequencyLabel->setFloorParticipant(*floorParticipant);
    }
}

void MainViewController::topicChanged() {
    const BroadcastNodeAttributes attributes = gandryClientValue->getNodeAttributes();
    publicChannelFrequencyLabel->channelNameLabel()->setText(shownText(QString::fromStdString(attributes.topic())));
}

void MainViewController::lockStateChanged() {
    const BroadcastNodeAttributes attributes = gandryClientValue->getNodeAttributes();
    bool locked = false;
    if (attributes.has_pin_board() &&
        attributes.pin_board().HasExtension(broadcast_node_attributes_pin_board_locked_frequency)) {
        locked = attributes.pin_board().GetExtension(broadcast_node_attributes_pin_board_locked_frequency)
                     .locking_status() == FREQUENCY_LOCKED;
    }
    lockImage->setVisible(locked);
}

void MainViewController::extendedAttributesChanged() {
    const BroadcastNodeAttributes attributes = gandryClientValue->getNodeAttributes();
    if (!attributes.has_pin_board() ||
        !attributes.pin_board().HasExtension(broadcast_node_attributes_pin_board_frequency_extended_attributes)) {
        return;
    }
    const BroadcastNodeExtendedAttributes& extended =
        attributes.pin_board().GetExtension(broadcast_node_attributes_pin_board_frequency_extended_attributes);
    if (extended.has_language()) {
        publicChannelFrequencyLabel->setLanguageISO(QString::fromStdString(extended.language()));
    }
}

int MainViewController::usersListCount(UsersViewController* list) {
    return list == whisperUsersListView ? static_cast<int>(channelUsers.count()) : 0;
}

QString MainViewController::usersListUserNameAtIndexList(int index, UsersViewController* list) {
    if (list != whisperUsersListView) {
        return QString();
    }
    const ParticipantPointer participant = channelUsers.getParticipantAtIndex(index);
    return participant.isNull() ? QString() : participant->name();
}

UsersViewCellInfo MainViewController::usersListCellInfoForColIndexList(int column, int index,
                                                                       UsersViewController* list) {
    UsersViewCellInfo info;
    const ParticipantPointer participant =
        list == whisperUsersListView ? channelUsers.getParticipantAtIndex(index) : ParticipantPointer();
    if (participant.isNull()) {
        return info;
    }
    switch (column) {
    case 0:
        info.text = participant->name();
        info.color = refusesChannelWhispers(*participant) ? Colors::pttAmberDimmed() : Colors::pttAmber();
        break;
    case 1:
        if (participant->adminStatus() == ADMIN_FREQUENCY_OWNER) {
            info.image = QStringLiteral("IndicatorOwner.png");
        } else if (participant->adminStatus() > ADMIN_NONE) {
            info.image = QStringLiteral("IndicatorAdmin.png");
        } else if (participant->voteOutStatus() == VOTEOUT_RED) {
            info.image = QStringLiteral("IndicatorVo.png");
        }
        break;
    case 2:
        if (participant->ignored()) {
            info.image = QStringLiteral("IndicatorIgnoredWhisper.png");
        }
        break;
    default:
        break;
    }
    return info;
}

void MainViewController::userSelected(UsersViewController* list) {
    const bool selected = list->getSelectedUserIndex() >= 0;
    const bool listenOnly = audioControllerValue && audioControllerValue->isListenOnly();
    if (list == whisperUsersListView && pttStateValue == StateWhisper) {
        if (!selected) {
            setTalkButtonImage(QStringLiteral("button_gray.png"), QIcon::Disabled);
            pttButton->setEnabled(false);
        } else if (!isAnonymous() && pttWhisperStateValue == WhisperIdle && !listenOnly) {
            pttButton->setEnabled(true);
        }
    } else if (list == friendsWhisperUsersListView && pttStateValue == StateFriendsWhisper) {
        if (!selected) {
            setTalkButtonImage(QStringLiteral("button_gray.png"), QIcon::Disabled);
            pttButton->setEnabled(false);
        } else if (!isAnonymous() && pttFriendsWhisperStateValue == WhisperIdle) {
            if (listenOnly) {
                pttButton->setEnabled(false);
            } else {
                const auto selectedFriend =
                    qSharedPointerDynamicCast<Friend>(friendsUsers.getParticipantAtIndex(list->getSelectedUserIndex()));
                pttButton->setEnabled(true);
                setTalkButtonImage(!selectedFriend.isNull() && selectedFriend->online()
                                       ? QStringLiteral("button_friends.png")
                                       : QStringLiteral("button_friends_offline.png"),
                                   QIcon::Normal);
            }
        }
    }
}

