/*
 * Ties five line edits to the document's texts in both directions: typing in one stores its text
 * under that edit's key, and the document's reset and textsChanged signals fill the edits again.
 */
#include "window/site/site_texts_panel.h"

#include <QFormLayout>
#include <QLineEdit>

#include "site/file/site_file.h"
#include "site/live/site_document.h"
#include "window/site/site_texts.h"

namespace cmdlookup {

namespace {

// In the order of the constructor's labels: edit i shows labels[i] and stores under kKeys[i], so
// both lists change together.
constexpr const char* kKeys[] = {site_keys::kNameKey, site_keys::kProjectKey,
                                 site_keys::kCustomerKey, site_keys::kTechnicianKey,
                                 site_keys::kNoteKey};

}  // namespace

SiteTextsPanel::SiteTextsPanel(SiteDocument& document, QWidget* parent)
    : QGroupBox(site_texts::kSite, parent), document_(document) {
    auto* form = new QFormLayout(this);
    const char* labels[] = {site_texts::kSiteName, site_texts::kProject, site_texts::kCustomer,
                            site_texts::kTechnician, site_texts::kNote};
    for (std::size_t i = 0; i < edits_.size(); ++i) {
        edits_[i] = new QLineEdit;
        form->addRow(labels[i], edits_[i]);
        // textEdited comes from typing and not from setText, so filling the edits in showTexts
        // does not write back.
        connect(edits_[i], &QLineEdit::textEdited, this, [this, i](const QString& text) {
            document_.setText(QString::fromLatin1(kKeys[i]), text);
        });
    }
    connect(&document_, &SiteDocument::reset, this, &SiteTextsPanel::showTexts);
    connect(&document_, &SiteDocument::textsChanged, this, &SiteTextsPanel::showTexts);
}

void SiteTextsPanel::showTexts() {
    const QJsonObject texts = document_.texts();
    for (std::size_t i = 0; i < edits_.size(); ++i) {
        const QString text = texts.value(kKeys[i]).toString();
        // setText moves the cursor to the end, which would disturb typing in the middle of a text.
        if (edits_[i]->text() != text) {
            edits_[i]->setText(text);
        }
    }
}

void SiteTextsPanel::setRunning(bool running) {
    for (QLineEdit* edit : edits_) {
        edit->setReadOnly(running);
    }
}

}  // namespace cmdlookup
