#pragma once

#include "Classes/Services/URLRequestViewControllerDelegate.h"

#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtNetwork/QNetworkReply>

#include <memory>

class QWidget;
namespace Ui {
class URLRequest;
}

// Runs one call of the maker's web API for a screen: an HTTPS GET of base/script?key=value&...,
// a progress view over the screen while it runs (unless stealth), and the JSON reply's outcome
// reported to the screen's delegate. Made through create(); once started, the runner keeps
// itself alive until its request has ended, so the screen need not hold it. It serves one call
// at a time: a start while a call runs is refused. Main thread.
class URLRequestViewController : public QObject, public std::enable_shared_from_this<URLRequestViewController> {
    Q_OBJECT
public:
    // The parameters in the order their pairs are written.
    using Parameters = QList<QPair<QString, QString>>;

    static std::shared_ptr<URLRequestViewController> create();
    ~URLRequestViewController() override;

    // Starts the call; the delegate is not owned, and is no longer told anything once it is
    // destroyed. While a call runs, nothing is started (and nobody is told): answers false.
    bool startRequestParametersDelegate(const QString& scriptPath, const Parameters& parameters,
                                        URLRequestViewControllerDelegate* delegate);

    // Show and hide the progress view (nothing in stealth mode).
    void display();
    void undisplay();
    // The action of the progress view's cancel control.
    void cancelPressed();

    // The text of the error code in the "URLRequestViewController" table, null when it has none.
    static QString formatErrorString(const QString& errorCode);

    // The URL of a call: base + "/" + script + "?" + the pairs joined by "&".
    static QByteArray requestURL(const QString& base, const QString& scriptPath, const Parameters& parameters);

    QString requestTitle() const { return title; }
    void setRequestTitle(const QString& value);
    bool autoUndisplay() const { return autoUndisplayValue; }
    void setAutoUndisplay(bool value) { autoUndisplayValue = value; }
    bool stealth() const { return stealthValue; }
    void setStealth(bool value) { stealthValue = value; }

    // The progress view (made on first use; owned by the runner).
    QWidget* view();
    // Whether a request is in flight.
    bool isLoading() const { return theConnection != nullptr; }

    // Where progress views go when the screen does not place them: the app's root widget, or
    // else the active window.
    static void setRootWidget(QWidget* root);

Q_SIGNALS:
    // A call started (true) or ended (false: answered, failed or cancelled). It ends before the
    // delegate hears of it, so that the delegate may start the next call.
    void loadingChanged(bool loading);

protected:
    // Keeps the progress view over the whole of the view it lies in.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    URLRequestViewController();

    void loadFinished();
    void loadFailed(const QString& description);
    void reportFailure(const QString& errorCode, const QString& message);
    void dropConnection();
    void coverParent();
    // Lets go of the runner's hold on itself once the current event has been handled.
    void releaseSelf();
    URLRequestViewControllerDelegate* liveDelegate() const;

    std::weak_ptr<URLRequestViewControllerDelegate*> delegate;
    QString title;
    bool autoUndisplayValue = true;
    bool stealthValue = false;
    QPointer<QNetworkReply> theConnection;
    QString scriptPath;

    std::unique_ptr<Ui::URLRequest> ui;
    QPointer<QWidget> progressView;
    std::shared_ptr<URLRequestViewController> selfHold;
};
