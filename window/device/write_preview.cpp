/*
 * Puts a planned write of settings into words and bytes and asks the user to confirm it.
 * ConfirmWrite runs a WritePreview, which breaks the text of SettingsSummary into short lines,
 * adds the frames for the first address with their decodings, and sizes itself from that text
 * measured in a fixed-width font. Nothing is sent from here: the dialog's result is the answer.
 * The constructor takes the summary apart at its separators, so the two must change together.
 */
#include "window/device/write_preview.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

#include "command/delay_entries.h"
#include "window/shared/device_format.h"
#include "window/shared/device_texts.h"

namespace cmdlookup {

namespace t = device_texts;

// The text is made from the encoded bytes, through DelayBytesOf, CascadeByte and LockByte, so it
// tells what the bytes say and not just what the fields held. There is one line for each delay
// direction, then one for cascade and lock; the preview counts on that order and on the full-width
// comma between delays.
QString SettingsSummary(const MachineSettings& settings) {
    const DelayBytes bytes = DelayBytesOf(settings.delays);
    QStringList lines;
    for (int g = 0; g < kDelayDirections; ++g) {
        QStringList delays;
        for (int c = 0; c < kDelayOutputs; ++c) {
            const std::uint8_t byte = bytes[static_cast<std::size_t>(DelayPosition({g, c}))];
            delays << ToQt(DelayCaption(c)) + u' ' + ToQt(DelayText(byte));
        }
        lines << ToQt(DelayGroupCaption(g)) + QStringLiteral("：") +
                     delays.join(QStringLiteral("，"));
    }
    lines << QString(t::kCascade) + ToQt(CascadeText(CascadeByte(settings.cascaded))) +
                 QStringLiteral("　") + t::kLock + ToQt(LockText(LockByte(settings.locked)));
    return lines.join(u'\n');
}

bool IsFixedWidth(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(u'0');
    return width > 0 && metrics.horizontalAdvance(u'i') == width &&
           metrics.horizontalAdvance(u'W') == width && metrics.horizontalAdvance(u' ') == width &&
           metrics.horizontalAdvance(u'.') == width;
}

QFont FixedWidthFont() {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (IsFixedWidth(system)) {
        return system;
    }
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono", "Consolas",
                               "Cascadia Mono", "Courier New", "Courier"}) {
        QFont font = system;
        font.setFamily(QString::fromLatin1(family));
        font.setStyleHint(QFont::TypeWriter);
        // Qt puts another font in place of a family that is not installed. QFontInfo names the
        // font really matched, so a substitute is passed over even if it has fixed widths.
        if (QFontInfo(font).family() == font.family() && IsFixedWidth(font)) {
            return font;
        }
    }
    return system;
}

