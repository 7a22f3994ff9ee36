#include "Classes/Services/TextChangeGuard.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QPlainTextEdit>

#include <algorithm>

TextChangeGuard::TextChangeGuard(QPlainTextEdit* editor, ChangeCheck check)
    : QObject(editor), editor(editor), shouldChange(std::move(check)), accepted(editor->toPlainText()) {
    connect(editor->document(), &QTextDocument::contentsChanged, this, &TextChangeGuard::documentChanged);
}

void TextChangeGuard::setText(const QString& text) {
    applying = true;
    editor->setPlainText(text);
    applying = false;
    accepted = editor->toPlainText();
}

void TextChangeGuard::documentChanged() {
    if (applying) {
        return;
    }
    const QString now = editor->toPlainText();
    if (now == accepted) {
        // A change of format only.
        return;
    }
    // The change is what lies between the parts the two texts share at their start and end.
    const qsizetype shorter = std::min(now.size(), accepted.size());
    qsizetype head = 0;
    while (head < shorter && now.at(head) == accepted.at(head)) {
        ++head;
    }
    qsizetype tail = 0;
    while (tail < shorter - head && now.at(now.size() - 1 - tail) == accepted.at(accepted.size() - 1 - tail)) {
        ++tail;
    }
    const int location = static_cast<int>(head);
    const int length = static_cast<int>(accepted.size() - head - tail);
    const QString replacement = now.mid(head, now.size() - head - tail);
    if (!shouldChange || shouldChange(location, length, replacement)) {
        accepted = now;
        return;
    }
    // Refused: the replaced range gets its old text back, and the cursor stands after it.
    applying = true;
    QTextCursor cursor(editor->document());
    cursor.setPosition(location);
    cursor.setPosition(location + static_cast<int>(replacement.size()), QTextCursor::KeepAnchor);
    cursor.insertText(accepted.mid(location, length));
    editor->document()->clearUndoRedoStacks();
    applying = false;
    QTextCursor caret = editor->textCursor();
    caret.setPosition(location + length);
    editor->setTextCursor(caret);
}
