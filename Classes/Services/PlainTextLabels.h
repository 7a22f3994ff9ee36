#pragma once

class QCoreApplication;
class QLabel;

// Labels show names, topics and messages that come from servers and other users, so every label
// of the app shows its text as typed. Qt's labels (those a form builds included) start out
// guessing between plain text and markup from the text itself; once the rule is installed, a
// label still left to guess becomes a plain-text label before it is first measured or drawn.
// A label meant to show markup says so with setTextFormat(Qt::RichText). Main thread.
namespace PlainTextLabels {

// Puts the rule on the application; a second call does nothing.
void install(QCoreApplication* application);

// The label shows its text as typed (for labels made in code, which may be measured before
// the rule reaches them); answers the label.
QLabel* plain(QLabel* label);

} // namespace PlainTextLabels
