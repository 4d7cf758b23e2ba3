#include "window/shared/machine_state_view.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "command/number_text.h"
#include "settings/text_helpers.h"
#include "site/run/output_names.h"
#include "window/shared/device_texts.h"

namespace cmdlookup {

namespace {

constexpr int kMargin = 8;
constexpr int kLamp = 30;       // lamp diameter
constexpr int kLampPitch = 46;  // from one lamp to the next
constexpr int kSymbol = 56;     // LCD, lock and running symbols
constexpr int kSymbolPitch = 120;

const QColor kDark(0x60, 0x60, 0x60);
const QColor kLcdLit(0x7F, 0xD8, 0x6A);
const QColor kLcdDark(0x3A, 0x44, 0x3A);
const QColor kRunningColour(0x2E, 0x9E, 0x3E);
const QColor kLockColour(0xC0, 0x7A, 0x10);
const QColor kMaskColour(0xD0, 0x20, 0x20);

}  // namespace

MachineStateView::MachineStateView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setAccessibleName(device_texts::kState);
}

void MachineStateView::setReply(const StatusReply& reply, QTime received) {
    reply_ = reply;
    received_ = received;
    const Decoded decoded{Encode(reply), reply, true, 0};
    setToolTip(QString::fromStdString(Summary(decoded)));
    setAccessibleDescription(toolTip());
    update();
}

void MachineStateView::setOutputNames(const std::optional<OutputNames>& names) {
    if (names == names_) {
        return;
    }
    names_ = names;
    update();
}

bool MachineStateView::event(QEvent* event) {
    // Over a lamp or its caption, the output's whole name; elsewhere the reply in short.
    if (event->type() == QEvent::ToolTip && reply_ && names_) {
        const QPoint at = static_cast<QHelpEvent*>(event)->pos();
        for (int channel = 1; channel <= kOutputCount; ++channel) {
            const QRect area = lampRect(channel).united(captionRect(channel));
            if (area.contains(at)) {
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                                   OutputLabel(names_, channel), this, area);
                return true;
            }
        }
    }
    return QWidget::event(event);
}

QColor MachineStateView::LampColour(bool on) {
    return on ? QColor(0xFF, 0xC8, 0x20) : QColor(0x50, 0x50, 0x50);
}

int MachineStateView::line() const {
    return fontMetrics().height();
}

QRect MachineStateView::lampRect(int channel) const {
    const int top = kMargin + line() + 6 + kSymbol + line() + 14;
    return {kMargin + 8 + (channel - 1) * kLampPitch, top, kLamp, kLamp};
}

QRect MachineStateView::captionRect(int channel) const {
    const QRect lamp = lampRect(channel);
    return {lamp.left() - (kLampPitch - kLamp) / 2, lamp.bottom() + 3, kLampPitch, line()};
}

QRect MachineStateView::symbolRect(Symbol symbol) const {
    const int top = kMargin + line() + 6;
    return {kMargin + 8 + static_cast<int>(symbol) * kSymbolPitch, top, kSymbol, kSymbol};
}

QSize MachineStateView::sizeHint() const {
    const int width = kMargin * 2 + 8 + 7 * kLampPitch + kLamp + 8;
    return {width, lampRect(1).bottom() + 10 + line() * 3 + kMargin};
}

void MachineStateView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = line();
    if (!reply_) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, device_texts::kNoStatusYet);
        return;
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(kMargin, kMargin, width() - 2 * kMargin, h), Qt::AlignLeft,
               QString(device_texts::kStatusOf)
                   .arg(Hex(reply_->address), received_.toString(QStringLiteral("HH:mm:ss.zzz"))));

    for (Symbol symbol : {Symbol::Lcd, Symbol::Lock, Symbol::Running}) {
        const QRect area = symbolRect(symbol);
        QString caption;
        switch (symbol) {
            case Symbol::Lcd:
                drawLcd(p, area);
                caption = QString(device_texts::kLcd) + u' ' +
                          (reply_->lcd() ? device_texts::kOn : device_texts::kOff);
                break;
            case Symbol::Lock:
                drawLock(p, area);
                caption = reply_->locked() ? device_texts::kLocked : device_texts::kUnlocked;
                break;
            case Symbol::Running:
                drawRunning(p, area);
                caption = reply_->running() ? device_texts::kRunning : device_texts::kNotRunning;
                break;
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(area.left() - 30, area.bottom() + 2, area.width() + 60, h),
                   Qt::AlignHCenter, caption);
    }

    for (int channel = 1; channel <= 8; ++channel) {
        drawLamp(p, channel);
    }
    const int below = lampRect(1).bottom() + 10 + h;
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(kMargin, below, width() - 2 * kMargin, h), Qt::AlignLeft,
               QString(device_texts::kRawStatus)
                   .arg(Hex(reply_->d1), Hex(reply_->outputs), Hex(reply_->masks)));
    p.setPen(kMaskColour);
    p.drawText(QRect(kMargin, below + h, width() - 2 * kMargin, h), Qt::AlignLeft,
               device_texts::kMaskLegend);
}

