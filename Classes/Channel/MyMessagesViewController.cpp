#include "Classes/Channel/MyMessagesViewController.h"

#include "Classes/Channel/AudioRecordingMessageCell.h"
#include "Classes/Channel/ModalAudioController.h"
#include "Classes/Channel/SelectableMessageCell.h"
#include "Classes/Services/Colors.h"
#include "Classes/Services/NSString_VariableFormatArguments.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"
#include "Classes/Social/AllFriendsManagerViewController.h"
#include "Classes/Services/ScreenStyle.h"

#include "GandryClientMessageLogService.zelk.h"
#include "GetParticipantMessageLog.zelk.h"
#include "ParticipantMessageLogDelete.pb.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString tableName = QStringLiteral("MyMessagesViewController");
// The app's default string table: the texts of the server's message keys.
const QString defaultTable = QStringLiteral("Localizable");
constexpr int recordingHeight = 102;

enum Operation { LoadPage = 0, DeleteEntry = 1 };

// The action's arguments: a JSON array of numbers, each taken as its whole part; none when the
// array holds anything else or a number whose whole part is no 64-bit integer.
std::optional<QList<qint64>> actionArguments(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    // 2^63: the first whole number past the range, exact as a double.
    constexpr double pastRange = 9223372036854775808.0;
    QList<qint64> numbers;
    for (const QJsonValue& value : document.array()) {
        const double number = value.toDouble();
        if (!value.isDouble() || !std::isfinite(number) || number >= pastRange || number < -pastRange) {
            return std::nullopt;
        }
        numbers.append(static_cast<qint64>(number));
    }
    return numbers;
}

struct Look {
    QString icon;
    QColor title;
    bool friendsButton = false;
};

Look lookOf(int type) {
    switch (type) {
    case MyMessagesViewController::System:
        return {QStringLiteral("MessageLogZelkIcon.png"), Colors::pttRed()};
    case MyMessagesViewController::Shoutout:
        return {QStringLiteral("MessageLogFriendIcon.png"), Colors::tablesText()};
    case MyMessagesViewController::FriendRequest:
    case MyMessagesViewController::FriendAccept:
        return {QStringLiteral("MessageLogFriendIcon.png"), Colors::tablesText(), true};
    case MyMessagesViewController::FriendFacebookAdd:
        return {QStringLiteral("MessageLogFacebookIcon.png"), Colors::tablesText()};
    case MyMessagesViewController::ChannelAnnouncement:
        return {QStringLiteral("MessageLogChannelIcon.png"), Colors::tablesText()};
    case MyMessagesViewController::ChannelKeyAction:
        return {QStringLiteral("MessageLogLocksIcon.png"), Colors::tablesText()};
    default:
        // Types the log does not list get the plain standard cell.
        return {QString(), Colors::tablesText()};
    }
}

} // namespace

MyMessagesViewController::MyMessagesViewController(const TalkScreenHandle& talkScreen, QWidget* parent)
    : DismissableNavigationViewController(parent), talkScreen(talkScreen) {
    talkScreen.closeWithTalkScreen(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    table = new QListWidget(this);
    table->setObjectName(QStringLiteral("tableView"));
    styleTable(table);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->installEventFilter(this);
    column->addWidget(table, 1);
    connect(table, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { rowTapped(table->row(item)); });
    connect(table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int row = table->row(table->itemAt(at));
        if (row < 0 || row >= messages.size()) {
            return;
        }
        QMenu menu;
        menu.addAction(tr("Delete"), this, [this, row] { commitDelete(row); });
        menu.exec(table->viewport()->mapToGlobal(at));
    });

    setWindowTitle(StringTable::text(tableName, QStringLiteral("NAV_TITLE")));
    QPushButton* done = installRightBarButton(this, StringTable::text(tableName, QStringLiteral("BUTTON_DONE")));
    connect(done, &QPushButton::clicked, this, &MyMessagesViewController::donePressed);
    bridge = std::make_unique<PendingRequestViewController>(this);
    operationValue = LoadPage;
    QMetaObject::invokeMethod(this, &MyMessagesViewController::startRequest, Qt::QueuedConnection);
}

