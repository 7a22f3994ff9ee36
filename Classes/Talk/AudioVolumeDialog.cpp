#include "Classes/Talk/AudioVolumeDialog.h"

#include "Classes/Audio/AUAudioController.h"
#include "Classes/Services/ScreenStyle.h"
#include "Classes/Services/Settings.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

AudioVolumeDialog::AudioVolumeDialog(AUAudioController* audioController, QWidget* parent)
    : QDialog(parent), audio(audioController) {
    setObjectName(QStringLiteral("AudioVolumeDialog"));
    setWindowTitle(tr("Volume"));
    setWindowModality(Qt::WindowModal);
    ScreenStyle::makeDarkDialog(this);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("Voice volume"), this);
    layout->addWidget(label);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, 200);
    const float stored = audio != nullptr ? audio->getVolumeBoost() : Settings::sharedSettings().volumeBoost();
    slider->setValue(static_cast<int>(std::lround(stored * 100.0f)));
    layout->addWidget(slider);
    connect(slider, &QSlider::valueChanged, this, [this](int value) {
        if (audio != nullptr) {
            audio->setVolumeBoost(static_cast<float>(value) / 100.0f);
        }
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setAttribute(Qt::WA_DeleteOnClose);
}
