// The machines table of the 现场 window, a view of the site document's machines and their
// results: a row a machine, its name (where it is), its line, its
// address, its profile (or 自有设置, the settings of its own the file gave it), the names of its
// eight outputs in one cell (separated by ；) and the outcome of the last check or write.
#pragma once

#include <QGroupBox>
#include <vector>

#include "window/site/site_faults.h"

class QPushButton;

namespace cmdlookup {

class SiteDocument;
class SiteTable;

class SiteMachinesPanel final : public QGroupBox {
    Q_OBJECT

public:
    enum Column { Name, Line, Address, Profile, Outputs, Outcome };

    explicit SiteMachinesPanel(SiteDocument& document, QWidget* parent = nullptr);

    // A new row on the line and with the profile of the current row (or the last), else on
    // `line` with `profile`; its address cell is the one to type next.
    void addMachine(const QString& line, const QString& profile);
    // Marks the cells of these faults and of the output names that cannot be read, and only them;
    // their messages.
    QStringList markFaults(const std::vector<FieldFault>& faults);

    void setRunning(bool running);

    SiteTable* table() const { return table_; }
    QPushButton* addButton() const { return addButton_; }

private:
    void showRow(int row);
    void showResult(int row);
    void itemChanged(int row, int column);
    // The output names that cannot be read: not eight, or a name the file cannot hold.
    std::vector<FieldFault> outputFaults() const;

    SiteDocument& document_;
    SiteTable* table_ = nullptr;
    QPushButton* addButton_ = nullptr;
    bool filling_ = false;  // rows written by the panel, not typed
    bool writing_ = false;  // a typed cell going to the document
};

}  // namespace cmdlookup
