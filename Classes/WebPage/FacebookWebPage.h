#pragma once

#include "Classes/Account/FacebookClient.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

class QWebEngineView;

// The Facebook client's login and dialog pages in the app: a modal window over the app with a
// bar (title "Facebook", a button that closes it) and the page. Every navigation of the page
// is first put to the client's handler; the page never opens a link outside. Main thread.
class FacebookWebPage : public QWidget {
    Q_OBJECT
public:
    FacebookWebPage(const QUrl& url, FacebookPageHandler& handler);
    ~FacebookWebPage() override;

    // Makes the Facebook client show its pages in this window (done once by the program).
    static void install();

    // The page on screen, if any (for tests).
    static FacebookWebPage* current();

    QWebEngineView* webView() const { return view; }
    void closePressed();
    // Off the screen at once, deleted once the caller has returned; tells the handler nothing.
    void dismiss();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    FacebookPageHandler* handler;
    QWebEngineView* view = nullptr;
    bool started = false;
};
