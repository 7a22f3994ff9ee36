#pragma once

#include <QtCore/QAbstractAnimation>
#include <QtCore/QObject>

namespace TestSupport {

// Brings every running animation under `root` to its end at once, then any animation that an
// ending one started, and so on; answers how many were ended.
inline int finishAnimations(QObject* root) {
    int ended = 0;
    for (int round = 0; round < 50; ++round) {
        bool found = false;
        for (QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>()) {
            if (animation->group() || animation->state() != QAbstractAnimation::Running) {
                continue;
            }
            found = true;
            ++ended;
            animation->setCurrentTime(animation->totalDuration());
        }
        if (!found) {
            break;
        }
    }
    return ended;
}

inline int runningAnimations(QObject* root) {
    int running = 0;
    for (QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>()) {
        if (!animation->group() && animation->state() == QAbstractAnimation::Running) {
            ++running;
        }
    }
    return running;
}

} // namespace TestSupport
