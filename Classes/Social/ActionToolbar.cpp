#include "Classes/Social/ActionToolbar.h"

#include "Classes/Services/NavigationController.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>

namespace ActionToolbar {

namespace {
QWidget* flexibleSpace() {
    auto* space = new QWidget();
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}
} // namespace

QPushButton* button(const QString& title, int width) {
    auto* action = new QPushButton(title);
    if (width > 0) {
        action->setFixedWidth(width);
    }
    action->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return action;
}

void show(NavigationController* navigation, const QList<QPushButton*>& buttons) {
    QToolBar* toolbar = navigation->toolbar();
    toolbar->clear();
    toolbar->setStyleSheet(QStringLiteral("QToolBar { background-color: rgba(0, 0, 0, 190); border: none; }"));
    toolbar->addWidget(flexibleSpace());
    for (QPushButton* action : buttons) {
        toolbar->addWidget(action);
    }
    toolbar->addWidget(flexibleSpace());
    navigation->setToolbarHidden(false, true);
}

} // namespace ActionToolbar
