// The talk screen's action sheets on their own: which entries each sheet holds, top to bottom,
// for the user and the participant it is told about; the texts with the participant's name and
// the friend's frequency put in; the follow-up sheets; and the answers that reach the delegate.
#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/Friend.h"
#include "Classes/Services/Settings.h"
#include "Classes/Talk/MainActionSheetsController.h"

#include "BroadcastParticipantAttributes.pb.h"
#include "FriendEntry.pb.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Entries = std::vector<std::int32_t>;

// Defaults to a participant who is not voted out and not an admin, with id 7.
ParticipantPointer participant(const char* name, int voteOut = VOTEOUT_GREEN, int admin = ADMIN_NONE,
                               std::uint32_t id = 7) {
    BroadcastParticipantAttributes attributes;
    attributes.set_name(name);
    attributes.set_voteout_status(static_cast<ParticipantVoteoutStatus>(voteOut));
    attributes.set_admin_status(static_cast<ParticipantAdminStatus>(admin));
    return ParticipantPointer(new Participant(id, attributes));
}

// The id and frequency are set only for an online friend, so an offline record carries neither.
// Status defaults to 3 unless given.
ParticipantPointer friendRecord(const char* name, bool online, int frequency, int status = 3) {
    FriendEntry entry;
    entry.set_name(name);
    entry.set_status(static_cast<FriendStatus>(status));
    entry.set_online(online);
    if (online) {
        entry.set_gandry_id(9);
        entry.set_frequency(frequency);
    }
    return ParticipantPointer(new Friend(entry));
}

ParticipantDndStatus dnd(int publicDnd, int whisperDnd) {
    ParticipantDndStatus status;
    status.set_public_dnd(static_cast<ParticipantPublicDndStatus>(publicDnd));
    status.set_whisper_dnd(static_cast<ParticipantWhisperDndStatus>(whisperDnd));
    return status;
}

class Recorder : public MainActionSheetsControllerDelegate {
public:
    // Records each chosen type in order, so tests can check both which answers reached the
    // delegate and their sequence.
    void mainActionSheetButtonPressedType(std::int32_t type) override { chosen.push_back(type); }
    Entries chosen;
};

class MainActionSheetsControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ignore list lives in shared settings. Clearing it keeps a stored "bob" from another
        // test from turning ADD_IGNORE into REMOVE_IGNORE.
        Settings::sharedSettings().setIgnoreList(QStringList());
        view.resize(320, 480);
        // Only the fixture's own controller reports to recorder. Tests that build their own
        // controller inside a loop use a fresh one or none.
        sheets.setDelegate(&recorder);
    }

    // The entries of the sheet on show, from the top button down.
    Entries shown() const {
        Entries entries;
        for (const std::int32_t type : sheets.currentButtons()) {
            // Stops at the first ACTION_SHEET_NONE, treating it as padding after the last entry.
            // The loops in the tests skip NONE instead.
            if (type == ACTION_SHEET_NONE) {
                break;
            }
            entries.push_back(type);
        }
        return entries;
    }

    QWidget view;
    Recorder recorder;
    MainActionSheetsController sheets;
};

// The sheet reached through MORE, also shown when there is no usable participant. Its destructive
// entry is SIGN_OUT at index 3.
const Entries kMoreSheet{ACTION_SHEET_CHANNELS_LIST, ACTION_SHEET_SUPPORT, ACTION_SHEET_TELL_FRIEND,
                         ACTION_SHEET_SIGN_OUT, ACTION_SHEET_CANCEL};

