#pragma once

#include <QtCore/QHash>
#include <QtCore/QPair>
#include <QtCore/QString>

// Names of the languages a frequency can carry, by ISO 639-1 code: the language's own name for
// a user whose first preferred language is that code, its English name for everyone else.
class LanguagesManager {
public:
    LanguagesManager();

    // The name to show for the code; a null string for an unknown or empty code.
    QString localizedLanguageNameForISO(const QString& code) const;

    // The user's first preferred language in the phone platform's form: the first entry of
    // $LANGUAGE, else the locale of messages ($LC_ALL, $LC_MESSAGES, $LANG), as its language
    // code plus the script when the locale names one ("de_DE.UTF-8" -> "de", "zh_CN" ->
    // "zh-Hans", "sr_Latn_RS" -> "sr-Latn"); "en" for the C locale. The one answer to that
    // question in the app: language names, the in-app pages' "lang" and the registration.
    static QString firstPreferredLanguage();
    // One locale name in that form.
    static QString languageIdentifier(const QString& localeName);

private:
    // Code -> (English name, native name).
    QHash<QString, QPair<QString, QString>> languagesDictionary;
};
