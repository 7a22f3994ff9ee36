#include "tests/Classes/support/ScreenCheck.h"

#include "Classes/Services/ElidingLabel.h"
#include "Classes/Services/ModalPresentation.h"
#include "tests/Classes/support/AnimationTestSupport.h"
#include "tests/Classes/support/ScreenshotTestSupport.h"
#include "tests/support/QtTestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeView>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace TestSupport {

namespace {

// The least contrast between a text and what lies behind it.
constexpr double leastContrast = 4.5;
// The room a text keeps from a button it does not belong to.
constexpr int textRoom = 3;

// sRGB component (0..255) to its linear light, once for every value.
const std::array<double, 256>& linearTable() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> values{};
        for (int value = 0; value < 256; ++value) {
            const double c = value / 255.0;
            values[value] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return values;
    }();
    return table;
}

double luminance(QRgb colour) {
    const auto& linear = linearTable();
    return 0.2126 * linear[qRed(colour)] + 0.7152 * linear[qGreen(colour)] + 0.0722 * linear[qBlue(colour)];
}

double ratio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

QRect globalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// The part of the widget its parents let show, in global coordinates.
QRect visibleClip(const QWidget* widget) {
    QRect clip = globalRect(widget);
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr && !clip.isEmpty();
         parent = parent->isWindow() ? nullptr : parent->parentWidget()) {
        clip &= globalRect(parent);
    }
    return clip;
}

// Whether a later sibling of the widget, or of one of its parents, covers that parent whole: a
// presented screen, a sheet or an overlay lies over it.
bool coveredByLayer(const QWidget* widget) {
    for (const QWidget* child = widget; child != nullptr && !child->isWindow(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        if (parent == nullptr) {
            break;
        }
        const QObjectList& siblings = parent->children();
        for (qsizetype index = siblings.indexOf(const_cast<QWidget*>(child)) + 1; index < siblings.size(); ++index) {
            const auto* sibling = qobject_cast<const QWidget*>(siblings.at(index));
            if (sibling != nullptr && !sibling->isWindow() && sibling->isVisible() &&
                sibling->geometry().contains(parent->rect())) {
                return true;
            }
        }
    }
    return false;
}

// A screen or an overlay lying over what its parent shows: a presented screen, a screen of
// ours covering another, a sheet, the request overlay.
bool isScreenLayer(const QWidget* layer) {
    const QWidget* parent = layer->parentWidget();
    const QObjectList& siblings = parent->children();
    const qsizetype position = siblings.indexOf(const_cast<QWidget*>(layer));
    bool overSomething = false;
    for (qsizetype index = 0; index < position && !overSomething; ++index) {
        const auto* below = qobject_cast<const QWidget*>(siblings.at(index));
        overSomething = below != nullptr && !below->isWindow() && below->isVisible() &&
                        below->geometry().intersects(layer->geometry());
    }
    const QString kind = QString::fromLatin1(layer->metaObject()->className());
    return overSomething && (ModalPresentation::presentingViewController(layer) != nullptr ||
                             kind.endsWith(QLatin1String("ViewController")) || layer->inherits("NavigationController") ||
                             layer->inherits("ActionSheet") || layer->objectName() == QLatin1String("PendingRequest"));
}

bool isAncestor(const QWidget* ancestor, const QWidget* widget) {
    for (const QWidget* parent = widget; parent != nullptr; parent = parent->parentWidget()) {
        if (parent == ancestor) {
            return true;
        }
    }
    return false;
}

// "QLabel#whisperLabel in MainViewController": the widget and the nearest screen of ours holding it.
QString describe(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) {
        name += QLatin1Char('#') + widget->objectName();
    }
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        const QString className = QString::fromLatin1(parent->metaObject()->className());
        if (!className.startsWith(QLatin1Char('Q'))) {
            return name + QStringLiteral(" in ") + className;
        }
    }
    return name;
}

QString quoted(const QString& text) {
    QString line = text.simplified();
    if (line.size() > 40) {
        line = line.left(37) + QStringLiteral("...");
    }
    return QLatin1Char('"') + line + QLatin1Char('"');
}

QColor colourOf(const QWidget* widget, QPalette::ColorRole role) {
    const QPalette::ColorGroup group = !widget->isEnabled()           ? QPalette::Disabled
                                       : widget->isActiveWindow() ? QPalette::Active
                                                                  : QPalette::Inactive;
    return widget->palette().color(group, role);
}

