// The app's rule for labels (installed by the program and by every test program's main): a
// label left to guess its text format shows its text as typed, however it is first measured or
// shown; one that asks for markup keeps it.

#include "Classes/Services/PlainTextLabels.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString markup = QStringLiteral("<h1>BIG</h1><b>bold</b>");

TEST(PlainTextLabelsTest, ALabelLeftToGuessShowsItsTextAsTyped) {
    struct Case {
        const char* road;
        std::function<void(QWidget& form, QLabel& label)> reach;
    };
    const Case cases[] = {
        {"its form is shown", [](QWidget& form, QLabel&) { form.show(); }},
        {"its size is asked for", [](QWidget&, QLabel& label) { (void)label.sizeHint(); }},
        {"its form is laid out", [](QWidget& form, QLabel&) { form.adjustSize(); }},
        {"it is drawn", [](QWidget&, QLabel& label) { (void)label.grab(); }},
    };
    QLabel plain(markup);
    plain.setTextFormat(Qt::PlainText);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        // As a form builds it: a label of the default format, given its text before anything else.
        QWidget form;
        auto* label = new QLabel(&form);
        new QVBoxLayout(&form);
        form.layout()->addWidget(label);
        ASSERT_EQ(label->textFormat(), Qt::AutoText);
        label->setText(markup);
        c.reach(form, *label);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), markup);
        EXPECT_EQ(label->sizeHint(), plain.sizeHint()) << "measured as the text it is";
    }
}

TEST(PlainTextLabelsTest, ALabelThatAsksForMarkupKeepsIt) {
    QWidget form;
    auto* label = new QLabel(&form);
    label->setTextFormat(Qt::RichText);
    label->setText(markup);
    form.show();
    EXPECT_EQ(label->textFormat(), Qt::RichText);
}

TEST(PlainTextLabelsTest, InstallingAgainAddsNoSecondRule) {
    const auto rules = [] {
        return qApp->findChildren<QObject*>(QStringLiteral("plainTextLabels"), Qt::FindDirectChildrenOnly).size();
    };
    ASSERT_EQ(rules(), 1) << "the test program's main installed it";
    PlainTextLabels::install(qApp);
    EXPECT_EQ(rules(), 1);
}

} // namespace
