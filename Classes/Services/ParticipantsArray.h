#pragma once

#include "Classes/Services/Participant.h"

#include <QtCore/QCollator>
#include <QtCore/QList>

#include <cstdint>

// An ordered list of participants (or friends) that it holds. Ids and names need not be
// unique; lookups give the first match. Main thread only.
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
    QList<ParticipantPointer> participants;
    QCollator collator;
};
