#include "window/site/site_board.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "settings/text_helpers.h"
#include "site/live/site_document.h"
#include "site/run/output_names.h"
#include "window/shared/machine_state_view.h"
#include "window/site/site_texts.h"

namespace cmdlookup {

namespace t = site_texts;

namespace {

constexpr int kTileWidth = 204;
constexpr int kTileHeight = 76;
// A machine with named outputs: its names on two rows under the lamps (odd outputs on the first,
// even ones on the second), each as wide as two lamps, so that four characters are read whole.
constexpr int kNamedTileHeight = 90;
constexpr int kGap = 4;
constexpr int kPad = 5;
constexpr int kLamp = 16;
constexpr int kLampPitch = 24;
constexpr int kLampTop = 22;
constexpr int kTickMs = 1000;

const QColor kSilentBack(0xE4, 0xE4, 0xE4);
const QColor kSilentText(0x80, 0x80, 0x80);
const QColor kFault(0xB0, 0x10, 0x10);
const QColor kLockColour(0xC0, 0x7A, 0x10);

QString Clock(qint64 ms, const QString& format) {
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(format);
}

// Tiles side by side as long as the width takes them, then on the next row.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~FlowLayout() override {
        while (QLayoutItem* item = takeAt(0)) {
            delete item;
        }
    }
    void addItem(QLayoutItem* item) override { items_ << item; }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return items_.value(i); }
    QLayoutItem* takeAt(int i) override {
        return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override { return {kTileWidth, kTileHeight}; }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

private:
    int place(const QRect& rect, bool move) const {
        int x = rect.x();
        int y = rect.y();
        int rowHeight = 0;
        for (QLayoutItem* item : items_) {
            const QSize size = item->sizeHint();
            if (x + size.width() > rect.right() + 1 && x > rect.x()) {
                x = rect.x();
                y += rowHeight + kGap;
                rowHeight = 0;
            }
            if (move) {
                item->setGeometry(QRect(QPoint(x, y), size));
            }
            x += size.width() + kGap;
            rowHeight = std::max(rowHeight, size.height());
        }
        return y + rowHeight - rect.y();
    }
    QList<QLayoutItem*> items_;
};

}  // namespace

// ---- A tile ----

BoardTile::BoardTile(SiteBoard& board, int row, QWidget* parent)
    : QWidget(parent), board_(board), row_(row) {
    setFocusPolicy(Qt::StrongFocus);
    const MachineLive* live = board.document().live(row);
    named_ = live != nullptr && std::any_of(live->outputNames.begin(), live->outputNames.end(),
                                            [](const QString& name) { return !name.isEmpty(); });
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_Hover);
}

QSize BoardTile::sizeHint() const {
    return {kTileWidth, named_ ? kNamedTileHeight : kTileHeight};
}

QRect BoardTile::lampRect(int channel) const {
    return {kPad + 3 + (channel - 1) * kLampPitch, kLampTop, kLamp, kLamp};
}

QRect BoardTile::captionRect(int channel) const {
    const QRect lamp = lampRect(channel);
    QFont small = font();
    small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.85));
    const int line = QFontMetrics(small).height();
    // On the row of its parity, from the middle of the lamp before it to that of the lamp after
    // it (the neighbours on its row end there); the first and the last reach the tile's edges.
    const int left = channel == 1 ? 3 : lamp.center().x() - kLampPitch;
    const int right = channel == kOutputCount ? width() - 3 : lamp.center().x() + kLampPitch;
    return {left, lamp.bottom() + 1 + ((channel - 1) % 2) * line, right - left, line};
}

bool BoardTile::event(QEvent* event) {
    // Over a lamp or its caption, the output's whole name.
    if (event->type() == QEvent::ToolTip) {
        const MachineLive* live = board_.document().live(row_);
        const QPoint at = static_cast<QHelpEvent*>(event)->pos();
        for (int channel = 1; live != nullptr && channel <= kOutputCount; ++channel) {
            const QRect area = lampRect(channel).united(captionRect(channel));
            if (area.contains(at)) {
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                                   OutputLabel(live->outputNames, channel), this, area);
                return true;
            }
        }
    }
    return QWidget::event(event);
}

