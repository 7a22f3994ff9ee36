#include "Classes/Shell/RootView.h"

#include <QtGui/QPalette>

RootView::RootView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
}
