#include "Classes/Services/ParticipantsArray.h"

#include "Classes/Services/Friend.h"

#include "FriendEntryPinboard_Facebook.pb.h"

#include <gtest/gtest.h>

#include <QtCore/QCollator>

#include <random>
#include <thread>

namespace {

ParticipantPointer participant(const QString& name, std::uint32_t id = 0) {
    BroadcastParticipantAttributes attributes;
    attributes.set_name(name.toStdString());
    return ParticipantPointer(new Participant(id, attributes));
}

QStringList names(const ParticipantsArray& array) {
    QStringList found;
    for (qsizetype i = 0; i < array.count(); ++i) {
        found << array.getParticipantAtIndex(i)->name();
    }
    return found;
}

TEST(ParticipantsArrayTest, SortedInsertIgnoresCaseAndPlacesEqualNamesAfterTheirPeers) {
    ParticipantsArray array;
    EXPECT_EQ(array.addNewParticipant(participant("bob")), 0);
    EXPECT_EQ(array.addNewParticipant(participant("Alice")), 0);
    EXPECT_EQ(array.addNewParticipant(participant("carol")), 2);
    EXPECT_EQ(names(array), (QStringList{"Alice", "bob", "carol"}));
    EXPECT_EQ(array.addNewParticipant(participant("alice")), 1);
    EXPECT_EQ(names(array), (QStringList{"Alice", "alice", "bob", "carol"}));
    // Guests have no name and sort first.
    EXPECT_EQ(array.addNewParticipant(participant("")), 0);
}

// The list's answers against the plain reading of its rules (walk from the first participant),
// over many insertions with names that differ only in case, repeat and are empty, and with a
// prepend or append that breaks the order along the way.
TEST(ParticipantsArrayTest, SortedInsertsAndNameLookupsMatchAWalkFromTheFirst) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const QStringList pool{"ann", "Ann", "ANN", "bob", "Bob", "carl", "", "zed", "\u00e9mile", "emile", "Zoe", "al"};
    struct Case {
        const char* name;
        int breakAt;     // the insertion after which the order is broken, -1 for never
        bool byPrepend;  // broken by a prepend, else by an append
    };
    for (const Case& c : {Case{"sorted throughout", -1, false}, Case{"prepend out of order", 40, true},
                          Case{"append out of order", 40, false}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(11);
        ParticipantsArray array;
        QStringList walked;
        for (int i = 0; i < 300; ++i) {
            const QString name = pool.at(static_cast<qsizetype>(random() % pool.size())) +
                                 (random() % 3 == 0 ? QString::number(random() % 5) : QString());
            qsizetype expected = 0;
            while (expected < walked.size() && collator.compare(walked.at(expected), name) <= 0) {
                ++expected;
            }
            walked.insert(expected, name);
            ASSERT_EQ(array.addNewParticipant(participant(name)), expected) << i << " " << name.toStdString();
            if (i == c.breakAt) {
                if (c.byPrepend) {
                    walked.prepend(QStringLiteral("zzz"));
                    array.prependNewParticipant(participant(QStringLiteral("zzz")));
                } else {
                    walked.append(QStringLiteral("aaa"));
                    array.appendNewParticipant(participant(QStringLiteral("aaa")));
                }
            }
        }
        ASSERT_EQ(names(array), walked);
        for (const QString& wanted : pool + QStringList{"zzz", "aaa", "ann1", "nobody"}) {
            EXPECT_EQ(array.getParticipantIndexWithName(wanted), walked.indexOf(wanted)) << wanted.toStdString();
        }
        // Emptied, the list is sorted again.
        array.removeAllParticipants();
        EXPECT_EQ(array.addNewParticipant(participant("b")), 0);
        EXPECT_EQ(array.addNewParticipant(participant("a")), 0);
    }
}

TEST(ParticipantsArrayTest, LookupsGiveTheFirstMatchAndNothingOutsideTheList) {
    ParticipantsArray array;
    array.appendNewParticipant(participant("Alice", 7));
    array.appendNewParticipant(participant("bob", 8));
    array.prependNewParticipant(participant("zed", 7));
    EXPECT_EQ(names(array), (QStringList{"zed", "Alice", "bob"}));

    EXPECT_EQ(array.getParticipantWithId(7)->name(), "zed");
    EXPECT_EQ(array.getParticipantIndexWithId(8), 2);
    EXPECT_EQ(array.getParticipantIndexWithId(9), -1);
    EXPECT_TRUE(array.getParticipantWithId(9).isNull());
    EXPECT_EQ(array.getParticipantIndexWithName("Alice"), 1);
    EXPECT_EQ(array.getParticipantIndexWithName("alice"), -1);
    for (const qsizetype index : {qsizetype(-1), qsizetype(3), qsizetype(100)}) {
        EXPECT_TRUE(array.getParticipantAtIndex(index).isNull()) << index;
    }

    EXPECT_FALSE(array.removeParticipantWithId(9));
    EXPECT_EQ(array.count(), 3);
    EXPECT_TRUE(array.removeParticipantWithId(7));
    EXPECT_EQ(names(array), (QStringList{"Alice", "bob"}));
    array.removeParticipantWithIndex(5);
    EXPECT_EQ(array.count(), 2);
    array.removeParticipantWithIndex(0);
    EXPECT_EQ(names(array), QStringList{"bob"});
    array.removeAllParticipants();
    EXPECT_EQ(array.count(), 0);
}

TEST(ParticipantTest, AttributesGiveTheRecordAndAbsentFieldsTheirDefaults) {
    BroadcastParticipantAttributes attributes;
    Participant guest(5, attributes);
    EXPECT_EQ(guest.participantId(), 5u);
    EXPECT_TRUE(guest.isAnonymous());
    EXPECT_FALSE(guest.ignored());
    EXPECT_FALSE(guest.DNDStatus().has_public_dnd());
    EXPECT_EQ(guest.DNDStatus().public_dnd(), DND_PUBLIC_MUTE_NONE);
    EXPECT_EQ(guest.DNDStatus().whisper_dnd(), DND_WHISPER_MUTE_NONE);
    EXPECT_EQ(guest.voteOutStatus(), VOTEOUT_GREEN);
    EXPECT_EQ(guest.adminStatus(), ADMIN_NONE);
    EXPECT_FALSE(guest.admin());

    attributes.set_name("J\u00fcrgen");
    attributes.mutable_dnd_status()->set_whisper_dnd(DND_WHISPER_MUTE_FRIENDS);
    attributes.set_voteout_status(VOTEOUT_RED);
    attributes.set_admin_status(ADMIN_FREQUENCY_OWNER);
    attributes.set_floor_time_limit(30);
    Participant owner(6, attributes);
    EXPECT_EQ(owner.name(), QString::fromUtf8("J\u00fcrgen"));
    EXPECT_FALSE(owner.isAnonymous());
    EXPECT_EQ(owner.DNDStatus().whisper_dnd(), DND_WHISPER_MUTE_FRIENDS);
    EXPECT_EQ(owner.voteOutStatus(), VOTEOUT_RED);
    EXPECT_TRUE(owner.admin());
    owner.setIgnored(true);
    EXPECT_EQ(owner.description(),
              QString::fromUtf8("name=J\u00fcrgen,id=6,ignored=1,DND=whisper_dnd: DND_WHISPER_MUTE_FRIENDS,"
                                "voteOut=3,admin=ADMIN_FREQUENCY_OWNER"));
}

TEST(ParticipantTest, ADescriptionShowsANameHoldingFormatCharactersAsItIs) {
    Participant participant;
    participant.setName("%@ %d %%");
    participant.setParticipantId(4000000000u);
    EXPECT_EQ(participant.description(), "name=%@ %d %%,id=4000000000,ignored=0,DND=,voteOut=1,admin=ADMIN_NONE");
}

TEST(ParticipantTest, TheIdMayBeReadFromAnotherThread) {
    Participant participant;
    std::thread writer([&] {
        for (std::uint32_t i = 1; i <= 10000; ++i) {
            participant.setParticipantId(i);
        }
    });
    std::uint32_t last = 0;
    while (last != 10000) {
        const std::uint32_t seen = participant.participantId();
        EXPECT_GE(seen, last);
        last = seen;
    }
    writer.join();
}

FriendEntry entry(const char* name, const char* type, bool online) {
    FriendEntry made;
    made.set_name(name);
    made.set_type(type);
    made.set_status(FRIEND_ACCEPTED);
    made.set_online(online);
    made.set_gandry_id(42);
    made.set_frequency(300);
    return made;
}

TEST(FriendTest, AnEntryGivesTheFriendsTypeIdAndFrequency) {
    const struct {
        const char* name;
        FriendEntry entry;
        QString type;
        std::uint32_t id;
        int frequency;
        bool facebookNameNull;
    } cases[] = {
        {"online platform friend", entry("a", "FRIEND_TYPE_ZELK", true), Friend::FriendTypeZelk, 42, 300, true},
        {"offline friend", entry("b", "FRIEND_TYPE_ZELK", false), Friend::FriendTypeZelk, 0, -1, true},
        {"Facebook friend without pinboard", entry("c", "FRIEND_TYPE_FACEBOOK", true), Friend::FriendTypeFacebook,
         42, 300, true},
        {"other type", entry("d", "FRIEND_TYPE_OTHER", true), QString(""), 42, 300, true},
    };
    for (const auto& c : cases) {
        const Friend made(c.entry);
        EXPECT_EQ(made.friendType(), c.type) << c.name;
        EXPECT_EQ(made.participantId(), c.id) << c.name;
        EXPECT_EQ(made.frequency(), c.frequency) << c.name;
        EXPECT_EQ(made.facebookName().isNull(), c.facebookNameNull) << c.name;
        EXPECT_EQ(made.friendStatus(), FRIEND_ACCEPTED) << c.name;
    }
    FriendEntry noFrequency = entry("e", "FRIEND_TYPE_ZELK", true);
    noFrequency.clear_frequency();
    EXPECT_EQ(Friend(noFrequency).frequency(), -1);
}

TEST(FriendTest, AFacebookEntryCarriesTheFacebookNameFromItsPinboard) {
    FriendEntry made = entry("f", "FRIEND_TYPE_FACEBOOK", true);
    made.mutable_pinboard()->MutableExtension(friend_entry_facebook)->set_facebook_name("Frank F.");
    made.mutable_dnd_status()->set_public_dnd(DND_PUBLIC_MUTE);
    const Friend facebookFriend(made);
    EXPECT_EQ(facebookFriend.facebookName(), "Frank F.");
    EXPECT_EQ(facebookFriend.DNDStatus().public_dnd(), DND_PUBLIC_MUTE);
}

TEST(FriendTest, AnUpdateAppliesOnlyWhatItCarries) {
    FriendEntry first = entry("g", "FRIEND_TYPE_ZELK", true);
    first.mutable_dnd_status()->set_public_dnd(DND_PUBLIC_MUTE);
    first.mutable_dnd_status()->set_whisper_dnd(DND_WHISPER_MUTE_CHANNEL);
    Friend friendRecord(first);

    FriendEntry whisperOnly;
    whisperOnly.mutable_dnd_status()->set_whisper_dnd(DND_WHISPER_MUTE);
    friendRecord.updateWithFriendEntry(whisperOnly);
    EXPECT_EQ(friendRecord.DNDStatus().public_dnd(), DND_PUBLIC_MUTE);
    EXPECT_EQ(friendRecord.DNDStatus().whisper_dnd(), DND_WHISPER_MUTE);
    EXPECT_EQ(friendRecord.name(), "g");
    EXPECT_EQ(friendRecord.participantId(), 42u);

    FriendEntry offline;
    offline.set_frequency(555);
    offline.set_online(false);
    offline.set_name("g2");
    friendRecord.updateWithFriendEntry(offline);
    EXPECT_EQ(friendRecord.participantId(), 0u);
    EXPECT_EQ(friendRecord.frequency(), -1);
    EXPECT_EQ(friendRecord.name(), "g2");

    FriendEntry online;
    online.set_online(true);
    online.set_frequency(777);
    friendRecord.updateWithFriendEntry(online);
    EXPECT_TRUE(friendRecord.online());
    EXPECT_EQ(friendRecord.participantId(), 0u) << "an online update without an id";
    EXPECT_EQ(friendRecord.frequency(), 777);
    EXPECT_EQ(friendRecord.friendType(), Friend::FriendTypeZelk);
}

} // namespace