WritePreview::WritePreview(QWidget* parent, const MachineSettings& settings,
                           const std::vector<std::uint8_t>& addresses)
    : QDialog(parent) {
    setWindowTitle(t::kWriteAndCheck);
    QStringList listed;
    for (std::uint8_t address : addresses) {
        listed << Hex(address);
    }
    question_ =
        QString(t::kConfirmWrite).arg(addresses.size()).arg(listed.join(QStringLiteral(" ")));

    // Short lines, broken where the delay table breaks its rows and where a decoding names its
    // next part, so that no value is cut and the longest frame fits beside nothing.
    const QString indent(4, u' ');
    QStringList lines = {t::kConfirmSettings};
    const QStringList summary = SettingsSummary(settings).split(u'\n');
    for (int g = 0; g < kDelayDirections; ++g) {
        // The group caption stays attached to the first entry, as it holds no separator. The first
        // five entries make one line, which gets back the comma lost in the split, and the rest go
        // on an indented second line: LCD and CH1 to CH4, then CH5 onwards.
        QStringList entries = summary[g].split(QStringLiteral("，"));
        const QStringList rest = entries.mid(5);
        lines << entries.mid(0, 5).join(QStringLiteral("，")) + QStringLiteral("，");
        lines << indent + rest.join(QStringLiteral("，"));
    }
    lines << summary.mid(kDelayDirections) << QString();
    if (!addresses.empty()) {
        lines << QString(t::kConfirmFrames).arg(Hex(addresses.front()));
        std::vector<Bytes> toSend = SettingsFrames(settings, addresses.front());
        // The machine query follows the settings frames in the list. A frame that cannot be
        // decoded is still shown as bytes.
        toSend.push_back(MachineQueryFrame(addresses.front()));
        for (const Bytes& frame : toSend) {
            lines << Spaced(frame);
            if (const std::optional<Decoded> decoded = Decode(frame, Sender::Tool)) {
                for (const QString& part : ToQt(Summary(*decoded)).split(QStringLiteral("；"))) {
                    lines << indent + part;
                }
            }
        }
    }

    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel(question_);
    question->setWordWrap(true);
    question->setTextInteractionFlags(::Qt::TextSelectableByMouse);
    layout->addWidget(question);
    details_ = new QPlainTextEdit(lines.join(u'\n'));
    details_->setReadOnly(true);
    details_->setLineWrapMode(QPlainTextEdit::NoWrap);
    details_->setTextInteractionFlags(::Qt::TextSelectableByMouse | ::Qt::TextSelectableByKeyboard);
    details_->setFont(FixedWidthFont());
    details_->installEventFilter(this);
    // Wide and tall enough for every line whole, within the screen.
    const QFontMetrics metrics(details_->font());
    int widest = 0;
    for (const QString& line : details_->toPlainText().split(u'\n')) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    // Twenty lines, for example, ask for the height of twenty-four plus 16 pixels. The widths were
    // measured in the font set above, so setFont has to come before this.
    QSize wanted(widest + 40, metrics.lineSpacing() * (static_cast<int>(lines.size()) + 4) + 16);
    const QScreen* screen = parent != nullptr ? parent->screen() : nullptr;
    if (screen != nullptr) {
        // With 1920 by 1080 pixels available the text gets at most 1840 by 880. Without a parent
        // there is no screen to ask, and the size is not limited.
        wanted = wanted.boundedTo(screen->availableGeometry().size() - QSize(80, 200));
    }
    // Taking the smaller value keeps the minimum from exceeding the wanted size when the text or
    // the screen is small.
    details_->setMinimumSize(std::min(wanted.width(), 480), std::min(wanted.height(), 160));
    details_->resize(wanted);
    layout->addWidget(details_, 1);

    auto* buttons = new QDialogButtonBox;
    writeButton_ = buttons->addButton(t::kWriteButton, QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(t::kCancelButton, QDialogButtonBox::RejectRole);
    writeButton_->setDefault(true);
    writeButton_->setAutoDefault(true);
    // An auto-default button becomes the default when it gets the focus; with this off, Enter
    // keeps its meaning wherever the focus is.
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(wanted.width() + 24,
           sizeHint().height() - details_->sizeHint().height() + wanted.height());
    writeButton_->setFocus();
}

bool WritePreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == details_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric pad arrives with KeypadModifier, so that is let through too. Keys
        // with other modifiers, such as Ctrl+C, go on to the text, which needs them for selecting
        // and copying.
        if (key->modifiers() == ::Qt::NoModifier || key->modifiers() == ::Qt::KeypadModifier) {
            switch (key->key()) {
                case ::Qt::Key_Return:
                case ::Qt::Key_Enter:
                    accept();
                    return true;
                case ::Qt::Key_Escape:
                    reject();
                    return true;
                default:
                    break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString WritePreview::question() const {
    return question_;
}

bool ConfirmWrite(QWidget* parent, const MachineSettings& settings,
                  const std::vector<std::uint8_t>& addresses) {
    if (addresses.empty()) {
        return false;
    }
    // exec() runs its own event loop, so signals are still handled while the question stands; what
    // a caller checked beforehand may have changed when this returns.
    WritePreview preview(parent, settings, addresses);
    return preview.exec() == QDialog::Accepted;
}

}  // namespace cmdlookup
