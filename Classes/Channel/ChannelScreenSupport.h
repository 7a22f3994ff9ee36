#pragma once

#include "Classes/Channel/FrequencyLocksController.h"
#include "Classes/Channel/ModalAudioController.h"
#include "Classes/Services/AlertView.h"
#include "Classes/Services/AppLog.h"
#include "Classes/Services/FriendsController.h"
#include "Classes/Services/TalkScreenHandle.h"
#include "Classes/Talk/AlertsViewController.h"
#include "Rpc/CConnectionRpcEndPoint.h"
#include "Rpc/CRpcStaticNotificationCallback.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <functional>

class PendingRequestViewController;
class QAbstractButton;
class QLabel;
class QListWidget;
class QPushButton;

// "@%03d": an at sign and the frequency in three digits.
QString frequencyTitle(int frequency);
// The frequency the talk screen's client is on, 0 without one.
int clientFrequency(const TalkScreenHandle& talkScreen);

// The screens' moves inside their navigation: a screen pushed on top of another, a screen
// leaving it, and the whole modal navigation dismissed by the screen that presented it. A
// screen shown on its own (no navigation around it) opens pushed screens as windows of their
// own and closes itself.
namespace ScreenNavigation {

void push(QWidget* from, QWidget* screen);
// The screen leaves; the one below it shows again. The screen is deleted later.
void pop(QWidget* screen);
// Dismisses the modal navigation the screen is in, every screen of it included: the one the
// presenter shows, else the one around the screen.
void dismissNavigation(QWidget* screen, QWidget* presenter);
// Where a screen lays its request overlay: its navigation's view, or itself.
QWidget* overlayHost(QWidget* screen);

} // namespace ScreenNavigation

// The screen's right bar button (its navigation item's), made with the text; and the one it has.
QPushButton* installRightBarButton(QWidget* screen, const QString& text);
QPushButton* rightBarButton(QWidget* screen);

// The translucent black toolbar of a multi-select list with the list's one action, between two
// flexible spaces. Shown at the first tick, hidden when the last tick goes.
class ActionToolbar : public QWidget {
    Q_OBJECT
public:
    explicit ActionToolbar(QWidget* parent = nullptr);
    // Puts the action's button in (replacing the one before) and connects it.
    QPushButton* setAction(const QString& title, std::function<void()> action, int width = 0);
    QPushButton* actionButton() const { return button; }
    // Shows or hides the bar as the number of ticks changed to count.
    void followTicks(int count);

private:
    QPushButton* button = nullptr;
};

// One row of the screens' lists: an icon, a title, a subtitle and an accessory on the right.
class TableCell : public QWidget {
    Q_OBJECT
public:
    explicit TableCell(QWidget* parent = nullptr);
    QLabel* iconView() const { return icon; }
    QLabel* textLabel() const { return title; }
    QLabel* detailTextLabel() const { return subtitle; }
    // An image of the app's images, or none with an empty name.
    void setIcon(const QString& imageName);
    void setAccessoryImage(const QString& imageName);
    QString accessoryImage() const { return accessoryName; }
    // A widget in place of the accessory image (a button); owned by the cell.
    void setAccessoryView(QWidget* view);
    QWidget* accessoryView() const { return accessoryWidget; }

private:
    QLabel* icon = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QLabel* accessory = nullptr;
    QWidget* accessoryWidget = nullptr;
    QString accessoryName;
};

// The lists' look: the table background and separators of the palette, rows one tap selects.
void styleTable(QListWidget* list);
// A label's text colour (a style sheet's, which the lists' style sheets leave alone).
void setTextColor(QLabel* label, const QColor& colour);
// The app's image by name.
QPixmap appImage(const QString& name);
// Dates of the lists: "d MMM yyyy" in the user's locale (the calendar year).
QString listDate(const QDateTime& date);
