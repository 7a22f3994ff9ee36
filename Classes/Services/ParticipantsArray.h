#pragma once

#include "Classes/Services/Participant.h"

#include <QtCore/QCollator>
#include <QtCore/QList>

#include <cstdint>

// An ordered list of participants (or friends) that it holds. Ids and names need not be
// unique; lookups give the first match. Main thread only.
//
// While every insertion has been a sorted one (or a prepend or append that kept the order), the
// list knows itself sorted by name and finds a name's place by binary search, so that a
// frequency with thousands of participants costs a handful of comparisons per change; a
// listed participant's name is not changed in place (a new name is a new insertion).
class ParticipantsArray {
public:
    ParticipantsArray();

    ParticipantPointer getParticipantWithId(std::uint32_t participantId) const;
    // Null outside 0 .. count-1.
    ParticipantPointer getParticipantAtIndex(qsizetype index) const;
    // -1 when none has the id.
    qsizetype getParticipantIndexWithId(std::uint32_t participantId) const;
    // Exact, case-sensitive; -1 when none has the name.
    qsizetype getParticipantIndexWithName(const QString& name) const;

    void prependNewParticipant(const ParticipantPointer& participant);
    void appendNewParticipant(const ParticipantPointer& participant);
    // Inserts before the first participant whose name sorts after the new one's (localised,
    // ignoring case), after any equal names, and returns that index.
    qsizetype addNewParticipant(const ParticipantPointer& participant);

    bool removeParticipantWithId(std::uint32_t participantId);
    void removeParticipantWithIndex(qsizetype index);
    void removeAllParticipants();
    qsizetype count() const { return participants.size(); }

private:
    // The first index whose name sorts after the given one (the list being sorted).
    qsizetype upperBound(const QString& name) const;
    qsizetype lowerBound(const QString& name) const;

    QList<ParticipantPointer> participants;
    QCollator collator;
    // No insertion has broken the order of names.
    bool sortedByName = true;
};
