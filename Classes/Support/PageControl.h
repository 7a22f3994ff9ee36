#pragma once

#include <QtWidgets/QWidget>

// A row of dots, one per page, the current one lit. A click left or right of the current dot
// moves one page that way and reports the new page. Main thread.
class PageControl : public QWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget* parent = nullptr);

    int numberOfPages() const { return pages; }
    void setNumberOfPages(int value);
    int currentPage() const { return current; }
    // Does not report the change.
    void setCurrentPage(int value);

Q_SIGNALS:
    // The user moved the page.
    void valueChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QSize sizeHint() const override;

private:
    QRect dotRect(int page) const;

    int pages = 0;
    int current = 0;
};