void MachineStateView::drawLcd(QPainter& p, QRect area) const {
    const QRect screen = area.adjusted(0, 10, 0, -10);
    p.setPen(QPen(kDark, 2));
    p.setBrush(reply_->lcd() ? kLcdLit : kLcdDark);
    p.drawRoundedRect(screen, 4, 4);
    if (reply_->lcd()) {
        p.setPen(QPen(QColor(0x1E, 0x50, 0x1E), 2));
        const int y = screen.center().y();
        p.drawLine(screen.left() + 8, y - 5, screen.right() - 16, y - 5);
        p.drawLine(screen.left() + 8, y + 5, screen.right() - 24, y + 5);
    }
}

void MachineStateView::drawLock(QPainter& p, QRect area) const {
    const bool locked = reply_->locked();
    const QColor colour = locked ? kLockColour : kDark;
    const QRect body(area.left() + 8, area.top() + area.height() / 2 - 2, area.width() - 16,
                     area.height() / 2);
    // The shackle: closed into the body when locked, lifted and open to the right when not.
    QPainterPath shackle;
    const int lift = locked ? 0 : 8;
    const int left = body.left() + 8;
    const int right = body.right() - 8;
    shackle.moveTo(left, body.top() - lift + (locked ? 0 : -2));
    shackle.lineTo(left, area.top() + 14 - lift);
    shackle.arcTo(QRectF(left, area.top() + 2 - lift, right - left, 24), 180, -180);
    shackle.lineTo(right, body.top() - lift - (locked ? 0 : 8));
    p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shackle);
    p.setPen(QPen(colour.darker(130), 2));
    p.setBrush(colour);
    p.drawRoundedRect(body, 4, 4);
    p.setBrush(palette().color(QPalette::Window));
    p.drawEllipse(QPoint(body.center().x(), body.center().y()), 3, 3);
}

void MachineStateView::drawRunning(QPainter& p, QRect area) const {
    const bool running = reply_->running();
    p.setPen(QPen(running ? kRunningColour : kDark, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(area.adjusted(4, 4, -4, -4));
    p.setPen(Qt::NoPen);
    p.setBrush(running ? kRunningColour : kDark);
    const QPointF c = QRectF(area).center();
    if (running) {
        const QPointF triangle[] = {c + QPointF(-8, -12), c + QPointF(-8, 12), c + QPointF(13, 0)};
        p.drawPolygon(triangle, 3);
    } else {
        p.drawRect(QRectF(c.x() - 9, c.y() - 9, 18, 18));
    }
}

void MachineStateView::drawLamp(QPainter& p, int channel) const {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (channel - 1));
    const bool on = (reply_->outputs & bit) != 0;
    const bool masked = (reply_->masks & bit) != 0;
    const QRect lamp = lampRect(channel);
    if (on) {
        // A glow around a lit lamp.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xD8, 0x40, 90));
        p.drawEllipse(lamp.adjusted(-5, -5, 5, 5));
    }
    p.setPen(QPen(kDark.darker(150), 2));
    p.setBrush(LampColour(on));
    p.drawEllipse(lamp);
    if (masked) {
        p.setPen(QPen(kMaskColour, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(lamp.topRight() + QPoint(2, -2), lamp.bottomLeft() + QPoint(-2, 2));
    }
    const QString name = names_ ? (*names_)[static_cast<std::size_t>(channel - 1)] : QString();
    if (names_) {
        // The lamp's number inside it, so that a named lamp still says which output it is.
        p.setPen(on ? kDark.darker(200) : QColor(0xE8, 0xE8, 0xE8));
        p.drawText(lamp, Qt::AlignCenter, QString::number(channel));
    }
    p.setPen(palette().color(QPalette::WindowText));
    const QRect caption = captionRect(channel);
    p.drawText(caption, Qt::AlignHCenter,
               name.isEmpty()
                   ? OutputLabel(std::nullopt, channel)
                   : fontMetrics().elidedText(name, Qt::ElideRight, caption.width() - 2));
}

}  // namespace cmdlookup
