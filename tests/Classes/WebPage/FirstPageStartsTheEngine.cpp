// The program's start leaves the web engine's drawing context for the first page: on a display
// (a private Xvfb screen, whose GL is a software renderer that loads a compiler of tens of MB)
// the app's window shows without it, and the first page makes it and draws.
#include "Classes/Services/Settings.h"
#include "Classes/WebPage/WebEngineStart.h"
#include "Classes/WebPage/WebViewController.h"
#include "tests/support/CFakeWebApi.h"
#include "tests/support/QtTestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QOpenGLContext>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// As the program's main does, before the QApplication.
void startAsTheProgramDoes() {
    WebEngineStart::beforeApplication();
}
Q_CONSTRUCTOR_FUNCTION(startAsTheProgramDoes)

bool softwareRendererLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libLLVM");
}

// Pixels of the image that are clearly not the page's white background.
int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qGray(image.pixel(x, y)) < 160 ? 1 : 0;
        }
    }
    return count;
}

const char* const page = R"(<html><body style="background:#fff;margin:0">
<div style="background:#000;width:200px;height:100px"></div></body></html>)";

TEST(FirstPageStartsTheEngine, TheWindowShowsWithoutTheDrawingContextAndTheFirstPageMakesIt) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through xvfb-test-env.sh";
    TestSupport::CFakeWebApi fake;
    Settings::sharedSettings().setWebAPIBase(QString::fromStdString(fake.baseUrl()));
    Settings::sharedSettings().setWebAPICAFile(QString::fromStdString(fake.caFile()));
    fake.answer("/zelk_app/inapp_start.php", {200, page, "text/html"});

    QWidget window;
    window.resize(320, 480);
    auto* label = new QLabel(QStringLiteral("Zelk"), &window);
    label->move(20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    ASSERT_NE(shared, nullptr) << "the pages share the global context";
    EXPECT_FALSE(shared->isValid()) << "no drawing context before the first page";
    EXPECT_FALSE(softwareRendererLoaded());

    auto pageView = std::make_unique<WebViewController>(QStringLiteral("ModalWebView"));
    pageView->setSource(QStringLiteral("settings"));
    pageView->setDestination(QStringLiteral("help"));
    pageView->resize(320, 480);
    pageView->show();
    EXPECT_TRUE(shared->isValid());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pageView.get()));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return pageView->webView()->url().path() == QStringLiteral("/zelk_app/inapp_start.php") &&
               pageView->loadedInitial();
    }));
    // The page's black block shows once the engine has drawn it.
    QImage shot;
    const bool drawn = TestSupport::waitUntil([&] {
        QWidget* view = pageView->webView();
        const QPoint origin = view->mapTo(pageView.get(), QPoint(0, 0));
        shot = pageView->screen()
                   ->grabWindow(pageView->winId(), origin.x(), origin.y(), view->width(), view->height())
                   .toImage();
        return inkedPixels(shot) > 150 * 80;
    });
    const QString folder = QStringLiteral(ZELK_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    shot.save(folder + QStringLiteral("/first-page.png"));
    EXPECT_TRUE(drawn) << "the page draws with the context made late";
}

} // namespace
