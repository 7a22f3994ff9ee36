#include "Classes/Services/LanguagesManager.h"

#include <QtCore/QLocale>
#include <QtCore/QStringList>

namespace {

struct LanguageNames {
    const char* code;
    const char* english;
    const char* native;
};

// ISO 639-1: the code, the English name and the language's name for itself.
const LanguageNames languageNames[] = {
        {"aa", "Afar", "Afaraf"},
        {"ab", "Abkhaz", "аҧсуа бызшәа"},
        {"ae", "Avestan", "avesta"},
        {"af", "Afrikaans", "Afrikaans"},
        {"ak", "Akan", "Akan"},
        {"am", "Amharic", "አማርኛ"},
        {"an", "Aragonese", "aragonés"},
        {"ar", "Arabic", "العربية"},
        {"as", "Assamese", "অসমীয়া"},
        {"av", "Avaric", "авар мацӀ"},
        {"ay", "Aymara", "aymar aru"},
        {"az", "Azerbaijani", "azərbaycan dili"},
        {"ba", "Bashkir", "башҡорт теле"},
        {"be", "Belarusian", "беларуская мова"},
        {"bg", "Bulgarian", "български език"},
        {"bh", "Bihari", "भोजपुरी"},
        {"bi", "Bislama", "Bislama"},
        {"bm", "Bambara", "bamanankan"},
        {"bn", "Bengali", "বাংলা"},
        {"bo", "Tibetan", "བོད་ཡིག"},
        {"br", "Breton", "brezhoneg"},
        {"bs", "Bosnian", "bosanski jezik"},
        {"ca", "Catalan", "català"},
        {"ce", "Chechen", "нохчийн мотт"},
        {"ch", "Chamorro", "Chamoru"},
        {"co", "Corsican", "corsu"},
        {"cr", "Cree", "ᓀᐦᐃᔭᐍᐏᐣ"},
        {"cs", "Czech", "čeština"},
        {"cv", "Chuvash", "чӑваш чӗлхи"},
        {"cy", "Welsh", "Cymraeg"},
        {"da", "Danish", "dansk"},
        {"de", "German", "Deutsch"},
        {"dv", "Divehi", "ދިވެހި"},
        {"dz", "Dzongkha", "རྫོང་ཁ"},
        {"ee", "Ewe", "Eʋegbe"},
        {"el", "Greek", "Ελληνικά"},
        {"en", "English", "English"},
        {"eo", "Esperanto", "Esperanto"},
        {"es", "Spanish", "Español"},
        {"et", "Estonian", "eesti"},
        {"eu", "Basque", "euskara"},
        {"fa", "Persian", "فارسی"},
        {"ff", "Fula", "Fulfulde"},
        {"fi", "Finnish", "suomi"},
        {"fj", "Fijian", "vosa Vakaviti"},
        {"fo", "Faroese", "føroyskt"},
        {"fr", "French", "Français"},
        {"fy", "Western Frisian", "Frysk"},
        {"ga", "Irish", "Gaeilge"},
        {"gd", "Gaelic", "Gàidhlig"},
        {"gl", "Galician", "galego"},
        {"gn", "Guaraní", "Avañe'ẽ"},
        {"gu", "Gujarati", "ગુજરાતી"},
        {"gv", "Manx", "Gaelg"},
        {"ha", "Hausa", "Hausa"},
        {"he", "Hebrew", "עברית"},
        {"hi", "Hindi", "हिन्दी"},
        {"ho", "Hiri Motu", "Hiri Motu"},
        {"hr", "Croatian", "hrvatski jezik"},
        {"ht", "Haitian", "Kreyòl ayisyen"},
        {"hu", "Hungarian", "magyar"},
        {"hy", "Armenian", "Հայերեն"},
        {"hz", "Herero", "Otjiherero"},
        {"ia", "Interlingua", "Interlingua"},
        {"id", "Indonesian", "Bahasa"},
        {"ie", "Interlingue", "Interlingue"},
        {"ig", "Igbo", "Asụsụ Igbo"},
        {"ii", "Nuosu", "ꆈꌠ꒿ Nuosuhxop"},
        {"ik", "Inupiaq", "Iñupiaq"},
        {"io", "Ido", "Ido"},
        {"is", "Icelandic", "Íslenska"},
        {"it", "Italian", "Italiano"},
        {"iu", "Inuktitut", "ᐃᓄᒃᑎᑐᑦ"},
        {"ja", "Japanese", "日本語"},
        {"jv", "Javanese", "basa Jawa"},
        {"ka", "Georgian", "ქართული"},
        {"kg", "Kongo", "Kikongo"},
        {"ki", "Kikuyu", "Gĩkũyũ"},
        {"kj", "Kwanyama", "Kuanyama"},
        {"kk", "Kazakh", "қазақ тілі"},
        {"kl", "Kalaallisut", "kalaallisut"},
        {"km", "Khmer", "ខ្មែរ"},
        {"kn", "Kannada", "ಕನ್ನಡ"},
        {"ko", "Korean", "한국어"},
        {"kr", "Kanuri", "Kanuri"},
        {"ks", "Kashmiri", "कश्मीरी"},
        {"ku", "Kurdish", "Kurdî"},
        {"kv", "Komi", "коми кыв"},
        {"kw", "Cornish", "Kernewek"},
        {"ky", "Kyrgyz", "Кыргызча"},
        {"la", "Latin", "latine"},
        {"lb", "Luxembourgish", "Lëtzebuergesch"},
        {"lg", "Ganda", "Luganda"},
        {"li", "Limburgish", "Limburgs"},
        {"ln", "Lingala", "Lingála"},
        {"lo", "Lao", "ພາສາລາວ"},
        {"lt", "Lithuanian", "lietuvių kalba"},
        {"lu", "Luba-Katanga", "Tshiluba"},
        {"lv", "Latvian", "latviešu valoda"},
        {"mg", "Malagasy", "fiteny malagasy"},
        {"mh", "Marshallese", "Kajin M̧ajeļ"},
        {"mi", "Māori", "te reo Māori"},
        {"mk", "Macedonian", "македонски јазик"},
        {"ml", "Malayalam", "മലയാളം"},
        {"mn", "Mongolian", "Монгол хэл"},
        {"mr", "Marathi", "मराठी"},
        {"ms", "Malay", "bahasa Melayu"},
        {"mt", "Maltese", "Malti"},
        {"my", "Burmese", "ဗမာစာ"},
        {"na", "Nauru", "Dorerin Naoero"},
        {"nb", "Norwegian Bokmål", "Norsk bokmål"},
        {"nd", "North Ndebele", "isiNdebele"},
        {"ne", "Nepali", "नेपाली"},
        {"ng", "Ndonga", "Owambo"},
        {"nl", "Dutch", "Nederlands"},
        {"nn", "Norwegian Nynorsk", "Norsk nynorsk"},
        {"no", "Norwegian", "Norsk"},
        {"nr", "South Ndebele", "isiNdebele"},
        {"nv", "Navajo", "Diné bizaad"},
        {"ny", "Chichewa", "chiCheŵa"},
        {"oc", "Occitan", "occitan"},
        {"oj", "Ojibwe", "ᐊᓂᔑᓈᐯᒧᐎᓐ"},
        {"om", "Oromo", "Afaan Oromoo"},
        {"or", "Oriya", "ଓଡ଼ିଆ"},
        {"os", "Ossetian", "ирон æвзаг"},
        {"pa", "Panjabi", "ਪੰਜਾਬੀ"},
        {"pi", "Pāli", "पाऴि"},
        {"pl", "Polish", "polski"},
        {"ps", "Pashto", "پښتو"},
        {"pt", "Portuguese", "Português"},
        {"qu", "Quechua", "Runa Simi"},
        {"rm", "Romansh", "rumantsch grischun"},
        {"rn", "Kirundi", "Ikirundi"},
        {"ro", "Romanian", "Română"},
        {"ru", "Russian", "Русский"},
        {"rw", "Kinyarwanda", "Ikinyarwanda"},
        {"sa", "Sanskrit", "संस्कृतम्"},
        {"sc", "Sardinian", "sardu"},
        {"sd", "Sindhi", "सिन्धी"},
        {"se", "Northern Sami", "Davvisámegiella"},
        {"sg", "Sango", "yângâ tî sängö"},
        {"si", "Sinhala", "සිංහල"},
        {"sk", "Slovak", "slovenčina"},
        {"sl", "Slovene", "slovenščina"},
        {"sm", "Samoan", "gagana fa'a Samoa"},
        {"sn", "Shona", "chiShona"},
        {"so", "Somali", "Soomaaliga"},
        {"sq", "Albanian", "Shqip"},
        {"sr", "Serbian", "српски језик"},
        {"ss", "Swati", "SiSwati"},
        {"st", "Southern Sotho", "Sesotho"},
        {"su", "Sundanese", "Basa Sunda"},
        {"sv", "Swedish", "svenska"},
        {"sw", "Swahili", "Kiswahili"},
        {"ta", "Tamil", "தமிழ்"},
        {"te", "Telugu", "తెలుగు"},
        {"tg", "Tajik", "тоҷикӣ"},
        {"th", "Thai", "ไทย"},
        {"ti", "Tigrinya", "ትግርኛ"},
        {"tk", "Turkmen", "Türkmen"},
        {"tl", "Tagalog", "Wikang Tagalog"},
        {"tn", "Tswana", "Setswana"},
        {"to", "Tonga", "faka Tonga"},
        {"tr", "Turkish", "Türkçe"},
        {"ts", "Tsonga", "Xitsonga"},
        {"tt", "Tatar", "татар теле"},
        {"tw", "Twi", "Twi"},
        {"ty", "Tahitian", "Reo Tahiti"},
        {"ug", "Uyghur", "ئۇيغۇرچە"},
        {"uk", "Ukrainian", "Українська"},
        {"ur", "Urdu", "اردو"},
        {"uz", "Uzbek", "Oʻzbek"},
        {"ve", "Venda", "Tshivenḓa"},
        {"vi", "Vietnamese", "Tiếng Việt"},
        {"vo", "Volapük", "Volapük"},
        {"wa", "Walloon", "walon"},
        {"wo", "Wolof", "Wollof"},
        {"xh", "Xhosa", "isiXhosa"},
        {"yi", "Yiddish", "ייִדיש"},
        {"yo", "Yoruba", "Yorùbá"},
        {"za", "Zhuang", "Saɯ cueŋƅ"},
        {"zh", "Chinese", "中文"},
        {"zu", "Zulu", "isiZulu"},
};

QString environment(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

} // namespace

LanguagesManager::LanguagesManager() {
    for (const LanguageNames& names : languageNames) {
        languagesDictionary.insert(QString::fromLatin1(names.code),
                                   {QString::fromUtf8(names.english), QString::fromUtf8(names.native)});
    }
}

QString LanguagesManager::localizedLanguageNameForISO(const QString& code) const {
    const auto found = languagesDictionary.constFind(code);
    if (code.isEmpty() || found == languagesDictionary.constEnd()) {
        return QString();
    }
    return code == firstPreferredLanguage() ? found->second : found->first;
}

QString LanguagesManager::firstPreferredLanguage() {
    const QString languages = environment("LANGUAGE");
    const QString first = languages.section(u':', 0, 0, QString::SectionSkipEmpty);
    if (!first.isEmpty()) {
        return languageIdentifier(first);
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString locale = environment(variable);
        if (!locale.isEmpty()) {
            return languageIdentifier(locale);
        }
    }
    return languageIdentifier(QString());
}

QString LanguagesManager::languageIdentifier(const QString& localeName) {
    // "language[_territory][.encoding][@modifier]", or the "-" separated form.
    QString name = localeName.section(u'@', 0, 0).section(u'.', 0, 0);
    name.replace(u'-', u'_');
    const QStringList parts = name.split(u'_', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.first() == QLatin1String("C") || parts.first() == QLatin1String("POSIX")) {
        return QStringLiteral("en");
    }
    const QString language = parts.first().toLower();
    QString script;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts.at(i).size() == 4) {
            script = parts.at(i).left(1).toUpper() + parts.at(i).mid(1).toLower();
        }
    }
    // The phone platform always names the script of Chinese.
    if (script.isEmpty() && language == QLatin1String("zh")) {
        script = QLocale::scriptToCode(QLocale(name).script());
    }
    return script.isEmpty() ? language : language + u'-' + script;
}
