#include "Classes/Talk/MainActionSheetsController.h"

#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/Friend.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QWidget>

namespace {

const QString kTable = QStringLiteral("MainActionSheetsController");

// A friend's status while the user has blocked them.
constexpr std::int32_t kFriendBlocked = 5;

const char* const kEntryKeys[ACTION_SHEET_ENTRY_COUNT] = {
    "",
    "ACTION_SHEET_CANCEL",
    "ACTION_SHEET_ADD_IGNORE",
    "ACTION_SHEET_VOTE_OUT",
    "ACTION_SHEET_ADMIN_VOTE_OUT",
    "ACTION_SHEET_VOTE_IN",
    "ACTION_SHEET_REPOT_ABUSE",
    "ACTION_SHEET_ADMIN_REPORT_ABUSE",
    "ACTION_SHEET_WHISPER_IGNORE_LIST",
    "ACTION_SHEET_MORE",
    "ACTION_SHEET_CHANNELS_LIST",
    "ACTION_SHEET_TELL_FRIEND",
    "ACTION_SHEET_SIGN_OUT",
    "ACTION_SHEET_ADMIN_CONTROLS",
    "ACTION_SHEET_TEMP_ADMIN_CONTROLS",
    "ACTION_SHEET_MAKE_TEMP_ADMIN",
    "ACTION_SHEET_MAKE_PERM_ADMIN",
    "ACTION_SHEET_TAKE_TEMP_ADMIN",
    "ACTION_SHEET_TAKE_PERM_ADMIN",
    "ACTION_SHEET_MUTE_WHISPER",
    "ACTION_SHEET_MUTE_FRIENDS_WHISPER",
    "ACTION_SHEET_MUTE_PUBLIC",
    "ACTION_SHEET_UNMUTE_WHISPER",
    "ACTION_SHEET_UNMUTE_FRIENDS_WHISPER",
    "ACTION_SHEET_UNMUTE_PUBLIC",
    "ACTION_SHEET_AUDIO_CONTROL",
    "ACTION_SHEET_MANAGE_FRIENDS",
    "ACTION_SHEET_FRIEND_SHOUTOUT",
    "ACTION_SHEET_ADD_FRIEND",
    "ACTION_SHEET_FRIEND_TUNE",
    "ACTION_SHEET_BLOCK_FRIEND",
    "ACTION_SHEET_UNBLOCK_FRIEND",
    "ACTION_SHEET_REMOVE_IGNORE",
    "ACTION_SHEET_FREQUENCY_BAN",
    "ACTION_SHEET_SUPPORT",
    "ACTION_SHEET_GIVE_KEY",
    "ACTION_SHEET_REVOKE_KEY",
};

bool onIgnoreList(const QString& name) {
    return Settings::sharedSettings().ignoreList().value_or(QStringList()).contains(name);
}

} // namespace

MainActionSheetsController::MainActionSheetsController(QObject* parent) : QObject(parent) {}

MainActionSheetsController::~MainActionSheetsController() {
    if (sheet) {
        sheet->deleteLater();
    }
}

QString MainActionSheetsController::entryKey(std::int32_t type) {
    return type > ACTION_SHEET_NONE && type < ACTION_SHEET_ENTRY_COUNT ? QString::fromLatin1(kEntryKeys[type])
                                                                         : QString();
}

ActionSheet* MainActionSheetsController::shownSheet() const { return sheet; }

ParticipantPointer MainActionSheetsController::currentParticipant() const {
    if (publicModeValue) {
        return publicParticipantValue;
    }
    if (whisperModeValue) {
        return whisperParticipantValue;
    }
    if (friendsWhisperModeValue) {
        return friendsWhisperParticipantValue;
    }
    return ParticipantPointer();
}

QString MainActionSheetsController::buttonText(std::int32_t type) const {
    const QString key = entryKey(type);
    if (key.isEmpty()) {
        return QString();
    }
    const ParticipantPointer participant = currentParticipant();
    const QString name = participant ? participant->name() : QString();
    QString frequencyText;
    if (friendsWhisperModeValue) {
        const auto friendRecord = participant.dynamicCast<Friend>();
        if (friendRecord && friendRecord->online() && friendRecord->frequency() != -1) {
            frequencyText = formatText(QStringLiteral("@%03d"), {friendRecord->frequency()});
        }
    }
    // One pass over the text, so that a name holding a placeholder is shown as it is.
    const QString text = StringTable::text(kTable, key);
    static const QRegularExpression placeholders(QStringLiteral("%PARTICIPANT%|%FREQUENCY%"));
    QString result;
    qsizetype from = 0;
    for (auto match = placeholders.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        result += text.mid(from, found.capturedStart() - from);
        result += found.captured() == QLatin1String("%PARTICIPANT%") ? name : frequencyText;
        from = found.capturedEnd();
    }
    return result + text.mid(from);
}

