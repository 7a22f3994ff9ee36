#pragma once

#include "Classes/Services/ViewTimer.h"
#include "Classes/Support/TipsViewController.h"

#include <QtWidgets/QWidget>

#include <memory>

class QPushButton;
class QTextBrowser;
namespace Ui {
class GuestSignIn;
}

// The guest terms page, pushed from the start page: accepting signs in as a guest (empty user
// name and password, frequency 100), after the tips when they are due; declining goes back.
// Every 5 seconds the terms' scroll bar shows for a moment, so the reader sees there is more.
// Main thread.
class GuestSignInViewController : public QWidget, public TipsViewControllerDelegate {
    Q_OBJECT
public:
    explicit GuestSignInViewController(QWidget* parent = nullptr);
    ~GuestSignInViewController() override;

    void termsButtonTouched();
    void acceptButtonTouched();
    void declineButtonTouched();
    void tipsViewDismissed() override;

    // Shows the terms' scroll bar for a moment.
    void flashScrollIndicators();

    QTextBrowser* termsText() const;
    QPushButton* acceptButton() const;
    QPushButton* declineButton() const;
    QPushButton* termsButton() const;
    bool isFlashTimerActive() const { return flashTimer.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void viewDidLoad();

    std::unique_ptr<Ui::GuestSignIn> form;
    ViewTimer flashTimer;
    ViewTimer flashEnd;
    bool loaded = false;
};
