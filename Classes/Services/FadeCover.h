#pragma once

#include <QtWidgets/QWidget>

// The alpha of a view shown over black: a black cover on top of the view, as opaque as the view
// is transparent. It stands in for an opacity effect where the view holds views with effects of
// their own, which Qt cannot nest (the screens' containers, the talk screen's state views). The
// cover lets every touch through. Main thread.
class FadeCover : public QWidget {
    Q_OBJECT

public:
    // Shows the view at the alpha (0 to 1): its cover, made on first use, at 1 - alpha; at 1 the
    // cover goes.
    static void setAlpha(QWidget* view, double alpha);
    // The view's alpha: 1 without a cover.
    static double alpha(const QWidget* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FadeCover(QWidget* view);
    static FadeCover* coverOf(const QWidget* view);

    double viewAlpha = 1.0;
};
