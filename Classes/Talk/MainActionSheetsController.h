#pragma once

#include "Classes/Services/Participant.h"

#include "ParticipantDndStatus.pb.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <array>
#include <cstdint>

class ActionSheet;
class QWidget;

// The entries of the talk screen's action sheets; each value's button text is its key (below)
// in the string table "MainActionSheetsController". 0 is never shown.
enum MainActionSheetEntryType : std::int32_t {
    ACTION_SHEET_NONE = 0,
    ACTION_SHEET_CANCEL,
    ACTION_SHEET_ADD_IGNORE,
    ACTION_SHEET_VOTE_OUT,
    ACTION_SHEET_ADMIN_VOTE_OUT,
    ACTION_SHEET_VOTE_IN,
    ACTION_SHEET_REPORT_ABUSE,
    ACTION_SHEET_ADMIN_REPORT_ABUSE,
    ACTION_SHEET_WHISPER_IGNORE_LIST,
    ACTION_SHEET_MORE,
    ACTION_SHEET_CHANNELS_LIST,
    ACTION_SHEET_TELL_FRIEND,
    ACTION_SHEET_SIGN_OUT,
    ACTION_SHEET_ADMIN_CONTROLS,
    ACTION_SHEET_TEMP_ADMIN_CONTROLS,
    ACTION_SHEET_MAKE_TEMP_ADMIN,
    ACTION_SHEET_MAKE_PERM_ADMIN,
    ACTION_SHEET_TAKE_TEMP_ADMIN,
    ACTION_SHEET_TAKE_PERM_ADMIN,
    ACTION_SHEET_MUTE_WHISPER,
    ACTION_SHEET_MUTE_FRIENDS_WHISPER,
    ACTION_SHEET_MUTE_PUBLIC,
    ACTION_SHEET_UNMUTE_WHISPER,
    ACTION_SHEET_UNMUTE_FRIENDS_WHISPER,
    ACTION_SHEET_UNMUTE_PUBLIC,
    ACTION_SHEET_AUDIO_CONTROL,
    ACTION_SHEET_MANAGE_FRIENDS,
    ACTION_SHEET_FRIEND_SHOUTOUT,
    ACTION_SHEET_ADD_FRIEND,
    ACTION_SHEET_FRIEND_TUNE,
    ACTION_SHEET_BLOCK_FRIEND,
    ACTION_SHEET_UNBLOCK_FRIEND,
    ACTION_SHEET_REMOVE_IGNORE,
    ACTION_SHEET_FREQUENCY_BAN,
    ACTION_SHEET_SUPPORT,
    ACTION_SHEET_GIVE_KEY,
    ACTION_SHEET_REVOKE_KEY,
    ACTION_SHEET_ENTRY_COUNT
};

// Receives the entry the user chose (CANCEL and 0 included); it releases the sheets' controller.
class MainActionSheetsControllerDelegate {
public:
    virtual ~MainActionSheetsControllerDelegate() = default;
    virtual void mainActionSheetButtonPressedType(std::int32_t type) = 0;
};

// The talk screen's action sheets: the participant sheet, the guest sheet, the "more" sheet,
// the audio sheet and the admin sheet. The talk screen makes one controller per opened sheet,
// tells it about the user and the participant, and calls a show operation; the controller
// opens the "more" and admin follow-ups itself and hands every other chosen entry to its
// delegate. Buttons are numbered from the top, so button i holds the built entry count-1-i and
// the cancel entry is the last button. Main thread.
class MainActionSheetsController : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumButtons = 8;

    explicit MainActionSheetsController(QObject* parent = nullptr);
    ~MainActionSheetsController() override;

    // The localisation key of an entry type (empty for 0 and for values outside the table).
    static QString entryKey(std::int32_t type);

    ParticipantPointer publicParticipant() const { return publicParticipantValue; }
    void setPublicParticipant(const ParticipantPointer& value) { publicParticipantValue = value; }
    ParticipantPointer whisperParticipant() const { return whisperParticipantValue; }
    void setWhisperParticipant(const ParticipantPointer& value) { whisperParticipantValue = value; }
    ParticipantPointer friendsWhisperParticipant() const { return friendsWhisperParticipantValue; }
    void setFriendsWhisperParticipant(const ParticipantPointer& value) { friendsWhisperParticipantValue = value; }
    bool anonymous() const { return anonymousValue; }
    void setAnonymous(bool value) { anonymousValue = value; }
    std::int32_t adminStatus() const { return adminStatusValue; }
    void setAdminStatus(std::int32_t value) { adminStatusValue = value; }
    bool publicMode() const { return publicModeValue; }
    void setPublicMode(bool value) { publicModeValue = value; }
    bool whisperMode() const { return whisperModeValue; }
    void setWhisperMode(bool value) { whisperModeValue = value; }
    bool friendsWhisperMode() const { return friendsWhisperModeValue; }
    void setFriendsWhisperMode(bool value) { friendsWhisperModeValue = value; }
    bool voteOutAvailable() const { return voteOutAvailableValue; }
    void setVoteOutAvailable(bool value) { voteOutAvailableValue = value; }
    ParticipantDndStatus DNDStatus() const { return dndStatus; }
    void setDNDStatus(const ParticipantDndStatus& value) { dndStatus = value; }
    bool currentFriend() const { return currentFriendValue; }
    void setCurrentFriend(bool value) { currentFriendValue = value; }
    bool hasKey() const { return hasKeyValue; }
    void setHasKey(bool value) { hasKeyValue = value; }
    MainActionSheetsControllerDelegate* delegate() const { return delegateValue; }
    void setDelegate(MainActionSheetsControllerDelegate* value) { delegateValue = value; }

    // The participant of the mode that is set, none without one.
    ParticipantPointer currentParticipant() const;
    // The entry type of each button of the sheet shown last, from the top; 0 past its end.
    const std::array<std::int32_t, maximumButtons>& currentButtons() const { return buttons; }
    QWidget* currentView() const { return currentViewValue; }
    // The sheet on show, null once answered.
    ActionSheet* shownSheet() const;

    // The participant sheet, the guest sheet or the "more" sheet, in the view.
    void showInView(QWidget* view);
    void showAudioInView(QWidget* view);
    void setupMoreActionSheet();
    // entries: cancel first, the top button last; destructive: a position in entries or -1.
    void showActionSheetButtonsCountDestructiveTitle(const QVector<std::int32_t>& entries, int destructive,
                                                     const QString& title);
    // The platform's answer: the sheet was dismissed with the button.
    void actionSheetClickedButtonAtIndex(int buttonIndex);
    // An entry's button text with the participant's name and frequency put in.
    QString buttonText(std::int32_t type) const;

private:
    void showAdminActionSheet();

    ParticipantPointer publicParticipantValue;
    ParticipantPointer whisperParticipantValue;
    ParticipantPointer friendsWhisperParticipantValue;
    bool anonymousValue = false;
    std::int32_t adminStatusValue = 0;
    bool publicModeValue = false;
    bool whisperModeValue = false;
    bool friendsWhisperModeValue = false;
    bool voteOutAvailableValue = true;
    ParticipantDndStatus dndStatus;
    bool currentFriendValue = false;
    bool hasKeyValue = false;
    MainActionSheetsControllerDelegate* delegateValue = nullptr;
    QPointer<QWidget> currentViewValue;
    QPointer<ActionSheet> sheet;
    std::array<std::int32_t, maximumButtons> buttons{};
    int buttonCount = 0;
};
