#include "Classes/Services/Colors.h"

namespace {

QColor fromBytes(int red, int green, int blue) {
    return QColor::fromRgbF(static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                            static_cast<float>(blue) / 255.0f, 1.0f);
}

} // namespace

QColor Colors::pttGreen() { return fromBytes(48, 255, 254); }
QColor Colors::pttAmber() { return fromBytes(255, 128, 0); }
QColor Colors::pttAmberDimmed() { return fromBytes(127, 64, 0); }
QColor Colors::pttRed() { return fromBytes(255, 0, 0); }
QColor Colors::pttFriends() { return fromBytes(0, 128, 0); }
QColor Colors::pttFriendsDimmed() { return fromBytes(0, 64, 0); }
QColor Colors::pttHitGreen() { return fromBytes(138, 251, 253); }
QColor Colors::pttHitAmber() { return fromBytes(242, 150, 70); }
QColor Colors::pttHitFriends() { return fromBytes(0, 255, 0); }
QColor Colors::pttGray() { return fromBytes(177, 177, 177); }
QColor Colors::pttOrange() { return fromBytes(100, 96, 50); }
// The named colours: clear, white and a grey of half brightness.
QColor Colors::tablesBackground() { return QColor(Qt::transparent); }
QColor Colors::tablesText() { return QColor(Qt::white); }
QColor Colors::tablesSubText() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f); }
QColor Colors::tablesSeparator() { return QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f); }
