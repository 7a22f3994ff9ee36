#pragma once

#include <QtGui/QColor>

// The screens' shared colours. Each call returns a new colour; all but tablesBackground are
// opaque, and the components are exact multiples of 1/255.
class Colors {
public:
    Colors() = delete;

    static QColor pttGreen();
    static QColor pttAmber();
    static QColor pttAmberDimmed();
    static QColor pttRed();
    static QColor pttFriends();
    static QColor pttFriendsDimmed();
    static QColor pttHitGreen();
    static QColor pttHitAmber();
    static QColor pttHitFriends();
    static QColor pttGray();
    static QColor pttOrange();
    static QColor tablesBackground();
    static QColor tablesText();
    static QColor tablesSubText();
    static QColor tablesSeparator();
};