void BoardTile::paintEvent(QPaintEvent*) {
    const MachineLive* live = board_.document().live(row_);
    if (live == nullptr) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Greyed when it does not answer, or cannot be asked (its line's port gone); then what it
    // held is not known.
    const bool silent = live->silent || live->unreachable;
    const std::optional<StatusReply> state = live->currentState();
    const QColor text = silent ? kSilentText : palette().color(QPalette::WindowText);
    const QRect frame = rect().adjusted(1, 1, -1, -1);
    p.setPen(QPen(hasFocus() ? palette().color(QPalette::Highlight) : QColor(0xB8, 0xB8, 0xB8),
                  hasFocus() ? 2 : 1));
    p.setBrush(silent ? kSilentBack : palette().color(QPalette::Base));
    p.drawRoundedRect(frame, 4, 4);

    // The name and the address; the lock.
    const int h = fontMetrics().height();
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(text);
    const QString address = Hex(live->address);
    const int addressWidth = QFontMetrics(bold).horizontalAdvance(address) + 4;
    const bool locked = state && state->locked();
    const int lockWidth = locked ? fontMetrics().horizontalAdvance(t::kLockedMark) + 6 : 0;
    const QRect top(kPad, 3, width() - 2 * kPad, h);
    p.drawText(top, Qt::AlignRight | Qt::AlignVCenter, address);
    const QString name = live->name.isEmpty() ? QString(t::kUnnamed) : live->name;
    p.drawText(top.adjusted(0, 0, -addressWidth - lockWidth, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(bold).elidedText(name, Qt::ElideRight,
                                             top.width() - addressWidth - lockWidth));
    p.setFont(font());
    if (locked) {
        p.setPen(silent ? kSilentText : kLockColour);
        p.drawText(top.adjusted(0, 0, -addressWidth, 0), Qt::AlignRight | Qt::AlignVCenter,
                   t::kLockedMark);
    }

    // The lamps, each its number inside and its name under it.
    QFont small = font();
    small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.85));
    for (int channel = 1; channel <= kOutputCount; ++channel) {
        const QRect lamp = lampRect(channel);
        const bool known = state.has_value();
        const auto bit = static_cast<std::uint8_t>(1u << (channel - 1));
        const bool on = known && (state->outputs & bit) != 0;
        const bool masked = known && (state->masks & bit) != 0;
        QColor colour = MachineStateView::LampColour(on);
        if (silent || !known) {
            colour = on ? QColor(0xC8, 0xC0, 0xA0) : QColor(0xA8, 0xA8, 0xA8);
        }
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        p.setBrush(colour);
        p.drawEllipse(lamp);
        if (masked) {
            p.setPen(QPen(kFault, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(lamp.topRight(), lamp.bottomLeft());
        }
        p.setFont(small);
        p.setPen(on && !silent ? QColor(0x30, 0x30, 0x30) : QColor(0xF0, 0xF0, 0xF0));
        p.drawText(lamp, Qt::AlignCenter, QString::number(channel));
        const QString output = live->outputNames[static_cast<std::size_t>(channel - 1)];
        p.setPen(text);
        const QRect caption = captionRect(channel);
        p.drawText(caption, Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetrics(small).elidedText(output.isEmpty() ? QString() : output,
                                                  Qt::ElideRight, caption.width()));
        p.setFont(font());
    }

    // When it last answered, or since when it has not; its damaged replies.
    const QRect bottom(kPad, height() - h - 3, width() - 2 * kPad, h);
    QString status;
    bool damagedSaid = false;
    if (live->unreachable) {
        status = t::kUnreachable;
    } else if (live->silent && live->silentSinceMs) {
        status = QString(t::kSilentSince).arg(Clock(*live->silentSinceMs, QStringLiteral("HH:mm")));
    } else if (live->lastReplyDamaged && live->lastReplyMs) {
        // Its last reply came, damaged: said with the count.
        status = QString(t::kLastDamaged)
                     .arg(live->damaged)
                     .arg(Clock(*live->lastReplyMs, QStringLiteral("HH:mm:ss")));
        damagedSaid = true;
    } else if (live->lastSeenMs) {
        status = QString(t::kLastSeen).arg(Clock(*live->lastSeenMs, QStringLiteral("HH:mm:ss")));
    } else {
        status = t::kNoStateYet;
    }
    p.setPen(silent || damagedSaid ? kFault : text);
    p.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter, status);
    if (live->damaged > 0 && !damagedSaid) {
        p.setPen(kFault);
        p.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter,
                   QString(t::kDamagedCount).arg(live->damaged));
    }
}

