#pragma once

#include "Classes/Talk/SliderDialViewDelegate.h"
#include "Classes/Talk/UsersView.h"
#include "Classes/Talk/UsersViewDataSource.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <cstdint>

class QLabel;
class QTableWidget;
class QVariantAnimation;

// The column layout of a users list: a width in points and the text alignment.
struct UsersViewColumn {
    float width = 0;
    Qt::Alignment align = Qt::AlignLeft;
};

// The dial-driven users list of the whisper states: a window of kSegmentsCount rows of 20
// points, turned like a drum. The list table shows the users between padding rows; the zoom
// table, a magnified row across the middle, shows the selected user. Only this controller
// scrolls them. Added, removed and changed users and selections are queued and applied only
// while the list is at rest, so rows never jump while the user turns it. Main thread only.
class UsersViewController : public QWidget, public SliderDialViewDelegate, private UsersViewViewDelegate {
    Q_OBJECT
public:
    using Row = QList<UsersViewCellInfo>;

    enum Operation : int { OperationRemove = 0, OperationAdd = 1, OperationChange = 2, OperationSelect = 3 };

    static constexpr int RowHeight = 20;
    static constexpr int ZoomRowHeight = 24;
    static constexpr int WindowWidth = 320;

    // initWithYPositionXoffsetColumns. The window shows 7 rows on a talk screen 568 points high,
    // else 5.
    UsersViewController(int yposition, float xoffset, const QList<UsersViewColumn>& columnLayouts,
                        int screenHeight, QWidget* parent = nullptr);
    ~UsersViewController() override;

    void userAddedAtIndexUpdateAnimated(int index, bool animated = true);
    void userChangedAtIndexUpdateAnimated(int index, bool animated = true);
    void userRemovedAtIndexUpdateAnimated(int index, bool animated = true);
    void selectIndexAnimated(int index, bool animated = true);
    // Empties the list at once (not queued).
    void clearUsers();

    int getSelectedUserIndex() const { return selectedUser; }
    // The text of that column of the selected row; empty when none.
    QString getSelectedTextForCol(int column) const;
    int numberOfPaddingCells() const { return kSegmentsCount / 2; }
    void scrollToIndexScrollZoomAnimated(int index, bool scrollZoom, bool animated);

    QString emptyListText() const;
    void setEmptyListText(const QString& text);
    bool slidingEnabled() const { return slidingEnabledValue; }
    void setSlidingEnabled(bool value) { slidingEnabledValue = value; }
    UsersViewDataSource* datasource() const { return datasourceValue; }
    void setDatasource(UsersViewDataSource* value) { datasourceValue = value; }
    UsersViewDelegate* delegate() const { return delegateValue; }
    void setDelegate(UsersViewDelegate* value) { delegateValue = value; }

    // The dial's events.
    void sliderTouchDown() override;
    void sliderTouchUp() override;
    void sliderRotationStopped() override;
    void sliderOffsetChange(std::int32_t steps) override;
    void sliderLeftButtonTapped(SliderDial* dial) override;
    void sliderLeftButtonLongPressed(SliderDial* dial) override;
    void sliderRightButtonTapped(SliderDial* dial) override;
    void sliderRightButtonLongPressed(SliderDial* dial) override;

    // State, for the talk screen and for tests.
    int segmentsCount() const { return kSegmentsCount; }
    int yposition() const { return ypositionValue; }
    bool isBusy() const { return busy; }
    bool isUpdatingState() const { return updatingState; }
    int usersCount() const { return static_cast<int>(users.size()); }
    const Row& userRow(int index) const { return users.at(index); }
    int pendingOperationsCount() const { return static_cast<int>(changedUsers.size()); }
    float listOffset() const { return listOffsetValue; }
    float zoomOffset() const { return zoomOffsetValue; }
    QTableWidget* usersTableView() const { return listTable; }
    QTableWidget* usersZoomTableView() const { return zoomTable; }
    QLabel* noUsersLabel() const { return noUsers; }
    UsersView* usersView() const { return gestures; }

private:
    struct QueuedOperation {
        int operation;
        int index;
        Row info;
    };

    void usersViewTouchGestureMade() override;
    void usersViewSwipeGestureMade() override;

    Row rowFromDataSource(int index);
    void enqueue(QueuedOperation operation);
    void updateState();
    void comeToRest();
    void tellUserSelected();
    void stepToItalicUser(SliderDial* dial, int step);

    // The rows of a table that hold cell widgets: those in view and one on either side. A list
    // of thousands of users keeps a dozen widgets, and a change far from the window costs no
    // widget at all.
    struct LiveRows {
        int first = 0;
        int last = -1;
        bool contains(int row) const { return row >= first && row <= last; }
    };

    QTableWidget* makeTable(const QRect& frame, int rowHeight);
    QWidget* makeCell(bool zoom);
    void fillCell(QWidget* cell, const Row* row, bool zoom);
    void setCell(QTableWidget* table, int tableRow, const Row* row, bool zoom);
    // The user a row of the table shows; null for the list table's padding rows.
    const Row* rowOfTable(bool zoom, int tableRow) const;
    LiveRows& liveRowsOf(bool zoom) { return zoom ? zoomLiveRows : listLiveRows; }
    // A row inserted into or removed from a table: the rows that hold widgets move with it, and
    // a row inserted among them gets its widget.
    void insertTableRow(bool zoom, int tableRow);
    void removeTableRow(bool zoom, int tableRow);
    void refreshTableRow(bool zoom, int tableRow);
    // Gives the rows around the table's offset their widgets and takes them from the others.
    void updateLiveRows(bool zoom);
    void reloadListTable();
    void reloadZoomTable();

    void setListOffset(float offset);
    void setZoomOffset(float offset);
    void animateOffset(bool zoom, float to);
    void scrollAnimationEnded(bool zoom);
    void stopAnimation(bool zoom);

    const int kSegmentsCount;
    const int ypositionValue;
    const float xoffset;
    const QList<UsersViewColumn> columnLayouts;

    QTableWidget* listTable = nullptr;
    QTableWidget* zoomTable = nullptr;
    QLabel* gradient = nullptr;
    QLabel* noUsers = nullptr;
    QLabel* selector = nullptr;
    UsersView* gestures = nullptr;

    LiveRows listLiveRows;
    LiveRows zoomLiveRows;
    QList<Row> users;
    QList<QueuedOperation> changedUsers;
    int selectedUser = -1;
    bool busy = false;
    bool updatingState = false;
    bool slidingEnabledValue = true;
    float listOffsetValue = 0;
    float zoomOffsetValue = 0;
    QPointer<QVariantAnimation> listAnimation;
    QPointer<QVariantAnimation> zoomAnimation;
    UsersViewDataSource* datasourceValue = nullptr;
    UsersViewDelegate* delegateValue = nullptr;
};
