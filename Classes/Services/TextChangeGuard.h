#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

class QPlainTextEdit;

// Checks every change of a text editor's document, whatever made it: typing, deleting, cutting,
// pasting, dropping, an input method's commit, undo and redo. The check sees the change as the
// range of the text before it (location and length) and the text that replaces that range; a
// change it refuses is taken back at once, so the editor never holds a refused text. Taking a
// change back also forgets the editor's undo history, whose steps could otherwise bring the
// refused text back. Texts the program sets through setText are not checked. Owned by the
// editor. Main thread.
class TextChangeGuard : public QObject {
    Q_OBJECT
public:
    using ChangeCheck = std::function<bool(int location, int length, const QString& replacement)>;

    TextChangeGuard(QPlainTextEdit* editor, ChangeCheck check);

    // The editor shows the text, unchecked.
    void setText(const QString& text);
    // The text as last accepted: while a change is being checked, the text before it.
    QString acceptedText() const { return accepted; }

private:
    void documentChanged();

    QPlainTextEdit* editor;
    ChangeCheck shouldChange;
    QString accepted;
    bool applying = false;
};
