// Message-log entries as the server sends them (any id, time, type, body JSON naming a string
// table key and its arguments, action and action arguments), made into the log's entries, and
// the safe formatter itself under any format and any values. An argument must never be read as
// a format: whatever it holds shows as it is.

#include "Classes/Channel/MyMessagesViewController.h"
#include "Classes/Services/NSString_VariableFormatArguments.h"
#include "Classes/Services/SafeFormat.h"

#include "GetParticipantMessageLog.pb.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

namespace {

// The keys of the table the entries' bodies name, and a few others.
QStringList& bodyKeys() {
    static QStringList keys;
    return keys;
}

const double edgeNumbers[] = {0, -1, 3.5, 1e300, -1e19, 1e19, 9.3e18, -9.3e18, 4294967296.0, 3000000000.0};

QJsonValue argument(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return QString::fromStdString(input.ConsumeRandomLengthString(48));
    case 1:
        return input.PickValueInArray(edgeNumbers);
    case 2:
        return input.ConsumeFloatingPoint<double>();
    default:
        return input.ConsumeBool();
    }
}

std::string bodyJson(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) {
        return input.ConsumeRandomLengthString(256);
    }
    QJsonObject body;
    body.insert(QStringLiteral("BODY"), input.ConsumeBool() && !bodyKeys().isEmpty()
                                            ? bodyKeys().at(input.ConsumeIntegralInRange<qsizetype>(0, bodyKeys().size() - 1))
                                            : QString::fromStdString(input.ConsumeRandomLengthString(32)));
    QJsonArray arguments;
    for (int count = input.ConsumeIntegralInRange<int>(0, 5); count > 0; --count) {
        arguments.append(argument(input));
    }
    body.insert(QStringLiteral("ARGS"), arguments);
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

std::string actionArgumentsJson(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) {
        return input.ConsumeRandomLengthString(128);
    }
    QJsonArray numbers;
    for (int count = input.ConsumeIntegralInRange<int>(0, 3); count > 0; --count) {
        numbers.append(input.ConsumeBool() ? input.PickValueInArray(edgeNumbers) : input.ConsumeFloatingPoint<double>());
    }
    return QJsonDocument(numbers).toJson(QJsonDocument::Compact).toStdString();
}

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A value given to the formatter shows as it is: with one placeholder for it, the text is the
// value's whole.
void formatter(FuzzedDataProvider& input) {
    const QString format = QString::fromStdString(input.ConsumeRandomLengthString(96));
    QVariantList values;
    QStringList texts;
    for (int count = input.ConsumeIntegralInRange<int>(0, 4); count > 0; --count) {
        if (input.ConsumeBool()) {
            values.append(static_cast<qlonglong>(input.ConsumeIntegral<std::int64_t>()));
        } else {
            const QString text = QString::fromStdString(input.ConsumeRandomLengthString(32));
            values.append(text);
            texts.append(text);
        }
    }
    formatText(format, values);
    NSString::stringWithFormatArray(format, texts);
    if (!texts.isEmpty()) {
        require(formatText(QStringLiteral("%@"), {texts.first()}) == texts.first());
        require(NSString::stringWithFormatArray(QStringLiteral("<%1$@>"), texts) == '<' + texts.first() + '>');
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    QFile table(QStringLiteral(":/Strings/Localizable.json"));
    if (table.open(QIODevice::ReadOnly)) {
        bodyKeys() = QJsonDocument::fromJson(table.readAll()).object().keys();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        formatter(input);
        return 0;
    }
    ParticipantMessageLogEntry message;
    message.set_message_id(input.ConsumeIntegral<std::uint32_t>());
    message.set_timestamp(input.ConsumeIntegral<std::uint32_t>());
    const int types[] = {1, 2, 3, 4, 5, 8, 9, 16};
    message.set_type(static_cast<ParticipantMessageLogType>(input.PickValueInArray(types)));
    message.set_body_json(bodyJson(input));
    if (input.ConsumeBool()) {
        message.set_action(input.ConsumeBool() ? MESSAGE_LOG_ACTION_PLAYBACK_RECORDING : MESSAGE_LOG_ACTION_NONE);
    }
    if (input.ConsumeBool()) {
        message.set_action_arguments_json(actionArgumentsJson(input));
    }
    message.set_message_read(input.ConsumeBool());
    const MyMessagesViewController::Entry entry = MyMessagesViewController::entryFromMessage(message);
    require(entry.i == message.message_id());
    return 0;
}
