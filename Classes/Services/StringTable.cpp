#include "Classes/Services/StringTable.h"

#include "Classes/Services/AppLog.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

namespace StringTable {

namespace {

QHash<QString, QString> load(const QString& table) {
    QHash<QString, QString> texts;
    QFile file(QStringLiteral(":/Strings/%1.json").arg(table));
    if (!file.open(QIODevice::ReadOnly)) {
        appLog(QStringLiteral("No string table ") + table);
        return texts;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        appLog(QStringLiteral("String table ") + table + QStringLiteral(" is not a JSON object: ") +
               error.errorString());
        return texts;
    }
    const QJsonObject object = document.object();
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        if (entry.value().isString()) {
            texts.insert(entry.key(), entry.value().toString());
        }
    }
    return texts;
}

} // namespace

QString textOrNull(const QString& table, const QString& key) {
    static QMutex mutex;
    static QHash<QString, QHash<QString, QString>> tables;
    QMutexLocker locker(&mutex);
    auto found = tables.find(table);
    if (found == tables.end()) {
        found = tables.insert(table, load(table));
    }
    return found->value(key);
}

QString text(const QString& table, const QString& key) {
    const QString found = textOrNull(table, key);
    return found.isNull() ? key : found;
}

} // namespace StringTable
