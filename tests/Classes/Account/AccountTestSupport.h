#pragma once

// The account pages on a navigation in a window, against the loopback web API: the fake answers
// each script as a case sets it and keeps what it received; the desktop's services are faked
// (opened addresses recorded).

#include "Classes/Services/AlertView.h"
#include "Classes/Services/NavigationController.h"
#include "Classes/Services/Settings.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Services/WebAPI.h"
#include "tests/Classes/support/FakeDeviceServices.h"
#include "tests/support/CFakeWebApi.h"
#include "tests/support/QtTestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <string>

namespace AccountTest {

using TestSupport::waitUntil;

inline const std::string scriptPrefix = "/zelk_app/";

// The parameters of a request line "GET /zelk_app/Script.php?a=b&c=d HTTP/1.1", decoded.
inline QMap<QString, QString> parametersOf(const std::string& requestLine) {
    const QString line = QString::fromStdString(requestLine);
    const QString target = line.section(QLatin1Char(' '), 1, 1);
    QMap<QString, QString> parameters;
    const QUrlQuery query(target.section(QLatin1Char('?'), 1));
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        parameters.insert(key, value);
    }
    return parameters;
}

// The text of an alert: its message.
inline QString alertText(const AlertView* alert) {
    return alert ? alert->informativeText() : QString();
}

// The alert the page shows now, or null.
inline AlertView* visibleAlert(QWidget* page) {
    for (AlertView* alert : page->findChildren<AlertView*>()) {
        if (alert->isVisible()) {
            return alert;
        }
    }
    return nullptr;
}

// The alert the page shows, once it shows one.
inline AlertView* waitForAlert(QWidget* page) {
    AlertView* shown = nullptr;
    waitUntil([&] { return (shown = visibleAlert(page)) != nullptr; });
    return shown;
}

class AccountPagesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Settings& settings = Settings::sharedSettings();
        settings.setWebAPIBase(QString::fromStdString(fake.baseUrl()));
        settings.setWebAPICAFile(QString::fromStdString(fake.caFile()));
        settings.autoPilot().clear();
        window = new QWidget;
        window->resize(320, 480);
        window->show();
        freshNavigation();
    }

    void TearDown() override {
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WebAPI::networkAccessManager().clearConnectionCache();
    }

    // A new navigation whose root stands for the start page.
    void freshNavigation() {
        delete navigation.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        root = new QWidget;
        root->setWindowTitle(QStringLiteral("Start"));
        navigation = new NavigationController(root, window);
        navigation->resize(window->size());
        navigation->show();
    }

    template <class Page> Page* push(Page* page) {
        navigation->pushViewController(page, false);
        return page;
    }

    void answerSuccess(const std::string& script, const QJsonObject& result = QJsonObject()) {
        QJsonObject reply{{QStringLiteral("status"), QStringLiteral("success")}};
        if (!result.isEmpty()) {
            reply.insert(QStringLiteral("result"), result);
        }
        fake.answer(scriptPrefix + script,
                    {200, QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString()});
    }
    void answerFailure(const std::string& script, const QString& code) {
        const QJsonObject reply{{QStringLiteral("status"), QStringLiteral("failure")},
                                {QStringLiteral("error"), code}};
        fake.answer(scriptPrefix + script,
                    {200, QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString()});
    }

    // The requests of one script received so far, their parameters decoded.
    QList<QMap<QString, QString>> requestsTo(const std::string& script) const {
        QList<QMap<QString, QString>> found;
        for (const std::string& line : fake.requestLines()) {
            if (line.find(" " + scriptPrefix + script + "?") != std::string::npos) {
                found.append(parametersOf(line));
            }
        }
        return found;
    }

    static AlertView* waitForAlert(QWidget* page) { return AccountTest::waitForAlert(page); }
    static AlertView* visibleAlert(QWidget* page) { return AccountTest::visibleAlert(page); }

    static QLineEdit* field(QWidget* page, const char* name) { return page->findChild<QLineEdit*>(name); }
    // Whether the field is the one its window gives the keyboard to.
    static bool hasKeyboard(QWidget* page, const char* name) {
        return page->window()->focusWidget() == field(page, name);
    }
    static void fill(QWidget* page, const char* name, const QString& text) {
        field(page, name)->setText(text);
    }

    bool waitForTop(const std::function<bool(QWidget*)>& isWanted) {
        return waitUntil([&] { return isWanted(navigation->topViewController()); });
    }
    template <class Page> Page* waitForTopOf() {
        Page* found = nullptr;
        waitUntil([&] {
            found = qobject_cast<Page*>(navigation->topViewController());
            return found != nullptr;
        });
        return found;
    }

    TestSupport::CFakeWebApi fake;
    FakeDeviceServices devices;
    QPointer<QWidget> window;
    QPointer<NavigationController> navigation;
    QPointer<QWidget> root;
};

} // namespace AccountTest
