#pragma once

#include "Classes/Support/TipsViewController.h"
#include "Classes/WebPage/WebViewController.h"

#include <QtWidgets/QWidget>

#include <memory>

namespace Ui {
class SupportView;
}

// The support page of the settings: the tips, the maker's support centre in the system browser
// and the feedback form as an in-app page, each pushed onto the navigation that holds the page.
// Main thread.
class SupportViewController : public DismissableNavigationViewController, public TipsViewControllerDelegate {
    Q_OBJECT
public:
    explicit SupportViewController(QWidget* parent = nullptr);
    ~SupportViewController() override;

    void tipsPressed();
    void supportCenterPressed();
    void feedbackPressed();
    void tipsViewDismissed() override;

    // The feedback page's extra values: the app's version, the machine's architecture, the
    // operating system's name and version.
    static WebViewController::Parameters feedbackParameters();

private:
    std::unique_ptr<Ui::SupportView> form;
    void push(QWidget* screen);
};
