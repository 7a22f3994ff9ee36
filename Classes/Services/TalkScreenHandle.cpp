#include "Classes/Services/TalkScreenHandle.h"

#include "Classes/Services/ModalPresentation.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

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

CDistributedGandryClient* TalkScreenHandle::gandryClient() const {
    TalkScreen* talk = screen();
    return talk ? talk->gandryClient() : nullptr;
}

AUAudioController* TalkScreenHandle::audioController() const {
    TalkScreen* talk = screen();
    return talk ? talk->audioController() : nullptr;
}

FriendsController* TalkScreenHandle::friendsController() const {
    TalkScreen* talk = screen();
    return talk ? talk->friendsController() : nullptr;
}

FrequencyLocksController* TalkScreenHandle::frequencyLocksController() const {
    TalkScreen* talk = screen();
    return talk ? talk->frequencyLocksController() : nullptr;
}

ModalAudioController* TalkScreenHandle::modalAudioController() const {
    TalkScreen* talk = screen();
    return talk ? talk->modalAudioController() : nullptr;
}

QString TalkScreenHandle::gandryUsername() const {
    TalkScreen* talk = screen();
    return talk ? talk->gandryUsername() : QString();
}

QString TalkScreenHandle::gandryAuthenticationType() const {
    TalkScreen* talk = screen();
    return talk ? talk->gandryAuthenticationType() : QString();
}

int TalkScreenHandle::frequency() const {
    TalkScreen* talk = screen();
    return talk ? talk->frequency() : 0;
}

QLabel* TalkScreenHandle::pttButtonBackground() const {
    TalkScreen* talk = screen();
    return talk ? talk->pttButtonBackground() : nullptr;
}

void TalkScreenHandle::resetMWI() const {
    if (TalkScreen* talk = screen()) {
        talk->resetMWI();
    }
}

void TalkScreenHandle::tuneToFrequency(int frequency) const {
    if (TalkScreen* talk = screen()) {
        talk->tuneToFrequency(frequency);
    }
}

void TalkScreenHandle::startAuthentication() const {
    if (TalkScreen* talk = screen()) {
        talk->startAuthentication();
    }
}

void TalkScreenHandle::setGandryPassword(const QString& password) const {
    if (TalkScreen* talk = screen()) {
        talk->setGandryPassword(password);
    }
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
