#include "Classes/Services/Participant.h"

#include "Classes/Services/SafeFormat.h"

#include "ParticipantAdminStatus.pb.h"

Participant::Participant() = default;

Participant::Participant(std::uint32_t participantId, const BroadcastParticipantAttributes& attributes)
    : id(participantId),
      nameValue(QString::fromStdString(attributes.name())),
      dndStatus(attributes.has_dnd_status() ? attributes.dnd_status() : ParticipantDndStatus()),
      voteOut(attributes.voteout_status()),
      adminValue(attributes.admin_status()) {}

Participant::~Participant() = default;

QString Participant::description() const {
    // The admin status by the name of its value; a value the schema does not know by number.
    QString admin = QString::fromStdString(ParticipantAdminStatus_IsValid(adminValue)
                                               ? ParticipantAdminStatus_Name(static_cast<ParticipantAdminStatus>(adminValue))
                                               : std::string());
    if (admin.isEmpty()) {
        admin = QString::number(adminValue);
    }
    return formatText(QStringLiteral("name=%@,id=%d,ignored=%d,DND=%@,voteOut=%d,admin=%@"),
                      {nameValue, static_cast<qulonglong>(participantId()), ignoredValue ? 1 : 0,
                       QString::fromStdString(dndStatus.ShortDebugString()), voteOut, admin});
}