void BoardTile::toggle(int channel) {
    const MachineLive* live = board_.document().live(row_);
    if (live == nullptr) {
        return;
    }
    const auto bit = static_cast<std::uint8_t>(1u << (channel - 1));
    const std::optional<StatusReply> state = live->currentState();
    const bool on = state && (state->outputs & bit) != 0;
    board_.act(row_, on ? MonitorAction::OutputOff : MonitorAction::OutputOn, channel);
}

void BoardTile::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        for (int channel = 1; channel <= kOutputCount; ++channel) {
            if (lampRect(channel).adjusted(-3, -3, 3, 3).contains(event->position().toPoint())) {
                toggle(channel);
                event->accept();
                return;
            }
        }
    }
    QWidget::mousePressEvent(event);
}

void BoardTile::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && key >= Qt::Key_1 && key <= Qt::Key_8) {
        toggle(key - Qt::Key_1 + 1);
        return;
    }
    if (plain &&
        (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
        if (BoardTile* next = board_.neighbour(this, key)) {
            next->setFocus(Qt::OtherFocusReason);
            board_.ensureWidgetVisible(next, 0, kGap);
        }
        return;
    }
    if ((plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Menu)) ||
        (event->modifiers() == Qt::ShiftModifier && key == Qt::Key_F10)) {
        openMenu(QPoint(kPad, kLampTop));
        return;
    }
    QWidget::keyPressEvent(event);
}

void BoardTile::contextMenuEvent(QContextMenuEvent* event) {
    openMenu(event->reason() == QContextMenuEvent::Mouse ? event->pos() : QPoint(kPad, kLampTop));
}

QMenu* BoardTile::menu() {
    if (menu_ == nullptr) {
        menu_ = new QMenu(this);
        for (MonitorAction action :
             {MonitorAction::AllOn, MonitorAction::AllOff, MonitorAction::SequenceOn,
              MonitorAction::SequenceOff, MonitorAction::Lock, MonitorAction::Unlock}) {
            QAction* item = menu_->addAction(MonitorActionItem(action));
            connect(item, &QAction::triggered, this, [this, action] { board_.act(row_, action); });
        }
        menu_->addSeparator();
        // Each output by its whole name, with what it is now: a click switches it.
        for (int channel = 1; channel <= kOutputCount; ++channel) {
            QAction* item = menu_->addAction(QString());
            item->setData(channel);
            connect(item, &QAction::triggered, this, [this, channel] { toggle(channel); });
        }
        connect(menu_, &QMenu::aboutToShow, this, [this] { nameOutputs(); });
    }
    nameOutputs();
    return menu_;
}

void BoardTile::nameOutputs() {
    const MachineLive* live = board_.document().live(row_);
    if (live == nullptr || menu_ == nullptr) {
        return;
    }
    const std::optional<StatusReply> state = live->currentState();
    for (QAction* item : menu_->actions()) {
        const int channel = item->data().toInt();
        if (channel < 1 || channel > kOutputCount) {
            continue;
        }
        const auto bit = static_cast<std::uint8_t>(1u << (channel - 1));
        const char* now = !state                        ? t::kOutputUnknown
                          : (state->outputs & bit) != 0 ? t::kOutputOn
                                                        : t::kOutputOff;
        item->setText(QString(t::kOutputItem).arg(OutputLabel(live->outputNames, channel), now));
    }
}

