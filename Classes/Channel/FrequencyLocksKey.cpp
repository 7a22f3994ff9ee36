#include "Classes/Channel/FrequencyLocksKey.h"

#include "FrequencyKeyState.pb.h"

#include <QtCore/QTimeZone>

FrequencyLocksKey::FrequencyLocksKey(const FrequencyKeyState& state)
    : usernameValue(QString::fromStdString(state.participant_name())),
      statusValue(static_cast<int>(state.state())),
      dateGivenValue(QDateTime::fromSecsSinceEpoch(qint64(state.date_given()), QTimeZone::utc())),
      dateLastUsedValue(QDateTime::fromSecsSinceEpoch(qint64(state.date_last_used()), QTimeZone::utc())) {}