bool showsContent(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return !label->pixmap().isNull();
    }
    static const char* const kinds[] = {"QAbstractScrollArea", "AudioBarsView", "UsersView", "SliderDialView",
                                        "ChannelFrequencyView", "FeaturedPopularityView"};
    return std::any_of(std::begin(kinds), std::end(kinds), [widget](const char* kind) { return widget->inherits(kind); });
}

QList<QWidget*> shownWindows(QWidget* window) {
    QList<QWidget*> windows{window};
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && !other->isMinimized() &&
            !(other->windowType() == Qt::ToolTip || other->windowType() == Qt::Desktop)) {
            windows.append(other);
        }
    }
    return windows;
}

} // namespace

// One visible text: what it says, in which colour, where its glyphs go (global coordinates),
// what part of the screen shows it, and whether it fits.
struct ScreenCheck::Text {
    const QWidget* widget = nullptr;
    QString what;
    QString text;
    QColor colour;
    QRect box;
    QRect clip;
    QString cut;
    bool checkContrast = true;
};

ScreenCheck::ScreenCheck(QString folder) : folder(std::move(folder)) {}

double ScreenCheck::contrast(const QColor& a, const QColor& b) { return ratio(luminance(a.rgb()), luminance(b.rgb())); }

QRect ScreenCheck::onShot(const QWidget* widget) const { return globalRect(widget).translated(-area.topLeft()); }

QImage ScreenCheck::grabOf(const QWidget* widget) const {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            window->repaint();
        }
    }
    return grabArea(globalRect(widget));
}

