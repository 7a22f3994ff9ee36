#pragma once

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
namespace Ui {
class FrequencyKeyCell;
}

// One key in the owner's key list: the holder with a friend's or another user's icon, when the
// key was given and last used ("never" for a key never used), and the tick. Main thread.
class FrequencyKeyCell : public QWidget {
    Q_OBJECT
public:
    explicit FrequencyKeyCell(QWidget* parent = nullptr);
    ~FrequencyKeyCell() override;

    void setParticipantName(const QString& name);
    void setGivenDate(const QDateTime& date);
    void setLastUsedDate(const QDateTime& date);
    void setIsFriend(bool value);
    void setIsSelected(bool value);

    bool isFriend() const { return friendValue; }
    // The image names shown as the icon and the tick ("" for none).
    QString iconName() const { return icon; }
    QString accessoryName() const { return accessory; }
    QLabel* nameLabel() const;
    QLabel* dateGivenLabel() const;
    QLabel* dateLastUsedLabel() const;

private:
    std::unique_ptr<Ui::FrequencyKeyCell> ui;
    bool friendValue = false;
    QString icon;
    QString accessory;
};
