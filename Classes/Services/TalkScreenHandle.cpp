#include "Classes/Services/TalkScreenHandle.h"

#include "Classes/Services/ModalPresentation.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <type_traits>
#include <vector>

struct TalkScreenHandle::State {
    // Null once the talk screen has ended.
    TalkScreen* screen = nullptr;
    // What closes when it ends, in the order given.
    std::vector<QPointer<QWidget>> closing;
};

std::weak_ptr<TalkScreenHandle::State>& TalkScreenHandle::currentState() {
    static std::weak_ptr<State> state;
    return state;
}

TalkScreenHandle TalkScreenHandle::current() {
    return TalkScreenHandle(currentState().lock());
}

TalkScreen* TalkScreenHandle::screen() const {
    return state ? state->screen : nullptr;
}

bool TalkScreenHandle::isLive() const {
    return screen() != nullptr;
}

namespace {

// The talk screen's answer, or nothing (null, empty, 0) without one.
template <class Value> Value ask(TalkScreen* talk, Value (TalkScreen::*question)() const) {
    return talk ? (talk->*question)() : Value();
}

// Asks the talk screen to do something; nothing without one.
template <class... Arguments>
void tell(TalkScreen* talk, void (TalkScreen::*request)(Arguments...),
          const std::decay_t<Arguments>&... arguments) {
    if (talk) {
        (talk->*request)(arguments...);
    }
}

} // namespace

CDistributedGandryClient* TalkScreenHandle::gandryClient() const {
    return ask(screen(), &TalkScreen::gandryClient);
}
AUAudioController* TalkScreenHandle::audioController() const {
    return ask(screen(), &TalkScreen::audioController);
}
FriendsController* TalkScreenHandle::friendsController() const {
    return ask(screen(), &TalkScreen::friendsController);
}
FrequencyLocksController* TalkScreenHandle::frequencyLocksController() const {
    return ask(screen(), &TalkScreen::frequencyLocksController);
}
ModalAudioController* TalkScreenHandle::modalAudioController() const {
    return ask(screen(), &TalkScreen::modalAudioController);
}
QString TalkScreenHandle::gandryUsername() const {
    return ask(screen(), &TalkScreen::gandryUsername);
}
QString TalkScreenHandle::gandryAuthenticationType() const {
    return ask(screen(), &TalkScreen::gandryAuthenticationType);
}
int TalkScreenHandle::frequency() const {
    return ask(screen(), &TalkScreen::frequency);
}
QLabel* TalkScreenHandle::pttButtonBackground() const {
    return ask(screen(), &TalkScreen::pttButtonBackground);
}

void TalkScreenHandle::resetMWI() const {
    tell(screen(), &TalkScreen::resetMWI);
}
void TalkScreenHandle::tuneToFrequency(int frequency) const {
    tell(screen(), &TalkScreen::tuneToFrequency, frequency);
}
void TalkScreenHandle::startAuthentication() const {
    tell(screen(), &TalkScreen::startAuthentication);
}
QVariantList TalkScreenHandle::ignoreList() const {
    return ask(screen(), &TalkScreen::getIgnoreList);
}
void TalkScreenHandle::removeIgnoreListEntryForUsername(const QString& username) const {
    tell(screen(), &TalkScreen::removeIgnoreListEntryForUsername, username);
}
void TalkScreenHandle::setGandryPassword(const QString& password) const {
    tell(screen(), &TalkScreen::setGandryPassword, password);
}

void TalkScreenHandle::closeWithTalkScreen(QWidget* screenToClose) const {
    if (!state || screenToClose == nullptr) {
        return;
    }
    if (state->screen == nullptr) {
        QTimer::singleShot(0, screenToClose, [screenToClose] { closeScreen(screenToClose); });
        return;
    }
    std::erase_if(state->closing, [](const QPointer<QWidget>& widget) { return widget.isNull(); });
    state->closing.emplace_back(screenToClose);
}

void TalkScreenHandle::closeScreen(QWidget* screenToClose) {
    if (screenToClose == nullptr) {
        return;
    }
    // The outermost modal layer that holds the screen goes, with every screen in it.
    QWidget* layer = nullptr;
    for (QWidget* widget = screenToClose; widget != nullptr; widget = widget->parentWidget()) {
        if (ModalPresentation::presentingViewController(widget) != nullptr) {
            layer = widget;
        }
    }
    if (layer != nullptr) {
        ModalPresentation::dismiss(layer, false);
        return;
    }
    if (screenToClose->isWindow()) {
        screenToClose->close();
        return;
    }
    // Inside something that is not the talk screen's to close: the screen alone goes.
    screenToClose->hide();
    screenToClose->deleteLater();
}

TalkScreenLife::TalkScreenLife(TalkScreen* screen) : state(std::make_shared<TalkScreenHandle::State>()) {
    state->screen = screen;
    TalkScreenHandle::currentState() = state;
}

TalkScreenLife::~TalkScreenLife() {
    end();
}

bool TalkScreenLife::hasEnded() const {
    return state->screen == nullptr;
}

void TalkScreenLife::end() {
    if (hasEnded()) {
        return;
    }
    // Every handle goes empty first, so that nothing a closing screen does reaches the talk
    // screen any more.
    state->screen = nullptr;
    if (TalkScreenHandle::currentState().lock() == state) {
        TalkScreenHandle::currentState().reset();
    }
    const std::vector<QPointer<QWidget>> closing = std::move(state->closing);
    state->closing.clear();
    for (auto it = closing.rbegin(); it != closing.rend(); ++it) {
        TalkScreenHandle::closeScreen(it->data());
    }
}