MyMessagesViewController::~MyMessagesViewController() = default;

ModalAudioController* MyMessagesViewController::modalAudioController() const {
    return talkScreen.modalAudioController();
}

void MyMessagesViewController::startRequest() { bridge->startInView(ScreenNavigation::overlayHost(this)); }

QString MyMessagesViewController::bodyText(const QString& bodyJson) {
    const QJsonObject body = QJsonDocument::fromJson(bodyJson.toUtf8()).object();
    QStringList arguments;
    for (const QJsonValue& argument : body.value(QStringLiteral("ARGS")).toArray()) {
        arguments.append(shownText(argument.toVariant().toString()));
    }
    const QString key = body.value(QStringLiteral("BODY")).toString();
    return shownText(
        NSString::stringWithFormatArray(key.isEmpty() ? QString() : StringTable::text(defaultTable, key), arguments));
}

MyMessagesViewController::Entry MyMessagesViewController::entryFromMessage(const ParticipantMessageLogEntry& message) {
    Entry entry;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(message.timestamp())).toLocalTime();
    entry.t = QLocale().toString(when, QStringLiteral("d MMM yyyy HH:mm"));
    entry.y = message.type();
    if (message.body_json().size() <= maximumEntryJsonLength) {
        entry.b = bodyText(QString::fromStdString(message.body_json()));
    }
    entry.i = message.message_id();
    if (message.has_action() && message.has_action_arguments_json() &&
        message.action_arguments_json().size() <= maximumEntryJsonLength) {
        entry.ap = actionArguments(message.action_arguments_json());
    }
    return entry;
}

int MyMessagesViewController::heightForText(const QString& text) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int measured =
        text.isEmpty() ? 0 : QFontMetrics(bold).boundingRect(QRect(0, 0, 240, 480), Qt::TextWordWrap, text).height();
    return measured > 18 ? measured + 30 : rowHeight;
}

int MyMessagesViewController::fullHeightForCellDict(const Entry& entry) {
    return entry.y == OfflineWhisper ? recordingHeight : heightForText(entry.b);
}

int MyMessagesViewController::numberOfRows() const { return static_cast<int>(messages.size()) + (all ? 0 : 1); }

int MyMessagesViewController::rowHeightAt(int row) const {
    return row == highlighted && row < messages.size() ? fullHeightForCellDict(messages.at(row)) : rowHeight;
}

QWidget* MyMessagesViewController::cellAt(int row) const {
    QListWidgetItem* item = table->item(row);
    return item ? table->itemWidget(item) : nullptr;
}

QWidget* MyMessagesViewController::cellForRow(int row) {
    if (row >= messages.size()) {
        auto* more = new TableCell;
        more->textLabel()->setText(StringTable::text(tableName, QStringLiteral("MORE_MESSAGES")));
        setTextColor(more->textLabel(), Colors::pttGray());
        return more;
    }
    const Entry& entry = messages.at(row);
    return entry.y == OfflineWhisper ? getAudioRecordingCellTableViewIndexPathDict(row, entry)
                                     : getStandardCellTableViewIndexPathDict(row, entry);
}

QWidget* MyMessagesViewController::getStandardCellTableViewIndexPathDict(int row, const Entry& entry) {
    auto* cell = new TableCell;
    const Look look = lookOf(entry.y);
    cell->setIcon(look.icon);
    QLabel* title = cell->textLabel();
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    setTextColor(title, look.title);
    title->setText(entry.b);
    // Ten lines expanded, one otherwise.
    title->setWordWrap(row == highlighted);
    title->setMaximumHeight(row == highlighted ? title->fontMetrics().lineSpacing() * 10 : title->fontMetrics().height());
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLabel* subtitle = cell->detailTextLabel();
    QFont italic = subtitle->font();
    italic.setItalic(true);
    italic.setPointSizeF(italic.pointSizeF() * 0.85);
    subtitle->setFont(italic);
    subtitle->setText(entry.t);
    subtitle->show();
    if (look.friendsButton) {
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("friendsButton"));
        button->setAutoRaise(true);
        const QPixmap glyph = appImage(QStringLiteral("DetailDisclosureGlyph.png"));
        button->setIcon(QIcon(glyph));
        button->setIconSize(glyph.size());
        button->setFixedSize(glyph.size());
        connect(button, &QToolButton::clicked, this, &MyMessagesViewController::friendsAccessoryButtonPressed);
        cell->setAccessoryView(button);
    }
    return cell;
}

