/*
 * Tests LanguagesManager against the process environment, where each case rewrites LANGUAGE,
 * LC_ALL, LC_MESSAGES and LANG before asking for the first preferred language or for the display
 * name of a two-letter code. The environment is global to the process, so every case first clears
 * all four variables through useLanguage. The expected display names show that a code is named in
 * its own language only when it matches the first preferred language exactly, and in English
 * otherwise.
 */
#include "Classes/Services/LanguagesManager.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets the language variables of the environment for one case, and unsets the others.
void useLanguage(const char* language, const char* locale) {
    // All four variables are cleared first, so a value set by an earlier case, even one set
    // directly with setenv, cannot change this case.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        ::unsetenv(name);
    }
    if (language) {
        ::setenv("LANGUAGE", language, 1);
    }
    if (locale) {
        ::setenv("LANG", locale, 1);
    }
}

// LANGUAGE is a colon list whose first non-empty entry wins over LANG, and an empty LANGUAGE falls
// back to LANG. Encoding, @modifier and region are dropped, except that Chinese regions map to
// scripts (CN to zh-Hans, TW to zh-Hant) and an explicit script is kept (sr_Latn_RS to sr-Latn).
// C, POSIX or no setting at all give "en".
TEST(LanguagesManagerTest, TheFirstPreferredLanguageTakesThePhonePlatformsForm) {
    const struct {
        const char* language;
        const char* locale;
        const char* expected;
    } cases[] = {
        {nullptr, "de_DE.UTF-8", "de"},
        {"fr:de", "de_DE.UTF-8", "fr"},
        {":es", nullptr, "es"},
        {"", "pt_BR.UTF-8@euro", "pt"},
        {nullptr, "zh_CN.UTF-8", "zh-Hans"},
        {nullptr, "zh_TW.UTF-8", "zh-Hant"},
        {"zh_Hant_HK", nullptr, "zh-Hant"},
        {nullptr, "sr_Latn_RS", "sr-Latn"},
        {nullptr, "C.UTF-8", "en"},
        {nullptr, "POSIX", "en"},
        {nullptr, nullptr, "en"},
    };
    for (const auto& c : cases) {
        useLanguage(c.language, c.locale);
        EXPECT_EQ(LanguagesManager::firstPreferredLanguage(), c.expected)
            << (c.language ? c.language : "-") << " / " << (c.locale ? c.locale : "-");
    }
    // Checks precedence: LC_MESSAGES beats LANG, and LC_ALL then beats both.
    useLanguage(nullptr, nullptr);
    ::setenv("LC_MESSAGES", "it_IT.UTF-8", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(LanguagesManager::firstPreferredLanguage(), "it");
    ::setenv("LC_ALL", "nl_NL.UTF-8", 1);
    EXPECT_EQ(LanguagesManager::firstPreferredLanguage(), "nl");
}

// Note that zh_CN reading "zh" gets "Chinese", because its first preferred language is "zh-Hans",
// which does not match "zh".
TEST(LanguagesManagerTest, ACodeShowsItsOwnNameOnlyToThoseWhoseFirstLanguageItIs) {
    const struct {
        const char* locale;
        const char* code;
        QString expected;
    } cases[] = {
        {"de_DE.UTF-8", "de", QString::fromUtf8("Deutsch")},
        {"en_US.UTF-8", "de", QString::fromUtf8("German")},
        {"zh_CN.UTF-8", "de", QString::fromUtf8("German")},
        {"zh_CN.UTF-8", "zh", QString::fromUtf8("Chinese")},
        {"fr_FR.UTF-8", "fr", QString::fromUtf8("Fran\u00e7ais")},
        {"ja_JP.UTF-8", "ja", QString::fromUtf8("\u65e5\u672c\u8a9e")},
        {"en_US.UTF-8", "id", QString::fromUtf8("Indonesian")},
        {"id_ID.UTF-8", "id", QString::fromUtf8("Bahasa")},
        {"gd_GB.UTF-8", "gd", QString::fromUtf8("G\u00e0idhlig")},
        {"ab_GE.UTF-8", "ab", QString::fromUtf8("\u0430\u04a7\u0441\u0443\u0430 \u0431\u044b\u0437\u0448\u04d9\u0430")},
        {"en_US.UTF-8", "en", QString::fromUtf8("English")},
        {"en_US.UTF-8", "zu", QString::fromUtf8("Zulu")},
    };
    // One manager serves every case although the environment changes between them, so the locale
    // must be read at each call and not at construction.
    const LanguagesManager manager;
    for (const auto& c : cases) {
        useLanguage(nullptr, c.locale);
        EXPECT_EQ(manager.localizedLanguageNameForISO(c.code), c.expected) << c.locale << " " << c.code;
    }
}

// Codes must match the table exactly, so uppercase, three-letter and region forms give a null
// QString, not an empty one.
TEST(LanguagesManagerTest, AnUnknownOrEmptyCodeGivesNothing) {
    useLanguage(nullptr, "de_DE.UTF-8");
    const LanguagesManager manager;
    for (const char* code : {"xx", "", "DE", "deu", "de_DE"}) {
        EXPECT_TRUE(manager.localizedLanguageNameForISO(code).isNull()) << code;
    }
    EXPECT_TRUE(manager.localizedLanguageNameForISO(QString()).isNull());
}

// Each code must give a non-empty English name and a non-empty name when LANGUAGE is set to the
// code itself.
TEST(LanguagesManagerTest, EveryOneOfTheCodesHasBothNames) {
    useLanguage(nullptr, "en_US.UTF-8");
    const LanguagesManager manager;
    const QString codes = QStringLiteral(
        "aa ab ae af ak am an ar as av ay az ba be bg bh bi bm bn bo br bs ca ce ch co cr cs cv cy da de dv dz "
        "ee el en eo es et eu fa ff fi fj fo fr fy ga gd gl gn gu gv ha he hi ho hr ht hu hy hz ia id ie ig ii "
        "ik io is it iu ja jv ka kg ki kj kk kl km kn ko kr ks ku kv kw ky la lb lg li ln lo lt lu lv mg mh mi "
        "mk ml mn mr ms mt my na nb nd ne ng nl nn no nr nv ny oc oj om or os pa pi pl ps pt qu rm rn ro ru rw "
        "sa sc sd se sg si sk sl sm sn so sq sr ss st su sv sw ta te tg th ti tk tl tn to tr ts tt tw ty ug uk "
        "ur uz ve vi vo wa wo xh yi yo za zh zu");
    const QStringList list = codes.split(u' ');
    // The count guards the list against a code being lost or two codes running together when the
    // string is edited.
    ASSERT_EQ(list.size(), 183);
    for (const QString& code : list) {
        // The environment is reset on each pass because the setenv below leaves LANGUAGE set to
        // the previous code.
        useLanguage(nullptr, "en_US.UTF-8");
        const QString english = manager.localizedLanguageNameForISO(code);
        ::setenv("LANGUAGE", code.toUtf8().constData(), 1);
        const QString native = manager.localizedLanguageNameForISO(code);
        EXPECT_FALSE(english.isEmpty()) << code.toStdString();
        EXPECT_FALSE(native.isEmpty()) << code.toStdString();
    }
}

} // namespace
