#pragma once

// Looks at the app's window (and the alerts over it) as they are on a real X screen and checks
// what a user sees:
// - every visible text (labels, buttons, check boxes, fields, text views, list rows, alert texts)
//   has a contrast of at least 4.5:1 between its colour and the pixels rendered behind it;
// - no visible text is cut: the size its font needs for it (wrapped as its widget wraps) fits the
//   widget and the widgets around it, and no two texts, nor a text and a button, overlap;
// - no layer that covers another (a presented screen, an overlay, a sheet) shows the screen
//   below through it: a probe of a colour no screen uses is put right under the layer, and none
//   of it may show;
// - no widget that shows content (level bars, pictures, lists) is of zero size while visible.
// Every look saves its screenshot; a fault names the screen, the widget and the figure.
//
//     TestSupport::ScreenCheck check(QStringLiteral(ZELK_SCREENSHOT_DIR));
//     EXPECT_SCREEN_CLEAN(check, window, "start-page");
//
// Run under Xvfb (xvfb-test-env.sh): the pixels are read back from the X server.

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QImage>

class QWidget;

namespace TestSupport {

class ScreenCheck {
public:
    // Screenshots go to the folder as walk-<screen>.png.
    explicit ScreenCheck(QString folder);

    // Lets the window and the windows over it come to rest, saves the screenshot and answers the
    // faults found, one line each ("screen: widget "text": what").
    QStringList look(QWidget* window, const QString& screen);

    // What the screen shows of the widget's area now (no settling).
    QImage grabOf(const QWidget* widget) const;

    // The last screenshot and where a widget lies on it.
    const QImage& shot() const { return shotValue; }
    QRect onShot(const QWidget* widget) const;

    // The contrast ratio of two colours (1 to 21).
    static double contrast(const QColor& a, const QColor& b);

    // The names of the screens looked at so far, in order.
    const QStringList& screens() const { return looked; }

private:
    struct Text;
    QImage grabArea(const QRect& area) const;
    QImage settle(const QList<QWidget*>& windows);
    void collect(QWidget* window, const QList<QRect>& over, QList<Text>& texts, QStringList& faults);
    void checkLayers(const QList<QWidget*>& windows, QStringList& faults);
    double measuredContrast(const Text& text) const;

    QString folder;
    QString screen;
    QImage shotValue;
    QRect area;
    QStringList looked;
};

} // namespace TestSupport

// Looks at the window and fails the test once per fault found.
#define EXPECT_SCREEN_CLEAN(check, window, name)                                                                      \
    do {                                                                                                              \
        const QStringList screenFaults = (check).look((window), QString::fromUtf8(name));                                \
        for (const QString& screenFault : screenFaults) {                                                             \
            ADD_FAILURE() << screenFault.toStdString();                                                               \
        }                                                                                                             \
    } while (false)