void BoardTile::openMenu(QPoint at) {
    // The menu is asked through the event loop: an action's question comes after it closes.
    menu()->popup(mapToGlobal(at));
}

void BoardTile::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void BoardTile::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// ---- The board ----

SiteBoard::SiteBoard(SiteDocument& document, QWidget* parent)
    : QScrollArea(parent), document_(document) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setToolTip(t::kBoardHint);
    inner_ = new QWidget;
    layout_ = new QVBoxLayout(inner_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    setWidget(inner_);
    connect(&document_, &SiteDocument::watchingChanged, this, &SiteBoard::rebuild);
    connect(&document_, &SiteDocument::liveChanged, this, [this](int row) {
        if (BoardTile* tile = this->tile(row)) {
            tile->update();
        }
    });
    connect(&document_, &SiteDocument::lineLiveChanged, this, &SiteBoard::updateLine);
    // The times on the tiles follow the replies, however quiet the site.
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, [this] {
        for (BoardTile* tile : tiles_) {
            tile->update();
        }
    });
    rebuild();
}

BoardTile* SiteBoard::tile(int row) const {
    for (BoardTile* tile : tiles_) {
        if (tile->row() == row) {
            return tile;
        }
    }
    return nullptr;
}

QToolButton* SiteBoard::lineButton(const QString& line) const {
    for (const LineHeader& header : headers_) {
        if (header.name == line) {
            return header.button;
        }
    }
    return nullptr;
}

void SiteBoard::rebuild() {
    tiles_.clear();
    headers_.clear();
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    SiteMonitor* monitor = document_.monitor();
    tick_.stop();
    if (monitor == nullptr) {
        auto* idle = new QLabel(t::kNotWatching);
        idle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout_->addWidget(idle);
        layout_->addStretch(1);
        return;
    }
    for (const LineLive& line : monitor->lines()) {
        auto* button = new QToolButton;
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::StrongFocus);
        QFont bold = button->font();
        bold.setBold(true);
        button->setFont(bold);
        auto* menu = new QMenu(button);
        const QString name = line.name;
        for (MonitorAction action : {MonitorAction::LineOn, MonitorAction::LineOff}) {
            connect(menu->addAction(MonitorActionItem(action)), &QAction::triggered, this,
                    [this, name, action] { actOnLine(name, action); });
        }
        button->setMenu(menu);
        layout_->addWidget(button, 0, Qt::AlignLeft);
        headers_.push_back({line.name, button});
        auto* tiles = new QWidget;
        auto* flow = new FlowLayout(tiles);
        for (const MachineLive& machine : monitor->machines()) {
            if (machine.line == line.name) {
                auto* tile = new BoardTile(*this, static_cast<int>(machine.machine));
                tile->setAccessibleName(
                    QString(t::kTileName).arg(machine.name, Hex(machine.address)));
                flow->addWidget(tile);
                tiles_.push_back(tile);
            }
        }
        layout_->addWidget(tiles);
        updateLine(line.name);
    }
    layout_->addStretch(1);
    tick_.start();
    std::sort(tiles_.begin(), tiles_.end(),
              [](const BoardTile* a, const BoardTile* b) { return a->row() < b->row(); });
}

void SiteBoard::updateLine(const QString& name) {
    const LineLive* line = document_.lineLive(name);
    QToolButton* button = lineButton(name);
    if (line == nullptr || button == nullptr) {
        return;
    }
    int count = 0;
    for (const MachineLive& machine : document_.monitor()->machines()) {
        count += machine.line == name ? 1 : 0;
    }
    const QString text = line->open || line->portMessage.isEmpty()
                             ? QString(t::kLineHeader).arg(line->name, line->port).arg(count)
                             : QString(t::kLineGone).arg(line->name, line->port, line->portMessage);
    if (button->text() != text) {
        button->setText(text);
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, line->open || line->portMessage.isEmpty()
                                                   ? this->palette().color(QPalette::ButtonText)
                                                   : kFault);
        button->setPalette(palette);
    }
}