QWidget* MyMessagesViewController::getAudioRecordingCellTableViewIndexPathDict(int row, const Entry& entry) {
    if (row == highlighted && selected) {
        // The expanded recording keeps its cell and with it its playback.
        return selected;
    }
    auto* cell = new AudioRecordingMessageCell;
    cell->setStyleSheet(QStringLiteral("QLabel { color: %1; } QLabel#subtitleLabel { color: %2; }")
                            .arg(Colors::tablesText().name(), Colors::tablesSubText().name()));
    // The date as the other rows show theirs: italic, a little smaller.
    QFont italic = cell->subtitleLabel()->font();
    italic.setItalic(true);
    italic.setPointSizeF(italic.pointSizeF() * 0.85);
    cell->subtitleLabel()->setFont(italic);
    cell->titleLabel()->setText(entry.b);
    cell->subtitleLabel()->setText(entry.t);
    const QList<qint64> arguments = entry.ap.value_or(QList<qint64>());
    cell->setModalAudioController(talkScreen.modalAudioController());
    // A recording id is a 32-bit number (0, none, for any other); a duration in milliseconds
    // is shown in whole seconds up to the cell's longest.
    const qint64 recordingId = arguments.isEmpty() ? 0 : arguments.at(0);
    cell->setRecordingId(recordingId >= 0 && recordingId <= std::numeric_limits<std::uint32_t>::max()
                             ? static_cast<std::uint32_t>(recordingId)
                             : 0u);
    const qint64 seconds = arguments.size() < 2 ? 0 : arguments.at(1) / 1000;
    cell->setDuration(static_cast<int>(std::clamp<qint64>(seconds, 0, AudioRecordingMessageCell::MaximumDurationSeconds)));
    return cell;
}

void MyMessagesViewController::reloadData() {
    ScreenStyle::showTextWhenEmpty(table, StringTable::text(tableName, QStringLiteral("NO_MESSAGES")));
    // Rows are refilled in place: the expanded recording's row keeps its cell, and with it its
    // playback.
    const int rows = numberOfRows();
    while (table->count() > rows) {
        delete table->takeItem(table->count() - 1);
    }
    while (table->count() < rows) {
        new QListWidgetItem(table);
    }
    QList<int> all;
    for (int row = 0; row < rows; ++row) {
        all.append(row);
    }
    reloadRows(all);
}

void MyMessagesViewController::reloadRows(const QList<int>& rows) {
    for (int row : rows) {
        QListWidgetItem* item = table->item(row);
        if (!item) {
            continue;
        }
        item->setSizeHint(QSize(0, rowHeightAt(row)));
        QWidget* cell = cellForRow(row);
        QWidget* old = table->itemWidget(item);
        if (cell != old) {
            // The list deletes the old cell later; it must not show meanwhile.
            if (old) {
                old->hide();
            }
            table->setItemWidget(item, cell);
        }
    }
}

void MyMessagesViewController::collapseSelected() {
    if (auto* selectable = dynamic_cast<SelectableMessageCell*>(selected.data())) {
        selectable->setSelectedCell(false);
    }
    selected = nullptr;
}

void MyMessagesViewController::rowTapped(int row) {
    if (row < 0 || row >= numberOfRows()) {
        return;
    }
    if (row >= messages.size()) {
        operationValue = LoadPage;
        startRequest();
        table->clearSelection();
        return;
    }
    if (row == highlighted) {
        return;
    }
    QList<int> reload;
    if (fullHeightForCellDict(messages.at(row)) != rowHeight) {
        reload.append(row);
    }
    if (highlighted >= 0 && highlighted < messages.size() &&
        fullHeightForCellDict(messages.at(highlighted)) != rowHeight) {
        reload.append(highlighted);
    }
    collapseSelected();
    highlighted = row;
    reloadRows(reload);
    selected = cellAt(row);
    if (auto* selectable = dynamic_cast<SelectableMessageCell*>(selected.data())) {
        selectable->setSelectedCell(true);
    }
}