QImage ScreenCheck::grabArea(const QRect& region) const {
    QScreen* screenOfApp = QGuiApplication::primaryScreen();
    return screenOfApp->grabWindow(0, region.x(), region.y(), region.width(), region.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Ends the animations, repaints and reads the screen back until two readings agree.
QImage ScreenCheck::settle(const QList<QWidget*>& windows) {
    for (QWidget* window : windows) {
        finishAnimations(window);
    }
    QImage last;
    QDeadlineTimer deadline(std::chrono::seconds(3));
    for (;;) {
        QCoreApplication::processEvents();
        for (QWidget* window : windows) {
            window->repaint();
        }
        QImage now = grabArea(area);
        if (now == last || deadline.hasExpired()) {
            return now;
        }
        last = std::move(now);
        waitUntil([] { return false; }, std::chrono::milliseconds(60));
    }
}

QStringList ScreenCheck::look(QWidget* window, const QString& name) {
    screen = name;
    looked.append(name);
    QCoreApplication::processEvents();
    const QList<QWidget*> windows = shownWindows(window);
    area = QRect();
    for (QWidget* shown : windows) {
        area |= shown->frameGeometry();
    }
    area &= QGuiApplication::primaryScreen()->geometry();
    shotValue = settle(windows);
    QDir().mkpath(folder);
    shotValue.save(folder + QStringLiteral("/walk-") + name + QStringLiteral(".png"));

    QStringList faults;
    QList<Text> texts;
    QList<QRect> over;
    for (QWidget* shown : windows.mid(1)) {
        over.append(shown->frameGeometry());
    }
    collect(window, over, texts, faults);
    for (QWidget* shown : windows.mid(1)) {
        collect(shown, {}, texts, faults);
    }

    const bool dump = qEnvironmentVariableIsSet("ZELK_SCREEN_CHECK_DUMP");
    for (const Text& text : texts) {
        if (dump) {
            qInfo("%s: %s %s box %d,%d %dx%d clip %d,%d %dx%d", qPrintable(name), qPrintable(describe(text.widget)),
                  qPrintable(quoted(text.text)), text.box.x(), text.box.y(), text.box.width(), text.box.height(),
                  text.clip.x(), text.clip.y(), text.clip.width(), text.clip.height());
        }
        const QString who = describe(text.widget) + QLatin1Char(' ') + quoted(text.text) + QStringLiteral(": ");
        if (!text.cut.isEmpty()) {
            faults.append(who + text.cut);
        }
        if (text.checkContrast) {
            const double measured = measuredContrast(text);
            if (measured < leastContrast) {
                faults.append(who + QStringLiteral("contrast %1:1 (text %2)")
                                        .arg(measured, 0, 'f', 2)
                                        .arg(text.colour.name()));
            }
        }
    }
    // Texts over each other, and texts reaching partly over a button.
    for (qsizetype first = 0; first < texts.size(); ++first) {
        const Text& a = texts.at(first);
        const QRect shownA = a.box & a.clip;
        for (qsizetype second = first + 1; second < texts.size(); ++second) {
            const Text& b = texts.at(second);
            if (isAncestor(a.widget, b.widget) || isAncestor(b.widget, a.widget) || a.widget->window() != b.widget->window()) {
                continue;
            }
            const QRect both = shownA & (b.box & b.clip);
            if (both.width() >= 2 && both.height() >= 2) {
                faults.append(describe(a.widget) + QLatin1Char(' ') + quoted(a.text) + QStringLiteral(": overlaps ") +
                              describe(b.widget) + QLatin1Char(' ') + quoted(b.text) +
                              QStringLiteral(" by %1x%2").arg(both.width()).arg(both.height()));
            }
        }
        for (QWidget* shown : windows) {
            for (const QAbstractButton* button : shown->findChildren<QAbstractButton*>()) {
                if (!button->isVisible() || button->window() != a.widget->window() || isAncestor(button, a.widget) ||
                    isAncestor(a.widget, button) || coveredByLayer(button)) {
                    continue;
                }
                // A text keeps a little room from the buttons beside it.
                const QRect buttonArea = globalRect(button) & visibleClip(button);
                const int room = qobject_cast<const QAbstractButton*>(a.widget) != nullptr ? 0 : textRoom;
                const QRect both = shownA.adjusted(-room, -room, room, room) & buttonArea;
                if (both.width() >= 1 && both.height() >= 1 && !buttonArea.contains(shownA)) {
                    faults.append(describe(a.widget) + QLatin1Char(' ') + quoted(a.text) +
                                  QStringLiteral(": reaches over the button ") + describe(button) +
                                  QStringLiteral(" by %1x%2").arg(both.width()).arg(both.height()));
                }
            }
        }
    }
    checkLayers(windows, faults);
    for (QString& fault : faults) {
        fault.prepend(name + QStringLiteral(": "));
    }
    return faults;
}

void ScreenCheck::collect(QWidget* window, const QList<QRect>& over, QList<Text>& texts, QStringList& faults) {
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    const auto hidden = [&over](const QRect& shown) {
        return std::any_of(over.begin(), over.end(), [&shown](const QRect& top) { return top.intersects(shown); });
    };
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || widget->window() != window || coveredByLayer(widget)) {
            continue;
        }
        if (showsContent(widget) && (widget->width() <= 0 || widget->height() <= 0)) {
            faults.append(describe(widget) + QStringLiteral(": shown with a size of %1x%2")
                                                 .arg(widget->width())
                                                 .arg(widget->height()));
        }
        const QRect clip = visibleClip(widget);
        if (clip.isEmpty() || hidden(clip)) {
            continue;
        }
        const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
        const QFontMetrics metrics = widget->fontMetrics();
        Text text;
        text.widget = widget;
        text.clip = clip;
        text.checkContrast = widget->isEnabled();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty() || !label->pixmap().isNull()) {
                continue;
            }
            const int margin = label->margin();
            const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            QRect box;
            if (rich) {
                QTextDocument document;
                document.setDefaultFont(label->font());
                document.setDocumentMargin(0);
                document.setHtml(label->text());
                document.setTextWidth(label->wordWrap() ? room.width() : -1);
                const QSize needed = document.size().toSize();
                box = QStyle::alignedRect(label->layoutDirection(), label->alignment(), needed, room);
                text.text = document.toPlainText();
            } else {
                // A label that elides is measured with the text it shows.
                const auto* eliding = qobject_cast<const ElidingLabel*>(label);
                const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
                box = metrics.boundingRect(room, flags, eliding != nullptr ? eliding->shownText() : label->text());
                // Its lines need the font's line spacing each, the last one its ascent and descent.
                const int lines = std::max(1, (box.height() + metrics.lineSpacing() / 2) / metrics.lineSpacing());
                box.setHeight((lines - 1) * metrics.lineSpacing() + metrics.ascent() + metrics.descent());
                box = QStyle::alignedRect(label->layoutDirection(), label->alignment(), box.size(), room);
                text.text = label->text();
            }
            text.colour = colourOf(label, label->foregroundRole());
            text.box = box.translated(origin);
            if (box.width() > room.width() + 1 || box.height() > room.height() + 1) {
                text.cut = QStringLiteral("needs %1x%2, has %3x%4")
                               .arg(box.width())
                               .arg(box.height())
                               .arg(room.width())
                               .arg(room.height());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (button->text().isEmpty()) {
                continue;
            }
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            QRect room;
            QPalette::ColorRole role = QPalette::WindowText;
            if (qobject_cast<QCheckBox*>(button) != nullptr || qobject_cast<QRadioButton*>(button) != nullptr) {
                room = button->style()->subElementRect(qobject_cast<QCheckBox*>(button) != nullptr
                                                           ? QStyle::SE_CheckBoxContents
                                                           : QStyle::SE_RadioButtonContents,
                                                       &option, button);
            } else {
                room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
                role = QPalette::ButtonText;
            }
            QSize needed(metrics.horizontalAdvance(QString(button->text()).remove(QLatin1Char('&'))),
                         metrics.ascent() + metrics.descent());
            if (!button->icon().isNull() && qobject_cast<QPushButton*>(button) != nullptr) {
                needed = QSize(needed.width() + button->iconSize().width() + 4,
                               std::max(needed.height(), button->iconSize().height()));
            }
            // A push button's text may sit anywhere across it (its style sheet aligns it).
            const QRect box = QStyle::alignedRect(button->layoutDirection(),
                                                  role == QPalette::ButtonText ? Qt::AlignCenter
                                                                               : Qt::AlignLeft | Qt::AlignVCenter,
                                                  role == QPalette::ButtonText
                                                      ? QSize(std::max(needed.width(), room.width()), needed.height())
                                                      : needed,
                                                  room);
            text.text = button->text();
            text.colour = colourOf(button, role);
            text.box = box.translated(origin);
            if (needed.width() > room.width() + 1 || needed.height() > room.height() + 1) {
                text.cut = QStringLiteral("needs %1x%2, has %3x%4")
                               .arg(needed.width())
                               .arg(needed.height())
                               .arg(room.width())
                               .arg(room.height());
            }
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            if (field->text().isEmpty() || field->echoMode() != QLineEdit::Normal) {
                continue;
            }
            text.text = field->text();
            text.colour = colourOf(field, QPalette::Text);
            const QRect room = field->contentsRect().adjusted(2, 1, -2, -1);
            text.box = QStyle::alignedRect(field->layoutDirection(), field->alignment(),
                                           QSize(std::min(metrics.horizontalAdvance(text.text), room.width()),
                                                 metrics.ascent() + metrics.descent()),
                                           room)
                           .translated(origin);
        } else if (qobject_cast<QTextEdit*>(widget) != nullptr || qobject_cast<QPlainTextEdit*>(widget) != nullptr) {
            auto* edit = qobject_cast<QAbstractScrollArea*>(widget);
            const QTextDocument* document = qobject_cast<QTextEdit*>(widget) != nullptr
                                                ? qobject_cast<QTextEdit*>(widget)->document()
                                                : qobject_cast<QPlainTextEdit*>(widget)->document();
            text.text = document->toPlainText();
            if (text.text.trimmed().isEmpty()) {
                continue;
            }
            QWidget* viewport = edit->viewport();
            text.colour = colourOf(viewport, QPalette::Text);
            const int margin = static_cast<int>(document->documentMargin());
            const QRect room = viewport->rect().adjusted(margin, margin, -margin, -margin);
            text.box = QFontMetrics(document->defaultFont())
                           .boundingRect(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text.text)
                           .intersected(room)
                           .translated(viewport->mapToGlobal(QPoint(0, 0)));
            text.clip &= visibleClip(viewport);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            if (group->title().isEmpty()) {
                continue;
            }
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            option.textAlignment = group->alignment();
            const QRect box = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            text.text = group->title();
            text.colour = colourOf(group, QPalette::WindowText);
            text.box = box.translated(origin);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            // The rows of a list: each a text of its own.
            QWidget* viewport = view->viewport();
            const QRect shownRows = viewport->rect();
            const QPoint viewportOrigin = viewport->mapToGlobal(QPoint(0, 0));
            const QRect viewportClip = visibleClip(viewport);
            QAbstractItemModel* model = view->model();
            if (model == nullptr) {
                continue;
            }
            std::vector<QModelIndex> rows;
            auto* tree = qobject_cast<QTreeView*>(view);
            for (QModelIndex index = tree != nullptr ? model->index(0, 0, view->rootIndex()) : QModelIndex();
                 tree != nullptr && index.isValid(); index = tree->indexBelow(index)) {
                rows.push_back(index);
            }
            if (tree == nullptr) {
                for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                    const auto* list = qobject_cast<QListView*>(view);
                    rows.push_back(model->index(row, list != nullptr ? list->modelColumn() : 0, view->rootIndex()));
                }
            }
            for (const QModelIndex& index : rows) {
                const QString line = index.data(Qt::DisplayRole).toString();
                const QRect rowArea = view->visualRect(index);
                if (line.isEmpty() || view->indexWidget(index) != nullptr || !rowArea.intersects(shownRows)) {
                    continue;
                }
                Text row;
                row.widget = view;
                row.text = line;
                row.checkContrast = view->isEnabled() && (index.flags() & Qt::ItemIsEnabled);
                const QVariant foreground = index.data(Qt::ForegroundRole);
                row.colour = foreground.canConvert<QBrush>() && foreground.value<QBrush>().style() != Qt::NoBrush
                                 ? foreground.value<QBrush>().color()
                                 : colourOf(view, view->selectionModel() != nullptr &&
                                                          view->selectionModel()->isSelected(index)
                                                      ? QPalette::HighlightedText
                                                      : QPalette::Text);
                const QVariant fontData = index.data(Qt::FontRole);
                const QFont font = fontData.canConvert<QFont>() ? fontData.value<QFont>() : view->font();
                const QFontMetrics rowMetrics(font);
                QRect box = rowArea;
                if (!index.data(Qt::DecorationRole).isNull()) {
                    box.setLeft(box.left() + view->iconSize().width() + 8);
                }
                const QVariant alignmentData = index.data(Qt::TextAlignmentRole);
                const auto alignment = alignmentData.isValid() ? Qt::Alignment(alignmentData.toInt())
                                                               : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
                const QSize needed(std::min(rowMetrics.horizontalAdvance(line.split(QLatin1Char('\n')).first()), box.width()),
                                   rowMetrics.ascent() + rowMetrics.descent());
                row.box = QStyle::alignedRect(view->layoutDirection(), alignment, needed, box.adjusted(3, 0, -3, 0))
                              .translated(viewportOrigin);
                row.clip = viewportClip & rowArea.translated(viewportOrigin);
                if (shownRows.contains(rowArea) && needed.height() > rowArea.height() + 1) {
                    row.cut = QStringLiteral("row needs %1 high, has %2").arg(needed.height()).arg(rowArea.height());
                }
                if (!hidden(row.clip)) {
                    texts.append(row);
                }
            }
            continue;
        } else {
            continue;
        }
        // A text whose glyphs reach past what its parents show is cut too.
        const QRect shown = text.box & text.clip;
        if (text.cut.isEmpty() && !text.clip.contains(text.box) && shown != text.box &&
            (text.box.height() - shown.height() > 1 || text.box.width() - shown.width() > 1)) {
            text.cut = QStringLiteral("%1x%2 of its %3x%4 show")
                           .arg(shown.width())
                           .arg(shown.height())
                           .arg(text.box.width())
                           .arg(text.box.height());
        }
        texts.append(text);
    }
}

