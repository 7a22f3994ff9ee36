#pragma once

#include <QtWidgets/QLabel>

// A one-line label that ends its text in an ellipsis where the line is too short for it, rather
// than cutting it at the edge; its text stays whole (text() answers all of it). A label set to
// wrap its words wraps as any label does. It may be narrowed below its text's width.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    // The text as the label shows it on its one line.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
