#include "Classes/Services/SafeFormat.h"

QString formatText(const QString& format, const QVariantList& values) {
    QString result;
    result.reserve(format.size());
    qsizetype next = 0;
    auto takeValue = [&]() -> QVariant { return next < values.size() ? values.at(next++) : QVariant(); };

    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%' || i + 1 >= format.size()) {
            result += c;
            continue;
        }
        const QChar directive = format.at(i + 1);
        if (directive == u'%') {
            result += u'%';
            ++i;
            continue;
        }
        if (directive == u'@') {
            const QVariant value = takeValue();
            if (value.isValid()) {
                result += value.toString();
            }
            ++i;
            continue;
        }
        // "%N$@", "%N$d": the Nth value, wherever the directive stands.
        qsizetype j = i + 1;
        int position = 0;
        while (j < format.size() && format.at(j).isDigit() && position < 1000) {
            position = position * 10 + format.at(j).digitValue();
            ++j;
        }
        if (position > 0 && j + 1 < format.size() && format.at(j) == u'$' &&
            (format.at(j + 1) == u'@' || format.at(j + 1) == u'd')) {
            const QVariant value = position <= values.size() ? values.at(position - 1) : QVariant();
            if (value.isValid()) {
                result += format.at(j + 1) == u'@' ? value.toString() : QString::number(value.toLongLong());
            }
            i = j + 1;
            continue;
        }
        // "%d", "%Nd", "%0Nd"
        j = i + 1;
        QChar pad = u' ';
        if (j < format.size() && format.at(j) == u'0') {
            pad = u'0';
            ++j;
        }
        int width = 0;
        while (j < format.size() && format.at(j).isDigit() && width < 100) {
            width = width * 10 + format.at(j).digitValue();
            ++j;
        }
        if (j < format.size() && format.at(j) == u'd') {
            const QVariant value = takeValue();
            if (value.isValid()) {
                const qlonglong number = value.toLongLong();
                QString digits = QString::number(number < 0 ? -static_cast<qulonglong>(number)
                                                            : static_cast<qulonglong>(number));
                const QString sign = number < 0 ? QStringLiteral("-") : QString();
                const qsizetype missing = width - digits.size() - sign.size();
                if (missing > 0) {
                    digits = pad == u'0' ? sign + QString(missing, u'0') + digits
                                         : QString(missing, u' ') + sign + digits;
                } else {
                    digits = sign + digits;
                }
                result += digits;
            }
            i = j;
            continue;
        }
        result += c;
    }
    return result;
}

QString shownText(const QString& text, qsizetype maximum) {
    if (text.size() <= maximum) {
        return text;
    }
    qsizetype cut = maximum;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QStringLiteral("...");
}
