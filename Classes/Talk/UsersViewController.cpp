#include "Classes/Talk/UsersViewController.h"

#include "Classes/Services/PlainTextLabels.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Talk/DisplayFonts.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPixmap>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableWidget>

#include <cmath>

namespace {

constexpr int ListLabelTag = 666;
constexpr int ImageViewTag = 222;
constexpr double ZoomScale = 1.2;
constexpr int ScrollAnimationMilliseconds = 300;

QString labelName(int column) {
    return QStringLiteral("tag%1").arg(ListLabelTag + column);
}
QString imageName(int column) {
    return QStringLiteral("tag%1").arg(ImageViewTag + column);
}

// The row nearest to a position in rows: the whole part, plus one when the fraction is above
// one half (one half itself rounds down).
int nearestRow(float rows) {
    const int whole = static_cast<int>(rows);
    return whole + (rows - static_cast<float>(whole) > 0.5f ? 1 : 0);
}

// Shows the table from that offset. Rows just added are laid out first, so that the scroll
// range takes them in.
void scrollTable(QTableWidget* table, float offset) {
    const int value = static_cast<int>(std::lround(offset));
    if (value > table->verticalScrollBar()->maximum()) {
        table->doItemsLayout();
    }
    table->verticalScrollBar()->setValue(value);
}

// Swallows the wheel, so that only the controller scrolls its tables.
class NoWheelTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

} // namespace

UsersViewController::UsersViewController(int yposition, float xoffsetValue,
                                         const QList<UsersViewColumn>& columns, int screenHeight,
                                         QWidget* parent)
    : QWidget(parent), kSegmentsCount(screenHeight == 568 ? 7 : 5), ypositionValue(yposition),
      xoffset(xoffsetValue), columnLayouts(columns) {
    const int windowHeight = kSegmentsCount * RowHeight;
    setGeometry(0, yposition, WindowWidth, windowHeight);

    listTable = makeTable(QRect(0, 0, WindowWidth, windowHeight), RowHeight);
    listTable->setObjectName(QStringLiteral("usersTableView"));

    gradient = new QLabel(this);
    gradient->setObjectName(QStringLiteral("gradient"));
    gradient->setGeometry(0, 0, WindowWidth, windowHeight);
    gradient->setPixmap(QPixmap(QStringLiteral(":/Images/UsersViewGradient.png")));
    gradient->setScaledContents(true);

    const QRect zoomFrame(0, (windowHeight - ZoomRowHeight) / 2, WindowWidth, ZoomRowHeight);
    zoomTable = makeTable(zoomFrame, ZoomRowHeight);
    zoomTable->setObjectName(QStringLiteral("usersZoomTableView"));
    // The band behind the selected user. Palettes, not style sheets: a style sheet on a table
    // would override the colours its rows' labels take from their own palettes.
    QPalette zoomPalette = zoomTable->palette();
    zoomPalette.setColor(QPalette::Base, Qt::black);
    zoomTable->setPalette(zoomPalette);
    zoomTable->viewport()->setAutoFillBackground(true);

    noUsers = new QLabel(this);
    noUsers->setObjectName(QStringLiteral("noUsersLabel"));
    noUsers->setGeometry(zoomFrame.translated(0, -2));
    noUsers->setFont(DisplayFonts::boldSans(18));
    noUsers->setAlignment(Qt::AlignCenter);
    noUsers->setStyleSheet(QStringLiteral("QLabel { color: grey; background: transparent; }"));
    noUsers->setText(StringTable::text(QStringLiteral("UsersViewController"), QStringLiteral("NO_USERS")));

    selector = new QLabel(this);
    selector->setObjectName(QStringLiteral("selector"));
    selector->setGeometry(zoomFrame);
    selector->setPixmap(QPixmap(QStringLiteral(":/Images/selector.png")));
    selector->setScaledContents(true);

    gestures = new UsersView(QRect(0, 0, WindowWidth, windowHeight), this);
    gestures->setObjectName(QStringLiteral("usersView"));
    gestures->setDelegate(this);

    reloadListTable();
    reloadZoomTable();
}

UsersViewController::~UsersViewController() {
    stopAnimation(false);
    stopAnimation(true);
}

