#include "Classes/Channel/ChannelKeywordsViewController.h"

#include "Classes/Channel/ChannelSettingsViewController.h"
#include "Classes/Services/PendingRequestViewController.h"
#include "Classes/Services/SafeFormat.h"
#include "Classes/Services/StringTable.h"

#include "ClientFrequencyExtendedAttributesService.zelk.h"
#include "SetFrequencyExtendedAttributes.pb.h"

#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {
const QString table = QStringLiteral("ChannelKeywordsViewController");
}

ChannelKeywordsViewController::ChannelKeywordsViewController(const TalkScreenLinks& links,
                                                             const QString& originalKeywords, QWidget* parent)
    : DismissableNavigationViewController(parent), links(links), original(originalKeywords) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    textView = new QPlainTextEdit(this);
    textView->setObjectName(QStringLiteral("keywordsTextView"));
    column->addWidget(textView, 1);
    auto* help = new QPushButton(StringTable::text(table, QStringLiteral("BUTTON_HELP")), this);
    help->setObjectName(QStringLiteral("helpButton"));
    connect(help, &QPushButton::clicked, this, &ChannelKeywordsViewController::helpPressed);
    column->addWidget(help);

    const int frequency = links.gandryClient ? static_cast<int>(links.gandryClient->getCurrentFrequency()) : 0;
    setWindowTitle(formatText(StringTable::text(table, QStringLiteral("NAV_TITLE")), {frequencyTitle(frequency)}));
    QPushButton* save = installRightBarButton(this, StringTable::text(table, QStringLiteral("BUTTON_SAVE")));
    save->setEnabled(false);
    connect(save, &QPushButton::clicked, this, &ChannelKeywordsViewController::savePressed);
    if (!original.isEmpty()) {
        textView->setPlainText(original);
        textView->setStyleSheet(QStringLiteral("color: black;"));
    } else {
        textView->setPlainText(StringTable::text(table, QStringLiteral("KEYWORDS_HINT")));
        showingHint = true;
        textView->setStyleSheet(QStringLiteral("color: gray;"));
    }
    textView->installEventFilter(this);
    connect(textView, &QPlainTextEdit::cursorPositionChanged, save, [save] { save->setEnabled(true); });
    bridge = std::make_unique<PendingRequestViewController>(this);
}

ChannelKeywordsViewController::~ChannelKeywordsViewController() = default;

QPushButton* ChannelKeywordsViewController::saveButtonItem() const { return rightBarButton(const_cast<ChannelKeywordsViewController*>(this)); }

bool ChannelKeywordsViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textView && event->type() == QEvent::FocusIn) {
        textViewShouldBeginEditing();
    }
    return DismissableNavigationViewController::eventFilter(watched, event);
}

bool ChannelKeywordsViewController::textViewShouldBeginEditing() {
    // Only the hint is cleared: text the user typed stays when editing begins again.
    if (showingHint) {
        showingHint = false;
        const QSignalBlocker quiet(textView);
        textView->setPlainText(QString());
        textView->setStyleSheet(QStringLiteral("color: black;"));
    }
    return true;
}

void ChannelKeywordsViewController::savePressed() {
    textView->clearFocus();
    bridge->startInView(ScreenNavigation::overlayHost(this));
}

void ChannelKeywordsViewController::rpcMakeRequest(PendingRequestViewController* requestBridge) {
    SetFrequencyExtendedAttributesRequest request;
    request.set_frequency(links.gandryClient ? links.gandryClient->getCurrentFrequency() : 0);
    request.mutable_extended_attributes()->set_search_keywords(textView->toPlainText().toStdString());
    const bool sent =
        callService(&CDistributedGandryClient::getClientFrequencyExtendedAttributesService, links.gandryClient,
                    [&](CClientFrequencyExtendedAttributesService& service, CRpcEndPoint* endPoint) {
                        service.setExtendedAttributes(endPoint, request, requestBridge->notificationCallback());
                    });
    if (!sent) {
        requestBridge->dismiss();
    }
}

void ChannelKeywordsViewController::rpcRequestDoneResponseHandle(PendingRequestViewController* requestBridge,
                                                                 const RefCountedObjectWrapper&,
                                                                 const CRpcClientHandle*) {
    requestBridge->dismiss();
    if (delegateValue) {
        delegateValue->channelKeywordsChanged(textView->toPlainText());
    }
    ScreenNavigation::pop(this);
}

void ChannelKeywordsViewController::helpPressed() { ChannelSettingsViewController::presentHelp(this); }
