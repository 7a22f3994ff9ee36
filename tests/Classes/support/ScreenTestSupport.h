#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextCursor>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QWidget>

namespace TestSupport {

// Whether the screen is gone, once the deletions that closing screens left for later have run.
template <typename Screen>
bool gone(const QPointer<Screen>& screen) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return screen.isNull();
}

// Deletes every screen, sheet and alert lying in the window. Screens own alerts that lie beside
// them in the window: each goes at most once.
inline void deleteChildScreens(QWidget& window) {
    QList<QPointer<QWidget>> shown;
    for (QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        shown.append(child);
    }
    for (const QPointer<QWidget>& child : shown) {
        delete child.data();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Drags the text onto the editor and drops it where the text has the position, as a drag from
// another program does.
inline void dropText(QPlainTextEdit* editor, int position, const QString& text) {
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(position);
    const QPoint point = editor->cursorRect(cursor).center();
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor->viewport(), &enter);
    QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor->viewport(), &move);
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor->viewport(), &drop);
}

// An input method commits the text at the editor's cursor.
inline void commitText(QWidget* editor, const QString& text) {
    QInputMethodEvent event(QString(), {});
    event.setCommitString(text);
    QCoreApplication::sendEvent(editor, &event);
}

} // namespace TestSupport
