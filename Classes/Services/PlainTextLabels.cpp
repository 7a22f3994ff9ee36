#include "Classes/Services/PlainTextLabels.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QLabel>

namespace {

// Every widget is polished once before it is first shown, laid out or measured through its size
// hint; that is where a label still guessing its text format is made a plain-text one.
class PlainTextRule : public QObject {
public:
    explicit PlainTextRule(QObject* parent) : QObject(parent) { setObjectName(name()); }
    static QString name() { return QStringLiteral("plainTextLabels"); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            if (auto* label = qobject_cast<QLabel*>(watched); label && label->textFormat() == Qt::AutoText) {
                label->setTextFormat(Qt::PlainText);
            }
        }
        return false;
    }
};

} // namespace

namespace PlainTextLabels {

void install(QCoreApplication* application) {
    if (application == nullptr ||
        application->findChild<QObject*>(PlainTextRule::name(), Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    application->installEventFilter(new PlainTextRule(application));
}

QLabel* plain(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace PlainTextLabels