// The contrast of a text with what lies behind it, read from the pixels around and under its
// glyphs, so that a list whose rows are painted in another colour than their palette names is
// measured as it shows: the most common colour there is the background; the pixels that stand
// apart from it (1.5:1 or more) are the glyphs, and their contrast with the background is taken
// near its top (the 90th percentile: the glyphs' cores, not their smoothed edges). When no pixel
// stands apart, the text is lost in its background: the contrast is that of the pixel nearest
// to standing apart. A thin text that never reaches its own colour fully, but shows it, is
// measured with that colour.
double ScreenCheck::measuredContrast(const Text& text) const {
    const QRect region = (text.box.adjusted(-2, -2, 2, 2) & text.clip).translated(-area.topLeft()) & shotValue.rect();
    if (region.width() * region.height() < 20) {
        return 21.0;
    }
    std::vector<QRgb> pixels;
    pixels.reserve(static_cast<size_t>(region.width() * region.height()));
    std::vector<int> buckets(4096, 0);
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shotValue.constScanLine(y));
        for (int x = region.left(); x <= region.right(); ++x) {
            pixels.push_back(line[x]);
            ++buckets[static_cast<size_t>((qRed(line[x]) >> 4) << 8 | (qGreen(line[x]) >> 4) << 4 | qBlue(line[x]) >> 4)];
        }
    }
    const size_t common = static_cast<size_t>(std::max_element(buckets.begin(), buckets.end()) - buckets.begin());
    double background = 0;
    int inCommon = 0;
    for (QRgb pixel : pixels) {
        if (static_cast<size_t>((qRed(pixel) >> 4) << 8 | (qGreen(pixel) >> 4) << 4 | qBlue(pixel) >> 4) == common) {
            background += luminance(pixel);
            ++inCommon;
        }
    }
    background /= std::max(1, inCommon);
    std::vector<double> apart;
    double nearest = 1.0;
    const QRgb own = text.colour.rgb();
    int ownShows = 0;
    for (QRgb pixel : pixels) {
        const double value = ratio(background, luminance(pixel));
        if (value >= 1.5) {
            apart.push_back(value);
            ownShows += std::abs(qRed(pixel) - qRed(own)) < 40 && std::abs(qGreen(pixel) - qGreen(own)) < 40 &&
                                std::abs(qBlue(pixel) - qBlue(own)) < 40
                            ? 1
                            : 0;
        }
        nearest = std::max(nearest, value);
    }
    if (apart.size() < 5) {
        return nearest;
    }
    auto high = apart.begin() + static_cast<std::ptrdiff_t>((apart.size() - 1) * 9 / 10);
    std::nth_element(apart.begin(), high, apart.end());
    const double shown = *high;
    if (shown < leastContrast && ownShows >= 3) {
        return std::max(shown, ratio(background, luminance(own)));
    }
    return shown;
}

