#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <memory>

class QWidget;

// What a screen hears from the web API runner it started. Only URLRequestSuccessful is
// required; a screen implements an optional method by overriding it and saying so through
// implementedMethods(), since the runner routes failures by what the screen implements.
// Main thread.
class URLRequestViewControllerDelegate {
public:
    enum OptionalMethod {
        FailedWithGandryError = 1 << 0,
        Failed = 1 << 1,
        AttachView = 1 << 2,
        Cancelled = 1 << 3,
    };

    URLRequestViewControllerDelegate() = default;
    URLRequestViewControllerDelegate(const URLRequestViewControllerDelegate&) = delete;
    URLRequestViewControllerDelegate& operator=(const URLRequestViewControllerDelegate&) = delete;
    virtual ~URLRequestViewControllerDelegate() = default;

    // The reply's "result", unchanged (undefined when the reply had none).
    virtual void URLRequestSuccessful(const QJsonValue& result) = 0;

    // A set of OptionalMethod flags.
    virtual int implementedMethods() const { return 0; }

    // The error code (null when there is none) and a readable message (null when none).
    virtual void URLRequestFailedWithGandryErrorErrorMessage(const QString& errorCode, const QString& message) {
        (void)errorCode;
        (void)message;
    }
    // A readable message (null when none).
    virtual void URLRequestFailed(const QString& message) { (void)message; }
    // The progress view, for the screen to place in its own view.
    virtual void URLRequestAttachView(QWidget* progressView) { (void)progressView; }
    virtual void URLRequestCancelled() {}

    // Goes out of date when this delegate is destroyed; the runner holds only this.
    std::weak_ptr<URLRequestViewControllerDelegate*> guard() const { return lifetime; }

private:
    std::shared_ptr<URLRequestViewControllerDelegate*> lifetime =
        std::make_shared<URLRequestViewControllerDelegate*>(this);
};