void MainActionSheetsController::showActionSheetButtonsCountDestructiveTitle(const QVector<std::int32_t>& entries,
                                                                               int destructive, const QString& title) {
    const int count = static_cast<int>(std::min<qsizetype>(entries.size(), maximumButtons));
    QStringList titles;
    buttons.fill(ACTION_SHEET_NONE);
    int destructiveButton = -1;
    for (int button = 0; button < count; ++button) {
        const int position = count - 1 - button;
        buttons[button] = entries[position];
        if (position == destructive) {
            destructiveButton = button;
        }
        // The last button is the cancel entry; it goes in as the sheet's cancel button.
        if (button < count - 1) {
            titles << buttonText(entries[position]);
        }
    }
    buttonCount = count;
    if (sheet) {
        sheet->deleteLater();
    }
    sheet = new ActionSheet(title, titles, count > 0 ? buttonText(entries[0]) : QString());
    sheet->setDestructiveButtonIndex(destructiveButton);
    connect(sheet, &ActionSheet::clickedButtonAtIndex, this, &MainActionSheetsController::actionSheetClickedButtonAtIndex);
    if (currentViewValue) {
        sheet->showInView(currentViewValue);
    }
}

void MainActionSheetsController::showInView(QWidget* view) {
    currentViewValue = view;
    if (anonymousValue) {
        showActionSheetButtonsCountDestructiveTitle({ACTION_SHEET_CANCEL, ACTION_SHEET_SIGN_OUT, ACTION_SHEET_CHANNELS_LIST},
                                                    1, QString());
        return;
    }
    const ParticipantPointer participant = currentParticipant();
    QVector<std::int32_t> entries{ACTION_SHEET_CANCEL, ACTION_SHEET_MORE};
    int destructive = -1;
    if (friendsWhisperModeValue) {
        const auto friendRecord = participant.dynamicCast<Friend>();
        if (!friendRecord) {
            setupMoreActionSheet();
            return;
        }
        entries << (friendRecord->friendStatus() == kFriendBlocked ? ACTION_SHEET_UNBLOCK_FRIEND : ACTION_SHEET_BLOCK_FRIEND);
        if (onIgnoreList(friendRecord->name())) {
            entries << ACTION_SHEET_REMOVE_IGNORE;
        } else if (friendRecord->online()) {
            entries << ACTION_SHEET_ADD_IGNORE;
        }
        if (!(friendRecord->online() && friendRecord->frequency() == -1)) {
            entries << (friendRecord->online() ? ACTION_SHEET_FRIEND_TUNE : ACTION_SHEET_FRIEND_SHOUTOUT);
        }
    } else if (participant) {
        if (!currentFriendValue) {
            entries << ACTION_SHEET_ADD_FRIEND;
        }
        if (!publicModeValue && !participant->isAnonymous()) {
            entries << (onIgnoreList(participant->name()) ? ACTION_SHEET_REMOVE_IGNORE : ACTION_SHEET_ADD_IGNORE);
        }
        if (adminStatusValue >= 1) {
            destructive = static_cast<int>(entries.size());
            entries << (adminStatusValue == 1 ? ACTION_SHEET_TEMP_ADMIN_CONTROLS : ACTION_SHEET_ADMIN_CONTROLS);
        } else if (!participant->isAnonymous()) {
            entries << ACTION_SHEET_REPORT_ABUSE;
            if (!participant->admin() && participant->voteOutStatus() != VOTEOUT_RED && voteOutAvailableValue) {
                destructive = static_cast<int>(entries.size());
                entries << ACTION_SHEET_VOTE_OUT;
            }
        }
    }
    if (entries.size() < 3) {
        setupMoreActionSheet();
        return;
    }
    showActionSheetButtonsCountDestructiveTitle(entries, destructive, QString());
}

void MainActionSheetsController::setupMoreActionSheet() {
    showActionSheetButtonsCountDestructiveTitle({ACTION_SHEET_CANCEL, ACTION_SHEET_SIGN_OUT, ACTION_SHEET_TELL_FRIEND,
                                                 ACTION_SHEET_SUPPORT, ACTION_SHEET_CHANNELS_LIST},
                                                1, QString());
}

