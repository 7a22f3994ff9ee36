#pragma once

#include "BroadcastParticipantAttributes.pb.h"
#include "ParticipantDndStatus.pb.h"

#include <QtCore/QSharedPointer>
#include <QtCore/QString>

#include <atomic>
#include <cstdint>

// The screens' record of one person tuned to the frequency (or, as a Friend, on the friends
// list). Main thread only, except participantId, which any thread may read.
class Participant {
public:
    Participant();
    // initWithGandryIdAttributes: the id, and the name, do-not-disturb, vote-out and admin
    // status of the attributes (their defaults when absent); not ignored.
    Participant(std::uint32_t participantId, const BroadcastParticipantAttributes& attributes);
    virtual ~Participant();
    Participant(const Participant&) = delete;
    Participant& operator=(const Participant&) = delete;

    std::uint32_t participantId() const { return id.load(); }
    void setParticipantId(std::uint32_t value) { id.store(value); }
    QString name() const { return nameValue; }
    void setName(const QString& value) { nameValue = value; }
    bool ignored() const { return ignoredValue; }
    void setIgnored(bool value) { ignoredValue = value; }
    // A copy; setDNDStatus keeps a copy of the given status.
    ParticipantDndStatus DNDStatus() const { return dndStatus; }
    void setDNDStatus(const ParticipantDndStatus& value) { dndStatus = value; }
    std::int32_t voteOutStatus() const { return voteOut; }
    void setVoteOutStatus(std::int32_t value) { voteOut = value; }
    std::int32_t adminStatus() const { return adminValue; }
    void setAdminStatus(std::int32_t value) { adminValue = value; }

    bool admin() const { return adminValue > 0; }
    // A guest has no name.
    bool isAnonymous() const { return nameValue.isEmpty(); }

    // One line for logs: "name=...,id=...,ignored=...,DND=...,voteOut=...,admin=...".
    QString description() const;

protected:
    ParticipantDndStatus& dndStatusField() { return dndStatus; }

private:
    std::atomic<std::uint32_t> id{0};
    QString nameValue;
    bool ignoredValue = false;
    ParticipantDndStatus dndStatus;
    std::int32_t voteOut = VOTEOUT_GREEN;
    std::int32_t adminValue = ADMIN_NONE;
};

using ParticipantPointer = QSharedPointer<Participant>;