TEST_F(MainActionSheetsControllerTest, EachSheetHoldsTheEntriesOfWhatItWasToldTopToBottom) {
    struct Case {
        const char* name;
        std::function<void(MainActionSheetsController&)> configure;
        Entries expected;
        // The top-down index of the red entry, -1 for none.
        int destructive;
    };
    // An anonymous user gets the same three entries whichever mode or participant is set.
    const Case cases[] = {
        {"a guest from the whisper list",
         [](auto& s) {
             s.setAnonymous(true);
             s.setWhisperMode(true);
             s.setWhisperParticipant(participant("bob"));
         },
         {ACTION_SHEET_CHANNELS_LIST, ACTION_SHEET_SIGN_OUT, ACTION_SHEET_CANCEL}, 1},
        {"a guest from the frequency display",
         [](auto& s) {
             s.setAnonymous(true);
             s.setPublicMode(true);
             s.setPublicParticipant(participant("bob"));
         },
         {ACTION_SHEET_CHANNELS_LIST, ACTION_SHEET_SIGN_OUT, ACTION_SHEET_CANCEL}, 1},
        {"the whisper list without a selection", [](auto& s) { s.setWhisperMode(true); }, kMoreSheet, 3},
        {"the friends list without a selection", [](auto& s) { s.setFriendsWhisperMode(true); }, kMoreSheet, 3},
        {"a member at a participant",
         [](auto& s) {
             s.setWhisperMode(true);
             s.setWhisperParticipant(participant("bob"));
         },
         {ACTION_SHEET_VOTE_OUT, ACTION_SHEET_REPORT_ABUSE, ACTION_SHEET_ADD_IGNORE, ACTION_SHEET_ADD_FRIEND,
          ACTION_SHEET_MORE, ACTION_SHEET_CANCEL},
         0},
        {"a member at a friend on the floor while an admin is tuned in",
         [](auto& s) {
             s.setPublicMode(true);
             s.setPublicParticipant(participant("bob"));
             s.setCurrentFriend(true);
             // Turning vote-out off removes VOTE_OUT, leaving no destructive entry.
             s.setVoteOutAvailable(false);
         },
         {ACTION_SHEET_REPORT_ABUSE, ACTION_SHEET_MORE, ACTION_SHEET_CANCEL}, -1},
        {"a member at a guest on the floor",
         [](auto& s) {
             s.setPublicMode(true);
             // A participant with an empty name gets the same sheet as no selection.
             s.setPublicParticipant(participant(""));
             s.setCurrentFriend(true);
         },
         kMoreSheet, 3},
        {"a member at a participant voted out",
         [](auto& s) {
             s.setPublicMode(true);
             s.setPublicParticipant(participant("bob", VOTEOUT_RED));
         },
         {ACTION_SHEET_REPORT_ABUSE, ACTION_SHEET_ADD_FRIEND, ACTION_SHEET_MORE, ACTION_SHEET_CANCEL}, -1},
        {"an owner at a participant",
         [](auto& s) {
             s.setAdminStatus(ADMIN_FREQUENCY_OWNER);
             s.setWhisperMode(true);
             s.setWhisperParticipant(participant("bob"));
             s.setCurrentFriend(true);
         },
         {ACTION_SHEET_ADMIN_CONTROLS, ACTION_SHEET_ADD_IGNORE, ACTION_SHEET_MORE, ACTION_SHEET_CANCEL}, 0},
        {"a temporary admin at a participant",
         [](auto& s) {
             s.setAdminStatus(ADMIN_FREQUENCY_TEMP);
             s.setPublicMode(true);
             s.setPublicParticipant(participant("bob"));
             s.setCurrentFriend(true);
         },
         {ACTION_SHEET_TEMP_ADMIN_CONTROLS, ACTION_SHEET_MORE, ACTION_SHEET_CANCEL}, 0},
        {"a friend online on no frequency",
         [](auto& s) {
             s.setFriendsWhisperMode(true);
             s.setFriendsWhisperParticipant(friendRecord("carol", true, -1));
         },
         {ACTION_SHEET_ADD_IGNORE, ACTION_SHEET_BLOCK_FRIEND, ACTION_SHEET_MORE, ACTION_SHEET_CANCEL}, -1},
        {"a blocked friend offline",
         [](auto& s) {
             s.setFriendsWhisperMode(true);
             s.setFriendsWhisperParticipant(friendRecord("carol", false, -1, 5));
         },
         {ACTION_SHEET_FRIEND_SHOUTOUT, ACTION_SHEET_UNBLOCK_FRIEND, ACTION_SHEET_MORE, ACTION_SHEET_CANCEL}, -1},
        {"a friend on a frequency",
         [](auto& s) {
             s.setFriendsWhisperMode(true);
             s.setFriendsWhisperParticipant(friendRecord("carol", true, 7));
         },
         {ACTION_SHEET_FRIEND_TUNE, ACTION_SHEET_ADD_IGNORE, ACTION_SHEET_BLOCK_FRIEND, ACTION_SHEET_MORE,
          ACTION_SHEET_CANCEL},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainActionSheetsController controller;
        // Each case builds a fresh controller, so settings from one case cannot leak into the
        // next.
        c.configure(controller);
        controller.showInView(&view);
        Entries entries;
        for (const std::int32_t type : controller.currentButtons()) {
            if (type != ACTION_SHEET_NONE) {
                entries.push_back(type);
            }
        }
        EXPECT_EQ(entries, c.expected);
        ASSERT_NE(controller.shownSheet(), nullptr);
        EXPECT_EQ(controller.shownSheet()->destructiveButtonIndex(), c.destructive);
        // Cancel is always the last button, and the sheet holds exactly the listed entries.
        EXPECT_EQ(controller.shownSheet()->cancelButtonIndex(), static_cast<int>(c.expected.size()) - 1);
        EXPECT_EQ(controller.shownSheet()->numberOfButtons(), static_cast<int>(c.expected.size()));
    }
}

// The admin sheet follows from the admin entry of the participant sheet.
TEST_F(MainActionSheetsControllerTest, TheAdminSheetDependsOnBothAdminStatusesAndTheVoteOut) {
    struct Case {
        const char* name;
        // The user's own admin status. theirs is the participant's admin status, and hasKey is
        // passed to setHasKey.
        int own;
        int voteOut;
        int theirs;
        bool hasKey;
        Entries expected;
        int destructive;
    };
    const Case cases[] = {
        {"an owner at a participant voted out", ADMIN_FREQUENCY_OWNER, VOTEOUT_RED, ADMIN_NONE, false,
         {ACTION_SHEET_FREQUENCY_BAN, ACTION_SHEET_GIVE_KEY, ACTION_SHEET_VOTE_IN, ACTION_SHEET_ADMIN_REPORT_ABUSE,
          ACTION_SHEET_CANCEL},
         0},
        {"an owner at a temporary admin", ADMIN_FREQUENCY_OWNER, VOTEOUT_GREEN, ADMIN_FREQUENCY_TEMP, true,
         {ACTION_SHEET_REVOKE_KEY, ACTION_SHEET_TAKE_PERM_ADMIN, ACTION_SHEET_TAKE_TEMP_ADMIN,
          ACTION_SHEET_ADMIN_REPORT_ABUSE, ACTION_SHEET_CANCEL},
         -1},
        {"an owner at a participant warned", ADMIN_FREQUENCY_OWNER, VOTEOUT_ORANGE, ADMIN_NONE, false,
         {ACTION_SHEET_ADMIN_VOTE_OUT, ACTION_SHEET_GIVE_KEY, ACTION_SHEET_MAKE_PERM_ADMIN, ACTION_SHEET_VOTE_IN,
          ACTION_SHEET_ADMIN_REPORT_ABUSE, ACTION_SHEET_CANCEL},
         0},
        {"a permanent admin at another admin", ADMIN_FREQUENCY_PERM, VOTEOUT_GREEN, ADMIN_FREQUENCY_PERM, false,
         {ACTION_SHEET_ADMIN_REPORT_ABUSE, ACTION_SHEET_CANCEL}, -1},
        {"a temporary admin at a participant", ADMIN_FREQUENCY_TEMP, VOTEOUT_GREEN, ADMIN_NONE, false,
         {ACTION_SHEET_ADMIN_VOTE_OUT, ACTION_SHEET_MAKE_TEMP_ADMIN, ACTION_SHEET_ADMIN_REPORT_ABUSE,
          ACTION_SHEET_CANCEL},
         0},
        {"a temporary admin at a participant voted out", ADMIN_FREQUENCY_TEMP, VOTEOUT_RED, ADMIN_NONE, false,
         {ACTION_SHEET_VOTE_IN, ACTION_SHEET_MAKE_TEMP_ADMIN, ACTION_SHEET_ADMIN_REPORT_ABUSE, ACTION_SHEET_CANCEL},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainActionSheetsController controller;
        Recorder delegate;
        controller.setDelegate(&delegate);
        controller.setAdminStatus(c.own);
        controller.setHasKey(c.hasKey);
        controller.setCurrentFriend(true);
        controller.setWhisperMode(true);
        controller.setWhisperParticipant(participant("bob", c.voteOut, c.theirs));
        controller.showInView(&view);
        // Temporary admins reach their sheet through TEMP_ADMIN_CONTROLS and every other admin
        // through ADMIN_CONTROLS, always as the first entry.
        ASSERT_EQ(controller.currentButtons()[0],
                  c.own == ADMIN_FREQUENCY_TEMP ? ACTION_SHEET_TEMP_ADMIN_CONTROLS : ACTION_SHEET_ADMIN_CONTROLS);
        // Clicking the admin entry replaces the shown sheet, so currentButtons now lists the admin
        // sheet.
        controller.shownSheet()->clickButtonAtIndex(0);
        Entries entries;
        for (const std::int32_t type : controller.currentButtons()) {
            if (type != ACTION_SHEET_NONE) {
                entries.push_back(type);
            }
        }
        EXPECT_EQ(entries, c.expected);
        EXPECT_EQ(controller.shownSheet()->destructiveButtonIndex(), c.destructive);
        EXPECT_TRUE(delegate.chosen.empty()) << "the admin entry opens its sheet itself";
    }
}

TEST_F(MainActionSheetsControllerTest, TheAudioSheetNeverOffersTheMuteThatWouldSilenceEverything) {
    struct Case {
        const char* name;
        int publicDnd;
        int whisperDnd;
        Entries expected;
    };
    // Whichever two of the three mutes are on, the third mute is not offered. Once public and one
    // whisper kind are muted, only unmutes remain.
    const Case cases[] = {
        {"nothing muted", DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE_NONE,
         {ACTION_SHEET_MUTE_FRIENDS_WHISPER, ACTION_SHEET_MUTE_WHISPER, ACTION_SHEET_MUTE_PUBLIC,
          ACTION_SHEET_AUDIO_CONTROL, ACTION_SHEET_CANCEL}},
        {"public and channel whispers muted", DND_PUBLIC_MUTE, DND_WHISPER_MUTE_CHANNEL,
         {ACTION_SHEET_UNMUTE_WHISPER, ACTION_SHEET_UNMUTE_PUBLIC, ACTION_SHEET_AUDIO_CONTROL, ACTION_SHEET_CANCEL}},
        {"public and friends' whispers muted", DND_PUBLIC_MUTE, DND_WHISPER_MUTE_FRIENDS,
         {ACTION_SHEET_UNMUTE_FRIENDS_WHISPER, ACTION_SHEET_UNMUTE_PUBLIC, ACTION_SHEET_AUDIO_CONTROL,
          ACTION_SHEET_CANCEL}},
        {"all whispers muted, public open", DND_PUBLIC_MUTE_NONE, DND_WHISPER_MUTE,
         {ACTION_SHEET_UNMUTE_FRIENDS_WHISPER, ACTION_SHEET_UNMUTE_WHISPER, ACTION_SHEET_AUDIO_CONTROL,
          ACTION_SHEET_CANCEL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainActionSheetsController controller;
        // The audio sheet depends only on this status. No mode or participant is set.
        controller.setDNDStatus(dnd(c.publicDnd, c.whisperDnd));
        controller.showAudioInView(&view);
        Entries entries;
        for (const std::int32_t type : controller.currentButtons()) {
            if (type != ACTION_SHEET_NONE) {
                entries.push_back(type);
            }
        }
        EXPECT_EQ(entries, c.expected);
        EXPECT_EQ(controller.shownSheet()->title(), QStringLiteral("Audio"));
        EXPECT_EQ(controller.shownSheet()->destructiveButtonIndex(), -1);
    }
}

TEST_F(MainActionSheetsControllerTest, TheTextsCarryTheNameAndTheFriendsFrequencyOnlyOnce) {
    struct Case {
        const char* name;
        ParticipantPointer participant;
        bool friendsMode;
        QString tuneText;
    };
    const Case cases[] = {
        {"a friend on frequency 7", friendRecord("carol", true, 7), true, QStringLiteral("Tune to carol@007")},
        {"a friend on frequency 1234", friendRecord("carol", true, 1234), true, QStringLiteral("Tune to carol@1234")},
        {"a friend offline", friendRecord("carol", false, 7), true, QStringLiteral("Tune to carol")},
        {"a name holding the placeholders", friendRecord("%FREQUENCY%%PARTICIPANT%", true, 5), true,
         QStringLiteral("Tune to %FREQUENCY%%PARTICIPANT%@005")},
        {"a name holding a format", participant("%@ %d"), false, QStringLiteral("Tune to %@ %d")},
        {"nobody", ParticipantPointer(), false, QStringLiteral("Tune to ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainActionSheetsController controller;
        if (c.friendsMode) {
            controller.setFriendsWhisperMode(true);
            controller.setFriendsWhisperParticipant(c.participant);
        } else {
            controller.setWhisperMode(true);
            controller.setWhisperParticipant(c.participant);
        }
        EXPECT_EQ(controller.buttonText(ACTION_SHEET_FRIEND_TUNE), c.tuneText);
    }
    // The key is compared verbatim, spelling included. Values at or outside the ends of the entry
    // range give an empty key.
    EXPECT_EQ(MainActionSheetsController::entryKey(ACTION_SHEET_REPORT_ABUSE), QStringLiteral("ACTION_SHEET_REPOT_ABUSE"));
    EXPECT_EQ(MainActionSheetsController::entryKey(ACTION_SHEET_NONE), QString());
    EXPECT_EQ(MainActionSheetsController::entryKey(ACTION_SHEET_ENTRY_COUNT), QString());
}

TEST_F(MainActionSheetsControllerTest, AStoredIgnoreTurnsTheIgnoreEntryIntoItsRemoval) {
    Settings::sharedSettings().setIgnoreList(QStringList{QStringLiteral("bob")});
    sheets.setWhisperMode(true);
    sheets.setCurrentFriend(true);
    sheets.setWhisperParticipant(participant("bob"));
    sheets.showInView(&view);
    EXPECT_EQ(shown(), (Entries{ACTION_SHEET_VOTE_OUT, ACTION_SHEET_REPORT_ABUSE, ACTION_SHEET_REMOVE_IGNORE,
                                ACTION_SHEET_MORE, ACTION_SHEET_CANCEL}));
    // Index 2 is REMOVE_IGNORE, whose title carries the participant's name.
    EXPECT_EQ(sheets.shownSheet()->buttonTitleAtIndex(2), QStringLiteral("Stop Ignoring bob"));
}

TEST_F(MainActionSheetsControllerTest, MoreOpensItsSheetAndEveryOtherChoiceGoesToTheDelegate) {
    sheets.setWhisperMode(true);
    sheets.setWhisperParticipant(participant("bob"));
    sheets.showInView(&view);
    ActionSheet* first = sheets.shownSheet();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisibleTo(&view));
    // Index 4 of the participant sheet (VOTE_OUT, REPORT_ABUSE, ADD_IGNORE, ADD_FRIEND, MORE,
    // CANCEL) is MORE. It swaps in the more sheet without calling the delegate.
    first->clickButtonAtIndex(4); // more
    EXPECT_EQ(shown(), kMoreSheet);
    EXPECT_TRUE(recorder.chosen.empty());

    sheets.actionSheetClickedButtonAtIndex(-1);
    // The more sheet has five entries (0 to 4), so -1 and 5 are both out of range.
    sheets.actionSheetClickedButtonAtIndex(5);
    EXPECT_TRUE(recorder.chosen.empty()) << "indexes outside the sheet do nothing";

    // Index 4 of the more sheet is CANCEL, which reaches the delegate like any other entry.
    sheets.shownSheet()->clickButtonAtIndex(4);
    // After the cancel, index 0 still maps to CHANNELS_LIST, so the more sheet's entries remain
    // the ones clicks are resolved against.
    sheets.actionSheetClickedButtonAtIndex(0);
    EXPECT_EQ(recorder.chosen, (Entries{ACTION_SHEET_CANCEL, ACTION_SHEET_CHANNELS_LIST}));
}

} // namespace