QTableWidget* UsersViewController::makeTable(const QRect& frame, int rowHeight) {
    auto* table = new NoWheelTable(this);
    table->setGeometry(frame);
    table->setColumnCount(1);
    table->setColumnWidth(0, frame.width());
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->verticalHeader()->setMinimumSectionSize(1);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    table->setPalette(palette);
    table->setAutoFillBackground(false);
    table->viewport()->setAutoFillBackground(false);
    return table;
}

// ---- Cells ----

QWidget* UsersViewController::makeCell(bool zoom) {
    auto* cell = new QWidget;
    cell->setAttribute(Qt::WA_TranslucentBackground);
    const double scale = zoom ? ZoomScale : 1.0;
    // The zoom table's columns are the list's scaled about the table's centre.
    double x = zoom ? xoffset * ZoomScale + (WindowWidth - WindowWidth * ZoomScale) / 2 : xoffset;
    const int height = zoom ? ZoomRowHeight : RowHeight;
    for (int column = 0; column < columnLayouts.size(); ++column) {
        const double width = columnLayouts.at(column).width * scale;
        // Participants' names, as typed.
        auto* label = PlainTextLabels::plain(new QLabel(cell));
        label->setObjectName(labelName(column));
        label->setProperty("tag", ListLabelTag + column);
        label->setGeometry(QRectF(x, 0, width, height).toRect());
        label->setAlignment(columnLayouts.at(column).align | Qt::AlignVCenter);
        label->setAttribute(Qt::WA_TranslucentBackground);
        // Inside a table a label would take the colour that contrasts with the table's base.
        label->setForegroundRole(QPalette::WindowText);
        x += width;
    }
    return cell;
}

void UsersViewController::fillCell(QWidget* cell, const Row* row, bool zoom) {
    for (int column = 0; column < columnLayouts.size(); ++column) {
        auto* label = cell->findChild<QLabel*>(labelName(column), Qt::FindDirectChildrenOnly);
        QLabel* image = label->findChild<QLabel*>(imageName(column), Qt::FindDirectChildrenOnly);
        const UsersViewCellInfo* info = row && column < row->size() ? &row->at(column) : nullptr;
        if (info && info->image) {
            const QPixmap pixmap(QStringLiteral(":/Images/%1").arg(*info->image));
            if (!image) {
                image = new QLabel(label);
                image->setObjectName(imageName(column));
                image->setProperty("tag", ImageViewTag + column);
                image->setScaledContents(true);
            }
            image->setPixmap(pixmap);
            if (zoom) {
                const int y = (RowHeight - pixmap.height()) / 2 + 2;
                image->setGeometry(6, y < 0 ? 2 : y, pixmap.width(), pixmap.height());
            } else {
                const double width = 0.8 * pixmap.width();
                const double height = 0.8 * pixmap.height();
                const double y = std::max(0.0, (RowHeight - height) / 2);
                image->setGeometry(QRectF(6, y, width, height).toRect());
            }
            image->show();
            label->setText(QString());
            continue;
        }
        delete image;
        if (!info) {
            // A padding row.
            label->setText(QString());
            continue;
        }
        const int points = zoom ? (column == 1 ? 16 : 18) : 11;
        label->setFont(DisplayFonts::boldSans(points, info->italic));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, info->color);
        label->setPalette(palette);
        label->setText(shownText(info->text.value_or(QString())));
    }
}

void UsersViewController::setCell(QTableWidget* table, int tableRow, const Row* row, bool zoom) {
    QWidget* cell = table->cellWidget(tableRow, 0);
    if (!cell) {
        cell = makeCell(zoom);
        table->setCellWidget(tableRow, 0, cell);
    }
    fillCell(cell, row, zoom);
}

const UsersViewController::Row* UsersViewController::rowOfTable(bool zoom, int tableRow) const {
    const int user = zoom ? tableRow : tableRow - numberOfPaddingCells();
    return user >= 0 && user < users.size() ? &users.at(user) : nullptr;
}

void UsersViewController::insertTableRow(bool zoom, int tableRow) {
    QTableWidget* table = zoom ? zoomTable : listTable;
    LiveRows& live = liveRowsOf(zoom);
    table->insertRow(tableRow);
    if (tableRow <= live.first) {
        ++live.first;
        ++live.last;
    } else if (tableRow <= live.last) {
        ++live.last;
        setCell(table, tableRow, rowOfTable(zoom, tableRow), zoom);
    }
}

