#include "Classes/Services/ParticipantsArray.h"

ParticipantsArray::ParticipantsArray() {
    collator.setCaseSensitivity(Qt::CaseInsensitive);
}

ParticipantPointer ParticipantsArray::getParticipantWithId(std::uint32_t participantId) const {
    const qsizetype index = getParticipantIndexWithId(participantId);
    return index < 0 ? ParticipantPointer() : participants.at(index);
}

ParticipantPointer ParticipantsArray::getParticipantAtIndex(qsizetype index) const {
    return index >= 0 && index < participants.size() ? participants.at(index) : ParticipantPointer();
}

qsizetype ParticipantsArray::getParticipantIndexWithId(std::uint32_t participantId) const {
    for (qsizetype i = 0; i < participants.size(); ++i) {
        if (participants.at(i)->participantId() == participantId) {
            return i;
        }
    }
    return -1;
}

qsizetype ParticipantsArray::getParticipantIndexWithName(const QString& name) const {
    for (qsizetype i = 0; i < participants.size(); ++i) {
        if (participants.at(i)->name() == name) {
            return i;
        }
    }
    return -1;
}

void ParticipantsArray::prependNewParticipant(const ParticipantPointer& participant) {
    participants.prepend(participant);
}

void ParticipantsArray::appendNewParticipant(const ParticipantPointer& participant) {
    participants.append(participant);
}

qsizetype ParticipantsArray::addNewParticipant(const ParticipantPointer& participant) {
    const QString name = participant->name();
    qsizetype index = 0;
    while (index < participants.size() && collator.compare(participants.at(index)->name(), name) <= 0) {
        ++index;
    }
    participants.insert(index, participant);
    return index;
}

bool ParticipantsArray::removeParticipantWithId(std::uint32_t participantId) {
    const qsizetype index = getParticipantIndexWithId(participantId);
    if (index < 0) {
        return false;
    }
    participants.removeAt(index);
    return true;
}

void ParticipantsArray::removeParticipantWithIndex(qsizetype index) {
    if (index >= 0 && index < participants.size()) {
        participants.removeAt(index);
    }
}

void ParticipantsArray::removeAllParticipants() {
    participants.clear();
}
