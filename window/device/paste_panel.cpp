/*
 * Decodes pasted frame text afresh on every change of the upper box and shows the result in the
 * read-only box below. The text is read into bytes, the bytes are split into pieces, and each
 * piece gives its bytes, then either a summary with the check verdict and its named values, or a
 * note that it was not recognised.
 */
#include "window/device/paste_panel.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "device/stream_reader.h"
#include "window/shared/device_format.h"
#include "window/shared/device_texts.h"

namespace cmdlookup {

namespace t = device_texts;

PastePanel::PastePanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    pasteBox_ = new QPlainTextEdit;
    pasteBox_->setPlaceholderText(t::kPasteHint);
    // Tab moves on to the next control instead of entering a tab character.
    pasteBox_->setTabChangesFocus(true);
    pasteBox_->setFixedHeight(pasteBox_->fontMetrics().height() * 3 + 12);
    connect(pasteBox_, &QPlainTextEdit::textChanged, this, &PastePanel::decodePasted);
    pasteDecoding_ = new QPlainTextEdit;
    pasteDecoding_->setReadOnly(true);
    pasteDecoding_->setTabChangesFocus(true);
    pasteDecoding_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(pasteBox_);
    layout->addWidget(pasteDecoding_, 1);
}

void PastePanel::decodePasted() {
    const QString text = pasteBox_->toPlainText().trimmed();
    if (text.isEmpty()) {
        pasteDecoding_->clear();
        return;
    }
    const PastedBytes pasted = ReadFrameText(text.toStdString());
    // Text that cannot be read as bytes shows its error alone, replacing any earlier decoding.
    if (!pasted.error.empty()) {
        pasteDecoding_->setPlainText(ToQt(pasted.error));
        return;
    }
    QStringList lines;
    for (const PastedPiece& piece : SplitPasted(pasted.bytes)) {
        lines << QString(t::kPasteBytes).arg(Spaced(piece.bytes));
        if (!piece.decoded) {
            lines << QString(t::kUnrecognised).arg(piece.bytes.size());
        } else {
            lines << ToQt(Summary(*piece.decoded)) + QStringLiteral("  ") +
                         ToQt(CheckVerdict(*piece.decoded));
            for (const NamedValue& value : NamedValues(*piece.decoded)) {
                lines << QString(t::kPasteValue)
                             .arg(ToQt(value.name), ToQt(value.value), ToQt(value.raw));
            }
        }
        // A blank line parts the pieces; the one after the last is trimmed off below.
        lines << QString();
    }
    pasteDecoding_->setPlainText(lines.join(u'\n').trimmed());
}

}  // namespace cmdlookup