void UsersViewController::removeTableRow(bool zoom, int tableRow) {
    QTableWidget* table = zoom ? zoomTable : listTable;
    LiveRows& live = liveRowsOf(zoom);
    // The row's widget goes with it.
    table->removeRow(tableRow);
    if (tableRow < live.first) {
        --live.first;
        --live.last;
    } else if (tableRow <= live.last) {
        --live.last;
    }
}

void UsersViewController::refreshTableRow(bool zoom, int tableRow) {
    if (liveRowsOf(zoom).contains(tableRow)) {
        setCell(zoom ? zoomTable : listTable, tableRow, rowOfTable(zoom, tableRow), zoom);
    }
}

void UsersViewController::updateLiveRows(bool zoom) {
    QTableWidget* table = zoom ? zoomTable : listTable;
    const int rowHeight = zoom ? ZoomRowHeight : RowHeight;
    const float offset = std::max(0.0f, zoom ? zoomOffsetValue : listOffsetValue);
    // The rows in view (the window cuts one more while it turns) and one on either side. Every
    // cell costs on each change of the table, which places all its cells again.
    const int shown = zoom ? 2 : kSegmentsCount + 1;
    const int top = static_cast<int>(offset / static_cast<float>(rowHeight));
    const LiveRows wanted{std::max(0, top - 1), std::min(table->rowCount() - 1, top + shown)};
    LiveRows& live = liveRowsOf(zoom);
    for (int row = live.first; row <= live.last; ++row) {
        if (!wanted.contains(row)) {
            const QPointer<QWidget> cell = table->cellWidget(row, 0);
            table->removeCellWidget(row, 0);
            if (cell) {
                cell->hide();
                cell->deleteLater();
            }
        }
    }
    for (int row = wanted.first; row <= wanted.last; ++row) {
        if (!live.contains(row)) {
            setCell(table, row, rowOfTable(zoom, row), zoom);
        }
    }
    live = wanted;
}

void UsersViewController::reloadListTable() {
    // Every cell is made again from the rows.
    listLiveRows = LiveRows{};
    listTable->clearContents();
    listTable->setRowCount(static_cast<int>(users.size()) + 2 * numberOfPaddingCells());
    setListOffset(listOffsetValue);
}

void UsersViewController::reloadZoomTable() {
    zoomLiveRows = LiveRows{};
    zoomTable->clearContents();
    zoomTable->setRowCount(static_cast<int>(users.size()));
    setZoomOffset(zoomOffsetValue);
}

// ---- Offsets ----

void UsersViewController::setListOffset(float offset) {
    listOffsetValue = offset;
    updateLiveRows(false);
    scrollTable(listTable, offset);
}

void UsersViewController::setZoomOffset(float offset) {
    zoomOffsetValue = offset;
    updateLiveRows(true);
    scrollTable(zoomTable, offset);
}

void UsersViewController::stopAnimation(bool zoom) {
    QPointer<QVariantAnimation>& animation = zoom ? zoomAnimation : listAnimation;
    if (QVariantAnimation* running = animation) {
        animation = nullptr;
        running->disconnect(this);
        running->stop();
        running->deleteLater();
    }
}

