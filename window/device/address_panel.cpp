#include "window/device/address_panel.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "command/strict_number.h"
#include "settings/text_helpers.h"
#include "window/shared/device_texts.h"

namespace cmdlookup {

namespace t = device_texts;

namespace {

std::optional<std::uint8_t> ReadAddress(const QString& text) {
    const std::optional<std::int32_t> address =
        ReadStrictNumber(Radix::Hex, text.toStdString(), 1, 255);
    if (!address) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*address);
}

}  // namespace

AddressPanel::AddressPanel(MachineLink& link, QWidget* parent)
    : QWidget(parent), link_(link), addresser_(link) {
    planned_ = new QLineEdit;
    planned_->setMaxLength(2);
    stock_ = new QLineEdit;
    stock_->setMaxLength(2);
    stock_->setPlaceholderText(t::kStockAddressHint);
    start_ = new QPushButton(t::kStartAddressing);
    steps_ = new QListWidget;
    note_ = new QLabel;
    note_->setWordWrap(true);
    note_->setTextInteractionFlags(::Qt::TextSelectableByMouse);
    auto* help = new QLabel(t::kAddressingHelp);
    help->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(t::kPlannedAddress, planned_);
    form->addRow(t::kStockAddress, stock_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(help);
    layout->addLayout(form);
    layout->addWidget(start_);
    layout->addWidget(steps_, 1);
    layout->addWidget(note_);

    connect(start_, &QPushButton::clicked, this, &AddressPanel::startAddressing);
    // Enter in either field starts, as the button does.
    connect(planned_, &QLineEdit::returnPressed, this, &AddressPanel::startAddressing);
    connect(stock_, &QLineEdit::returnPressed, this, &AddressPanel::startAddressing);
    connect(&addresser_, &Addresser::stepDone, this, &AddressPanel::addStep);
    connect(&addresser_, &Addresser::finished, this, &AddressPanel::handleFinished);
    connect(&link_, &MachineLink::opened, this, &AddressPanel::updateButton);
    connect(&link_, &MachineLink::closed, this, &AddressPanel::updateButton);
    updateButton();
}

void AddressPanel::startAddressing() {
    if (addresser_.running() || !start_->isEnabled()) {
        return;
    }
    const QString plannedText = planned_->text();
    const std::optional<std::uint8_t> planned = ReadAddress(plannedText);
    if (!planned) {
        note_->setText(plannedText.isEmpty() ? QString(t::kEmptyPlannedAddress)
                                             : QString(t::kBadPlannedAddress).arg(plannedText));
        return;
    }
    std::optional<std::uint8_t> stock;
    if (!stock_->text().isEmpty()) {
        stock = ReadAddress(stock_->text());
        if (!stock) {
            note_->setText(QString(t::kBadStockAddress).arg(stock_->text()));
            return;
        }
    }
    if (link_.reserved()) {
        note_->setText(t::kAddressingBusy);
        return;
    }
    steps_->clear();
    note_->clear();
    if (!addresser_.start(*planned, stock)) {
        note_->setText(t::kAddressingNeedsPort);
        return;
    }
    updateButton();
}

void AddressPanel::addStep(const AddressStep& step) {
    steps_->addItem(QString(step.ok ? t::kStepOk : t::kStepFailed).arg(step.text));
    steps_->scrollToBottom();
}

void AddressPanel::handleFinished(const AddressResult& result) {
    if (result.learntStock) {
        stock_->setText(Hex(*result.learntStock));
    }
    note_->setText(AddressResultText(result));
    updateButton();
}

void AddressPanel::updateButton() {
    start_->setEnabled(link_.isOpen() && !addresser_.running());
}

}  // namespace cmdlookup
