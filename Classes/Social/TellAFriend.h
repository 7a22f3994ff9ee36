#pragma once

#include "Classes/Account/FacebookWrapperDelegate.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "Classes/Services/ActionSheet.h"
#include "Classes/Services/AlertView.h"
#include <QtWidgets/QInputDialog>

// Invites other people to the app, as one menu of every channel (the talk screen's) or channel
// by channel: a mail (a mailto: link for the desktop's mail program), a text message (the
// number asked in a small dialog, the text on the clipboard, then an "sms:" link), a Facebook
// wall post, status message or app requests (dialogs of the Facebook wrapper), a Twitter post
// (the Twitter screens). The callers prepare the texts. One instance for the app's life; it
// stays the delegate of what it shows after the caller's call has returned. Texts from the
// string table "TellAFriend". Main thread.
class TellAFriend : public QObject, public FacebookWrapperDelegate {
    Q_OBJECT
public:
    // The one instance, made on first use.
    static TellAFriend* get();
    TellAFriend(const TellAFriend&) = delete;
    TellAFriend& operator=(const TellAFriend&) = delete;

    static void showEmailWithBodyInViewController(const QString& body, QWidget* controller);
    static void showSmsWithBodyInViewController(const QString& body, QWidget* controller);
    static void showTwitterWithBodyInViewController(const QString& body, QWidget* controller);
    static void showFacebookWallWithMessageInViewController(const QString& message, QWidget* controller);
    static void showFacebookStatusWithMessageInViewController(const QString& message, QWidget* controller);
    static void showFacebookAppRequestsWithMessageInViewController(const QString& message, QWidget* controller);
    // The menu of every channel, over the app's root screen.
    static void showWithEmailBodySmsBodyTwitterBodyFacebookStatusFacebookAppRequestMessage(
        const QString& emailBody, const QString& smsBody, const QString& twitterBody,
        const QString& facebookStatus, const QString& facebookAppRequestMessage);
    // Whether the desktop has a program for "sms:" links (a handler of x-scheme-handler/sms).
    static bool hasSms();

    void doShowMail();
    void showMail();
    void showSMS();
    void showSMSContactPicker();
    void showSMSAlert();
    void showFacebookWall();
    void showFacebookStatus();
    void showFacebookAppRequests();
    void showTwitter();

    QString emailBody() const { return emailBodyValue; }
    void setEmailBody(const QString& value) { emailBodyValue = value; }
    QString smsBody() const { return smsBodyValue; }
    void setSmsBody(const QString& value) { smsBodyValue = value; }
    QString facebookMessage() const { return facebookMessageValue; }
    void setFacebookMessage(const QString& value) { facebookMessageValue = value; }
    QString facebookStatusMessage() const { return facebookStatusMessageValue; }
    void setFacebookStatusMessage(const QString& value) { facebookStatusMessageValue = value; }
    QString facebookAppRequestsMessage() const { return facebookAppRequestsMessageValue; }
    void setFacebookAppRequestsMessage(const QString& value) { facebookAppRequestsMessageValue = value; }
    QString twitterBody() const { return twitterBodyValue; }
    void setTwitterBody(const QString& value) { twitterBodyValue = value; }
    QWidget* inViewController() const { return inViewControllerValue; }
    void setInViewController(QWidget* value) { inViewControllerValue = value; }

    // What is shown now, for the tests.
    ActionSheet* menuSheet() const { return menu; }
    ActionSheet* facebookActionSheet() const { return facebookSheet; }
    AlertView* smsAlert() const { return smsAlertView; }
    AlertView* emailAlert() const { return emailAlertView; }
    QInputDialog* numberDialog() const { return numberPicker; }
    QString smsNumber() const { return smsNumberValue; }

private:
    TellAFriend();
    ~TellAFriend() override;
    void menuAnswered(int index);
    void facebookSheetAnswered(int index);
    void smsAlertAnswered();
    QWidget* presenter() const;

    QString emailBodyValue;
    QString smsBodyValue;
    QString facebookMessageValue;
    QString facebookStatusMessageValue;
    QString facebookAppRequestsMessageValue;
    QString twitterBodyValue;
    QPointer<QWidget> inViewControllerValue;
    QPointer<ActionSheet> menu;
    QPointer<ActionSheet> facebookSheet;
    QString smsNumberValue;
    QPointer<AlertView> smsAlertView;
    QPointer<AlertView> emailAlertView;
    QPointer<QInputDialog> numberPicker;
};
