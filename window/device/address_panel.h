// "设定地址": gives the one new machine on the line its planned address, every step checked (see
// link/addresser.h), and lists each step. The stock address, once read from the first machine,
// stays in its field for the next; machines already addressed may stay on the line.
#pragma once

#include <QWidget>

#include "link/addresser.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace cmdlookup {

class AddressPanel final : public QWidget {
    Q_OBJECT

public:
    explicit AddressPanel(MachineLink& link, QWidget* parent = nullptr);

    QLineEdit* plannedEdit() const { return planned_; }
    QLineEdit* stockEdit() const { return stock_; }
    QPushButton* startButton() const { return start_; }
    QListWidget* steps() const { return steps_; }
    QLabel* note() const { return note_; }

private:
    void startAddressing();
    void addStep(const AddressStep& step);
    void handleFinished(const AddressResult& result);
    void updateButton();

    MachineLink& link_;
    Addresser addresser_;
    QLineEdit* planned_ = nullptr;
    QLineEdit* stock_ = nullptr;
    QPushButton* start_ = nullptr;
    QListWidget* steps_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace cmdlookup
