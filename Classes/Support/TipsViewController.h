#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <memory>

class PageControl;
class QAbstractButton;
class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QTextBrowser;
namespace Ui {
class TipsView;
}

// Told when the user ended the tips with the next button on the last page.
class TipsViewControllerDelegate {
public:
    virtual ~TipsViewControllerDelegate() = default;
    virtual void tipsViewDismissed() = 0;
};

// The paged tips: one page per tip of the string table "TipsViewController" ("TIP_<n>_TITLE"
// and "TIP_<n>_DESCRIPTION" for n from 1, as long as titles follow without a gap), each with its
// image "Tips<n>.png". The show-at-startup button switches the tips before sign-in on or off.
// Inside a navigation it hides the navigation's bar while it shows, and when it ends it leaves the
// navigation (going back to the screen below) with the bar as it found it. Main thread.
class TipsViewController : public QWidget {
    Q_OBJECT
public:
    struct Tip {
        QString image;
        QString title;
        QString description;
    };

    explicit TipsViewController(QWidget* parent = nullptr);
    ~TipsViewController() override;

    // The stored "ShowTips" flag: whether the tips show before a sign-in.
    static bool shouldDisplayTips();
    // The tips of a string table, in order.
    static QList<Tip> tipsFromTable(const QString& table);

    TipsViewControllerDelegate* delegate() const { return delegateValue; }
    void setDelegate(TipsViewControllerDelegate* value) { delegateValue = value; }

    const QList<Tip>& tips() const { return tipsValue; }
    int currentPage() const;

    void nextPressed();
    void previousPressed();
    void showAtStartupPressed();
    void pageControlChanged();

    QLabel* titleLabel() const;
    QTextBrowser* textView() const;
    QScrollArea* scrollView() const;
    PageControl* pageControl() const;
    QAbstractButton* previousButton() const;
    QAbstractButton* nextButton() const;
    QAbstractButton* showAtStartupButton() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layOutPages();
    void updateFields();
    void updateShowAtStartupImage();
    void scrollToPage(int page);
    void scrolled(int value);

    std::unique_ptr<Ui::TipsView> form;
    Ui::TipsView& ui;
    QList<Tip> tipsValue;
    TipsViewControllerDelegate* delegateValue = nullptr;
    QWidget* pages = nullptr;
    QList<QWidget*> pageImages;
    QPointer<QPropertyAnimation> scrollAnimation;
    bool viewLoaded = false;
    // The navigation's bar was hidden before the tips hid it.
    bool barWasHidden = false;
};
