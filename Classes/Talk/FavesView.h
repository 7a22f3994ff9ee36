#pragma once

#include <QtCore/QRect>
#include <QtWidgets/QWidget>

#include <array>
#include <cstdint>

class CustomFontLCDDot;
class QLabel;

class FavesViewDelegate {
public:
    virtual ~FavesViewDelegate() = default;
    virtual void faveTouchDown(std::int32_t slot) = 0;
    virtual void faveTouchUp() = 0;
};

// A strip of four favourite slots over a background per mode (0 amber, 1 green); a press inside
// its box picks the quarter it falls in. The delegate is not held. Main thread.
class FavesView : public QWidget {
    Q_OBJECT
public:
    FavesView(const QRect& frame, QWidget* parent = nullptr);

    void setFavesMode(int mode);
    void setFaveTextText(int slot, const QString& text);

    FavesViewDelegate* delegate() const { return delegateValue; }
    void setDelegate(FavesViewDelegate* value) { delegateValue = value; }

    std::int32_t touchedFaveIndex() const { return touchedFaveIndexValue; }
    QLabel* background() const { return backgroundValue; }
    CustomFontLCDDot* faveLabel(int slot) const { return favesLabels.at(std::size_t(slot)); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint centre() const;

    QLabel* backgroundValue = nullptr;
    std::array<CustomFontLCDDot*, 4> favesLabels{};
    std::int32_t touchedFaveIndexValue = -1;
    FavesViewDelegate* delegateValue = nullptr;
};