void MyMessagesViewController::commitDelete(int row) {
    if (row < 0 || row >= messages.size()) {
        return;
    }
    deletingRow = row;
    operationValue = DeleteEntry;
    startRequest();
}

bool MyMessagesViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        commitDelete(table->currentRow());
        return true;
    }
    return DismissableNavigationViewController::eventFilter(watched, event);
}

void MyMessagesViewController::rpcMakeRequest(PendingRequestViewController* requestBridge) {
    bool sent = false;
    if (operationValue == LoadPage) {
        GetParticipantMessageLogRequest request;
        request.set_start_offset(static_cast<uint32_t>(fetched));
        request.set_max_message_count(pageSize);
        sent = callService(&CDistributedGandryClient::getGandryClientMessageLogService, talkScreen,
                           [&](CGandryClientMessageLogService& service, CRpcEndPoint* endPoint) {
                               service.getMessages(endPoint, request, requestBridge->notificationCallback());
                           });
    } else if (deletingRow >= 0 && deletingRow < messages.size()) {
        ParticipantMessageLogDeleteRequest request;
        request.set_message_id(messages.at(deletingRow).i);
        sent = callService(&CDistributedGandryClient::getGandryClientMessageLogService, talkScreen,
                           [&](CGandryClientMessageLogService& service, CRpcEndPoint* endPoint) {
                               service.deleteMessage(endPoint, request, requestBridge->notificationCallback());
                           });
    }
    if (!sent) {
        requestBridge->dismiss();
    }
}

void MyMessagesViewController::rpcRequestDoneResponseHandle(PendingRequestViewController* requestBridge,
                                                            const RefCountedObjectWrapper& response,
                                                            const CRpcClientHandle*) {
    requestBridge->dismiss();
    if (operationValue == DeleteEntry) {
        const int previous = highlighted;
        collapseSelected();
        highlighted = -1;
        if (deletingRow >= 0 && deletingRow < messages.size()) {
            messages.removeAt(deletingRow);
            delete table->takeItem(deletingRow);
        }
        // The row that was expanded shows at its normal height again.
        if (previous >= 0 && previous != deletingRow) {
            reloadRows({previous > deletingRow ? previous - 1 : previous});
        }
        deletingRow = -1;
        return;
    }
    const auto* reply = response.objectAs<CGetParticipantMessageLogResponse>();
    const int count = reply ? reply->message().messages_size() : 0;
    if (reply) {
        for (const ParticipantMessageLogEntry& message : reply->message().messages()) {
            messages.append(entryFromMessage(message));
        }
    }
    if (fetched == 0) {
        // The first page has been seen: the talk screen's message-waiting button goes. The app
        // icon has no badge to clear on the desktop.
        talkScreen.resetMWI();
    }
    fetched += count;
    all = count < pageSize;
    QPointer<QWidget> expanded = selected;
    reloadData();
    if (highlighted >= 0 && cellAt(highlighted) != expanded) {
        // The expanded row got a new cell: the new one takes the selection.
        collapseSelected();
        selected = cellAt(highlighted);
        if (auto* selectable = dynamic_cast<SelectableMessageCell*>(selected.data())) {
            selectable->setSelectedCell(true);
        }
    }
}

void MyMessagesViewController::viewDismissed() { collapseSelected(); }

void MyMessagesViewController::donePressed() {
    viewDismissed();
    ScreenNavigation::dismissNavigation(this, standaloneValue ? nullptr : modalParentViewController());
}

void MyMessagesViewController::friendsAccessoryButtonPressed() {
    auto* manager = new AllFriendsManagerViewController;
    manager->setFriendsController(talkScreen.friendsController());
    manager->setCurrentUsername(talkScreen.gandryUsername());
    ScreenNavigation::push(this, manager);
}
