#include "window/site/site_texts_panel.h"

#include <QFormLayout>
#include <QLineEdit>

#include "site/site_file.h"
#include "window/site/site_texts.h"

namespace cmdlookup {

namespace {

constexpr const char* kKeys[] = {site_keys::kNameKey, site_keys::kProjectKey,
                                 site_keys::kCustomerKey, site_keys::kTechnicianKey,
                                 site_keys::kNoteKey};

}  // namespace

SiteTextsPanel::SiteTextsPanel(QWidget* parent) : QGroupBox(site_texts::kSite, parent) {
    auto* form = new QFormLayout(this);
    const char* labels[] = {site_texts::kSiteName, site_texts::kProject, site_texts::kCustomer,
                            site_texts::kTechnician, site_texts::kNote};
    for (std::size_t i = 0; i < edits_.size(); ++i) {
        edits_[i] = new QLineEdit;
        form->addRow(labels[i], edits_[i]);
        connect(edits_[i], &QLineEdit::textEdited, this, &SiteTextsPanel::edited);
    }
}

void SiteTextsPanel::showTexts(const QJsonObject& texts) {
    for (std::size_t i = 0; i < edits_.size(); ++i) {
        edits_[i]->setText(texts.value(kKeys[i]).toString());
    }
}

QJsonObject SiteTextsPanel::json() const {
    QJsonObject texts;
    for (std::size_t i = 0; i < edits_.size(); ++i) {
        texts.insert(kKeys[i], edits_[i]->text());
    }
    return texts;
}

void SiteTextsPanel::setRunning(bool running) {
    for (QLineEdit* edit : edits_) {
        edit->setReadOnly(running);
    }
}

}  // namespace cmdlookup
