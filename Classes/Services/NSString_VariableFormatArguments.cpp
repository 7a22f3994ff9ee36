#include "Classes/Services/NSString_VariableFormatArguments.h"

#include "Classes/Services/SafeFormat.h"

QString NSString::stringWithFormatArray(const QString& format, const QStringList& arguments) {
    QVariantList values;
    values.reserve(arguments.size());
    for (const QString& argument : arguments) {
        values.append(argument);
    }
    return formatText(format, values);
}