void MainActionSheetsController::showAudioInView(QWidget* view) {
    currentViewValue = view;
    const int publicDnd = dndStatus.public_dnd();
    const int whisperDnd = dndStatus.whisper_dnd();
    QVector<std::int32_t> entries{ACTION_SHEET_CANCEL, ACTION_SHEET_AUDIO_CONTROL};
    if (publicDnd == DND_PUBLIC_MUTE) {
        entries << ACTION_SHEET_UNMUTE_PUBLIC;
    } else if (whisperDnd != DND_WHISPER_MUTE) {
        entries << ACTION_SHEET_MUTE_PUBLIC;
    }
    // No mute is offered that would leave the public floor and both kinds of whisper muted.
    if (whisperDnd == DND_WHISPER_MUTE_CHANNEL || whisperDnd == DND_WHISPER_MUTE) {
        entries << ACTION_SHEET_UNMUTE_WHISPER;
    } else if (!(publicDnd == DND_PUBLIC_MUTE && whisperDnd == DND_WHISPER_MUTE_FRIENDS)) {
        entries << ACTION_SHEET_MUTE_WHISPER;
    }
    if (whisperDnd == DND_WHISPER_MUTE_FRIENDS || whisperDnd == DND_WHISPER_MUTE) {
        entries << ACTION_SHEET_UNMUTE_FRIENDS_WHISPER;
    } else if (!(publicDnd == DND_PUBLIC_MUTE && whisperDnd == DND_WHISPER_MUTE_CHANNEL)) {
        entries << ACTION_SHEET_MUTE_FRIENDS_WHISPER;
    }
    showActionSheetButtonsCountDestructiveTitle(entries, -1, StringTable::text(kTable, QStringLiteral("AUDIO_ACTION_SHEET_TITLE")));
}

void MainActionSheetsController::showAdminActionSheet() {
    const ParticipantPointer participant = currentParticipant();
    const int voteOut = participant ? participant->voteOutStatus() : VOTEOUT_GREEN;
    const int theirs = participant ? participant->adminStatus() : ADMIN_NONE;
    QVector<std::int32_t> entries{ACTION_SHEET_CANCEL};
    int destructive = -1;
    if (adminStatusValue >= 3) {
        entries << ACTION_SHEET_ADMIN_REPORT_ABUSE;
        if (voteOut >= 2) {
            entries << ACTION_SHEET_VOTE_IN;
        }
        if (voteOut <= 2) {
            if (theirs < 1) {
                entries << ACTION_SHEET_MAKE_PERM_ADMIN;
            } else {
                if (theirs == 1) {
                    entries << ACTION_SHEET_TAKE_TEMP_ADMIN;
                }
                if (theirs <= 2) {
                    entries << ACTION_SHEET_TAKE_PERM_ADMIN;
                }
            }
        }
        entries << (hasKeyValue ? ACTION_SHEET_REVOKE_KEY : ACTION_SHEET_GIVE_KEY);
        if (voteOut <= 2 && theirs < 1) {
            destructive = static_cast<int>(entries.size());
            entries << ACTION_SHEET_ADMIN_VOTE_OUT;
        }
        if (voteOut == 3) {
            destructive = static_cast<int>(entries.size());
            entries << ACTION_SHEET_FREQUENCY_BAN;
        }
    } else if (adminStatusValue == 1 || adminStatusValue == 2) {
        entries << ACTION_SHEET_ADMIN_REPORT_ABUSE;
        if (theirs < 1) {
            if (adminStatusValue == 1) {
                entries << ACTION_SHEET_MAKE_TEMP_ADMIN;
            }
            if (voteOut > 2) {
                entries << ACTION_SHEET_VOTE_IN;
            } else {
                destructive = static_cast<int>(entries.size());
                entries << ACTION_SHEET_ADMIN_VOTE_OUT;
            }
        }
    }
    showActionSheetButtonsCountDestructiveTitle(entries, destructive, QString());
}

void MainActionSheetsController::actionSheetClickedButtonAtIndex(int buttonIndex) {
    if (buttonIndex < 0 || buttonIndex >= buttonCount) {
        return;
    }
    const std::int32_t type = buttons[buttonIndex];
    if (type < ACTION_SHEET_NONE || type >= ACTION_SHEET_ENTRY_COUNT) {
        return;
    }
    switch (type) {
    case ACTION_SHEET_MORE:
        setupMoreActionSheet();
        break;
    case ACTION_SHEET_ADMIN_CONTROLS:
    case ACTION_SHEET_TEMP_ADMIN_CONTROLS:
        showAdminActionSheet();
        break;
    default:
        if (delegateValue != nullptr) {
            delegateValue->mainActionSheetButtonPressedType(type);
        }
        break;
    }
}
