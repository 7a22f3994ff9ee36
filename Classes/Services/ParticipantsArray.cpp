#include "Classes/Services/ParticipantsArray.h"

#include <algorithm>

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

qsizetype ParticipantsArray::lowerBound(const QString& name) const {
    const auto at = std::lower_bound(participants.begin(), participants.end(), name,
                                     [this](const ParticipantPointer& listed, const QString& wanted) {
                                         return collator.compare(listed->name(), wanted) < 0;
                                     });
    return at - participants.begin();
}

qsizetype ParticipantsArray::upperBound(const QString& name) const {
    const auto at = std::upper_bound(participants.begin(), participants.end(), name,
                                     [this](const QString& wanted, const ParticipantPointer& listed) {
                                         return collator.compare(wanted, listed->name()) < 0;
                                     });
    return at - participants.begin();
}

qsizetype ParticipantsArray::getParticipantIndexWithName(const QString& name) const {
    if (sortedByName) {
        // An equal name sorts equal: the match is among the names that compare equal to it.
        const qsizetype end = upperBound(name);
        for (qsizetype i = lowerBound(name); i < end; ++i) {
            if (participants.at(i)->name() == name) {
                return i;
            }
        }
        return -1;
    }
    for (qsizetype i = 0; i < participants.size(); ++i) {
        if (participants.at(i)->name() == name) {
            return i;
        }
    }
    return -1;
}

void ParticipantsArray::prependNewParticipant(const ParticipantPointer& participant) {
    sortedByName = sortedByName &&
                   (participants.isEmpty() || collator.compare(participant->name(), participants.first()->name()) <= 0);
    participants.prepend(participant);
}

void ParticipantsArray::appendNewParticipant(const ParticipantPointer& participant) {
    sortedByName = sortedByName &&
                   (participants.isEmpty() || collator.compare(participants.last()->name(), participant->name()) <= 0);
    participants.append(participant);
}

qsizetype ParticipantsArray::addNewParticipant(const ParticipantPointer& participant) {
    const QString name = participant->name();
    qsizetype index = 0;
    if (sortedByName) {
        // In a sorted list the first name that sorts after the new one is found by halving.
        index = upperBound(name);
    } else {
        while (index < participants.size() && collator.compare(participants.at(index)->name(), name) <= 0) {
            ++index;
        }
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
    sortedByName = true;
}
