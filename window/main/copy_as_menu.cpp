#include "window/main/copy_as_menu.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "device/frame_text.h"
#include "window/shared/device_texts.h"

namespace cmdlookup {

void AddCopyAsMenu(QMenu& menu, const QString& command) {
    const PastedBytes frame = ReadFrameText(command.toStdString());
    menu.addSeparator();
    QMenu* copyAs = menu.addMenu(device_texts::kCopyAs);
    copyAs->setEnabled(frame.error.empty() && !frame.bytes.empty());
    for (const TextFormInfo& form : kTextForms) {
        const QString text = QString::fromStdString(WriteFrameText(frame.bytes, form.form));
        QAction* action = copyAs->addAction(
            QString::fromUtf8(form.label.data(), static_cast<qsizetype>(form.label.size())));
        action->setToolTip(text);
        QObject::connect(action, &QAction::triggered, copyAs,
                         [text] { QGuiApplication::clipboard()->setText(text); });
    }
}

}  // namespace cmdlookup