void UsersViewController::animateOffset(bool zoom, float to) {
    stopAnimation(zoom);
    const float from = zoom ? zoomOffsetValue : listOffsetValue;
    if (from == to) {
        // Nothing moves, so no scroll animation ends either.
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setObjectName(zoom ? QStringLiteral("zoomScroll") : QStringLiteral("listScroll"));
    animation->setDuration(ScrollAnimationMilliseconds);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(static_cast<double>(from));
    animation->setEndValue(static_cast<double>(to));
    connect(animation, &QVariantAnimation::valueChanged, this, [this, zoom](const QVariant& value) {
        const float offset = static_cast<float>(value.toDouble());
        zoom ? setZoomOffset(offset) : setListOffset(offset);
    });
    connect(animation, &QAbstractAnimation::finished, this, [this, zoom, animation, to]() {
        (zoom ? zoomAnimation : listAnimation) = nullptr;
        animation->deleteLater();
        zoom ? setZoomOffset(to) : setListOffset(to);
        scrollAnimationEnded(zoom);
    });
    (zoom ? zoomAnimation : listAnimation) = animation;
    animation->start();
}

void UsersViewController::scrollToIndexScrollZoomAnimated(int index, bool scrollZoom, bool animated) {
    if (selectedUser == -1) {
        return;
    }
    // The list row index + padding in the middle of the window is offset index × 20; the zoom
    // table shows one row, so row index is at offset index × 24.
    const float listTarget = static_cast<float>(index * RowHeight);
    const float zoomTarget = static_cast<float>(index * ZoomRowHeight);
    if (scrollZoom) {
        animated ? animateOffset(true, zoomTarget) : setZoomOffset(zoomTarget);
    }
    animated ? animateOffset(false, listTarget) : setListOffset(listTarget);
}

void UsersViewController::scrollAnimationEnded(bool zoom) {
    if (!zoom) {
        busy = false;
        if (!updatingState) {
            updateState();
        }
    }
    if (users.isEmpty()) {
        noUsers->show();
    }
    tellUserSelected();
}

// ---- Queue ----

UsersViewController::Row UsersViewController::rowFromDataSource(int index) {
    Row row;
    for (int column = 0; column < columnLayouts.size(); ++column) {
        row << (datasourceValue ? datasourceValue->usersListCellInfoForColIndexList(column, index, this)
                                : UsersViewCellInfo{});
    }
    return row;
}

void UsersViewController::enqueue(QueuedOperation operation) {
    changedUsers << std::move(operation);
    if (!busy) {
        updateState();
    }
}

void UsersViewController::userAddedAtIndexUpdateAnimated(int index, bool) {
    enqueue({OperationAdd, index, rowFromDataSource(index)});
}

void UsersViewController::userChangedAtIndexUpdateAnimated(int index, bool) {
    enqueue({OperationChange, index, rowFromDataSource(index)});
}

void UsersViewController::userRemovedAtIndexUpdateAnimated(int index, bool) {
    enqueue({OperationRemove, index, {}});
}

void UsersViewController::selectIndexAnimated(int index, bool) {
    enqueue({OperationSelect, index, {}});
}

void UsersViewController::updateState() {
    if (changedUsers.isEmpty()) {
        return;
    }
    updatingState = true;
    int s = selectedUser;
    bool changed = false;
    const int padding = numberOfPaddingCells();
    // Operations may be queued from the delegate's answer below; take this batch now.
    const QList<QueuedOperation> batch = std::exchange(changedUsers, {});
    for (const QueuedOperation& operation : batch) {
        const int d = operation.index;
        switch (operation.operation) {
        case OperationRemove:
            if (d < 0 || d >= users.size()) {
                break;
            }
            users.removeAt(d);
            removeTableRow(false, d + padding);
            removeTableRow(true, d);
            if (d <= s) {
                if (d == s) {
                    changed = true;
                }
                s -= 1;
            }
            if (s == -1) {
                if (!users.isEmpty()) {
                    s = 0;
                } else {
                    noUsers->show();
                }
            }
            break;
        case OperationAdd:
            if (d < 0 || d > users.size()) {
                break;
            }
            users.insert(d, operation.info);
            insertTableRow(false, d + padding);
            insertTableRow(true, d);
            noUsers->hide();
            if (s == -1) {
                s = 0;
                changed = true;
            } else if (d <= s) {
                s += 1;
            }
            break;
        case OperationChange:
            if (d < 0 || d >= users.size()) {
                break;
            }
            users[d] = operation.info;
            refreshTableRow(false, d + padding);
            refreshTableRow(true, d);
            changed = true;
            break;
        case OperationSelect:
            scrollToIndexScrollZoomAnimated(d, false, true);
            s = d;
            break;
        default:
            break;
        }
    }
    updatingState = false;
    selectedUser = s;
    // Both tables took each change as it was applied. They stand on the selected row: the zoom
    // table at once, and the list table with it, so that rows inserted or removed above keep
    // the selected user in the middle; the rows then in view get their cells.
    if (selectedUser != -1) {
        setZoomOffset(static_cast<float>(selectedUser * ZoomRowHeight));
    } else {
        updateLiveRows(true);
    }
    if (selectedUser != -1 && !listAnimation) {
        setListOffset(static_cast<float>(selectedUser * RowHeight));
    } else {
        updateLiveRows(false);
    }
    if (changed) {
        tellUserSelected();
    }
}

void UsersViewController::clearUsers() {
    stopAnimation(false);
    stopAnimation(true);
    users.clear();
    changedUsers.clear();
    selectedUser = -1;
    busy = false;
    noUsers->show();
    listOffsetValue = 0;
    zoomOffsetValue = 0;
    reloadListTable();
    reloadZoomTable();
}

QString UsersViewController::getSelectedTextForCol(int column) const {
    if (selectedUser < 0 || selectedUser >= users.size() || column < 0 ||
        column >= users.at(selectedUser).size()) {
        return QString();
    }
    return users.at(selectedUser).at(column).text.value_or(QString());
}

QString UsersViewController::emptyListText() const {
    return noUsers->text();
}

void UsersViewController::setEmptyListText(const QString& text) {
    noUsers->setText(text);
}

void UsersViewController::tellUserSelected() {
    if (delegateValue) {
        delegateValue->userSelected(this);
    }
}

// ---- The dial ----

void UsersViewController::sliderTouchDown() {
    busy = true;
}

void UsersViewController::sliderOffsetChange(std::int32_t steps) {
    if (!slidingEnabledValue) {
        return;
    }
    float c = static_cast<float>(steps * ZoomScale + static_cast<double>(zoomOffsetValue));
    const float bottom = users.isEmpty() ? 0.0f : static_cast<float>((users.size() - 1) * ZoomRowHeight);
    c = std::clamp(c, 0.0f, bottom);

    // The selection follows the zoom table's position before this move.
    const int g = nearestRow(zoomOffsetValue / ZoomRowHeight);
    if (g != selectedUser && selectedUser != -1) {
        selectedUser = g;
        tellUserSelected();
    }
    setListOffset(static_cast<float>(c / ZoomScale));
    setZoomOffset(c);
}

void UsersViewController::comeToRest() {
    if (users.isEmpty()) {
        busy = false;
        return;
    }
    const float q = zoomOffsetValue / ZoomRowHeight;
    if (q == std::trunc(q)) {
        busy = false;
        if (static_cast<int>(q) == selectedUser) {
            updateState();
        } else {
            selectedUser = static_cast<int>(q);
            tellUserSelected();
        }
        return;
    }
    selectedUser = nearestRow(q);
    scrollToIndexScrollZoomAnimated(selectedUser, true, true);
}

void UsersViewController::sliderTouchUp() {
    comeToRest();
}

void UsersViewController::sliderRotationStopped() {
    comeToRest();
}

void UsersViewController::stepToItalicUser(SliderDial* dial, int step) {
    // From the selected user, one row at a time (wrapping at the ends), to the next user whose
    // first column is italic; nothing moves when the selected one is the only one.
    const int count = static_cast<int>(users.size());
    if (count == 0 || selectedUser < 0 || !dial) {
        return;
    }
    int index = selectedUser;
    do {
        index = (index + step + count) % count;
    } while (index != selectedUser && !(users.at(index).value(0).italic));
    if (index != selectedUser) {
        busy = true;
        dial->animateToOffset((index - selectedUser) * RowHeight);
    }
}

// The left button steps down the list, the right one up.
void UsersViewController::sliderLeftButtonTapped(SliderDial* dial) {
    stepToItalicUser(dial, 1);
}

void UsersViewController::sliderRightButtonTapped(SliderDial* dial) {
    stepToItalicUser(dial, -1);
}

void UsersViewController::sliderLeftButtonLongPressed(SliderDial* dial) {
    // To the first user.
    if (users.isEmpty() || selectedUser < 0 || !dial) {
        return;
    }
    dial->animateToOffset(-selectedUser * RowHeight);
}

void UsersViewController::sliderRightButtonLongPressed(SliderDial* dial) {
    // To the last user.
    if (users.isEmpty() || selectedUser < 0 || !dial) {
        return;
    }
    dial->animateToOffset((static_cast<int>(users.size()) - selectedUser - 1) * RowHeight);
}

// ---- Gestures ----

void UsersViewController::usersViewTouchGestureMade() {
    if (delegateValue) {
        delegateValue->usersTouchGestureMade(this);
    }
}

void UsersViewController::usersViewSwipeGestureMade() {
    if (delegateValue) {
        delegateValue->usersSwipeGestureMade(this);
    }
}
