#pragma once

#include "Classes/Account/AccountPage.h"
#include "Classes/Services/URLRequestViewControllerDelegate.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>

class QLineEdit;
class URLRequestViewController;

// What the password and e-mail change pages share: the return key of every field submits (that
// field becomes the submitting one, gives up the keyboard when the request starts and takes it
// back when an alert closes), each submit runs on a new web API runner whose progress view lies
// over the parent controller's view, and a failure shows the request error alert. Main thread.
class AccountChangePage : public AccountPage, public URLRequestViewControllerDelegate {
    Q_OBJECT
public:
    int implementedMethods() const override { return Failed | AttachView; }
    void URLRequestFailed(const QString& message) override { showFailure(message); }
    void URLRequestAttachView(QWidget* progressView) override { attachToParentView(progressView); }

protected:
    using AccountPage::AccountPage;

    // The return key of each field makes it the submitting field and submits.
    void submitOnReturn(const QList<QLineEdit*>& fields, const std::function<void()>& submit);
    // The request error alert; the submitting field takes the keyboard back when it closes.
    void showFailure(const QString& message);
    // Shows the key's text as a failure when there is a key; answers whether there was none.
    bool passes(const QString& failureKey);
    // The submitting field gives up the keyboard and the script starts on a new runner.
    void startRequest(const QString& script, const QList<QPair<QString, QString>>& parameters);

    QPointer<QLineEdit> submittingField;

private:
    std::shared_ptr<URLRequestViewController> requestController;
};