bool SiteBoard::askSwitch(MonitorAction action, const QString& question) {
    QMessageBox box(QMessageBox::Question, MonitorActionItem(action), question,
                    QMessageBox::NoButton, this);
    QPushButton* yes = box.addButton(t::kSwitchButton, QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(t::kCancelButton, QMessageBox::RejectRole);
    // What is asked about is the one the question is for: Enter does not switch anything.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void SiteBoard::act(int row, MonitorAction action, int channel) {
    SiteMonitor* monitor = document_.monitor();
    const MachineLive* live = document_.live(row);
    if (monitor == nullptr || live == nullptr) {
        return;
    }
    const QString line = live->line;
    const std::uint8_t address = live->address;
    // A whole machine (or its lock) is asked about first, on or off; a single output is not.
    if (action != MonitorAction::OutputOn && action != MonitorAction::OutputOff) {
        const QString place = live->name.isEmpty()
                                  ? QString(t::kMachinePlaceUnnamed).arg(line, Hex(address))
                                  : QString(t::kMachinePlace).arg(line, Hex(address), live->name);
        if (!askSwitch(action, QString(t::kSwitchMachine).arg(place, MonitorActionItem(action))) ||
            document_.monitor() != monitor) {
            return;
        }
    }
    QPointer<SiteBoard> self(this);
    monitor->act(line, address, action, channel, [self](const ActionResult& result) {
        if (self) {
            emit self->acted(result);
        }
    });
}

void SiteBoard::actOnLine(const QString& line, MonitorAction action) {
    SiteMonitor* monitor = document_.monitor();
    if (monitor == nullptr) {
        return;
    }
    // Every machine of the line at once: asked about first, on or off.
    int count = 0;
    for (const MachineLive& machine : monitor->machines()) {
        count += machine.line == line ? 1 : 0;
    }
    if (!askSwitch(action,
                   QString(t::kSwitchLine).arg(line).arg(count).arg(MonitorActionItem(action))) ||
        document_.monitor() != monitor) {
        return;
    }
    QPointer<SiteBoard> self(this);
    monitor->act(line, 0, action, 0, [self](const ActionResult& result) {
        if (self) {
            emit self->acted(result);
        }
    });
}

BoardTile* SiteBoard::neighbour(const BoardTile* from, int key) const {
    const auto at = std::find(tiles_.begin(), tiles_.end(), from);
    if (at == tiles_.end()) {
        return nullptr;
    }
    if (key == Qt::Key_Left) {
        return at == tiles_.begin() ? nullptr : *(at - 1);
    }
    if (key == Qt::Key_Right) {
        return at + 1 == tiles_.end() ? nullptr : *(at + 1);
    }
    // Up and down: the nearest tile of the row above or below, by where the tiles are drawn.
    const QPoint centre = from->mapTo(inner_, from->rect().center());
    BoardTile* best = nullptr;
    int bestRowDistance = 0;
    int bestColumnDistance = 0;
    for (BoardTile* tile : tiles_) {
        const QPoint c = tile->mapTo(inner_, tile->rect().center());
        const int dy = key == Qt::Key_Down ? c.y() - centre.y() : centre.y() - c.y();
        if (dy <= kTileHeight / 2) {
            continue;
        }
        const int dx = std::abs(c.x() - centre.x());
        if (best == nullptr || dy < bestRowDistance - kTileHeight / 2 ||
            (std::abs(dy - bestRowDistance) <= kTileHeight / 2 && dx < bestColumnDistance)) {
            best = tile;
            bestRowDistance = dy;
            bestColumnDistance = dx;
        }
    }
    return best;
}

}  // namespace cmdlookup