// Puts a probe of a colour no screen uses right under every layer that lies over something, and
// counts the probe's pixels that show through the layer.
void ScreenCheck::checkLayers(const QList<QWidget*>& windows, QStringList& faults) {
    for (QWidget* window : windows) {
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        for (QWidget* layer : widgets) {
            QWidget* parent = layer->parentWidget();
            if (parent == nullptr || layer->isWindow() || !layer->isVisible() || layer->window() != window ||
                !layer->geometry().contains(parent->rect()) || coveredByLayer(layer)) {
                continue;
            }
            if (!isScreenLayer(layer)) {
                continue;
            }
            QRect shown = globalRect(layer) & visibleClip(layer);
            auto* probe = new QWidget(parent);
            probe->setObjectName(QStringLiteral("screenCheckProbe"));
            probe->setAttribute(Qt::WA_StyledBackground);
            probe->setStyleSheet(QStringLiteral("#screenCheckProbe { background-color: %1; }").arg(probeColour().name()));
            probe->setGeometry(parent->rect());
            probe->stackUnder(layer);
            probe->show();
            const QImage probed = settle(windows);
            delete probe;
            int through = 0;
            const QRect region = shown.translated(-area.topLeft()) & probed.rect();
            for (int y = region.top(); y <= region.bottom(); ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(probed.constScanLine(y));
                for (int x = region.left(); x <= region.right(); ++x) {
                    const QPoint global = QPoint(x, y) + area.topLeft();
                    bool underWindow = false;
                    for (QWidget* other : windows) {
                        underWindow = underWindow || (other != window && other->frameGeometry().contains(global));
                    }
                    through += (line[x] & 0xffffff) == (probeColour().rgb() & 0xffffff) && !underWindow ? 1 : 0;
                }
            }
            const int size = std::max(1, region.width() * region.height());
            if (through > std::max(30, size / 500)) {
                faults.append(describe(layer) + QStringLiteral(": see-through, %1% of it shows the screen below")
                                                    .arg(100.0 * through / size, 0, 'f', 1));
            }
        }
        for (QWidget* shownWindow : windows) {
            shownWindow->repaint();
        }
    }
}

} // namespace TestSupport
