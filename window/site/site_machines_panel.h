// The machines table of the 现场 window: a row a machine, its name (where it is), its line, its
// address, its profile (or 自有设置, the settings of its own the file gave it), the names of its
// eight outputs in one cell (separated by ；) and the outcome of the last check or write.
#pragma once

#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdint>
#include <vector>

#include "site/site_run.h"
#include "window/site/site_faults.h"

class QPushButton;

namespace cmdlookup {

class SiteTable;

class SiteMachinesPanel final : public QGroupBox {
    Q_OBJECT

public:
    enum Column { Name, Line, Address, Profile, Outputs, Outcome };

    explicit SiteMachinesPanel(QWidget* parent = nullptr);

    void clear();
    void addRow(const QJsonObject& machine);
    // A new row on the line and with the profile of the current row (or the last), else on
    // `line` with `profile`; its address cell is the one to type next.
    void addMachine(const QString& line, const QString& profile);
    // The rows as the site file's "machines".
    QJsonArray json() const;
    // Whether a row has this line and address.
    bool contains(const QString& line, std::uint8_t address) const;
    // The rows on line or with profile `before` go with its new name.
    void follow(Column column, const QString& before, const QString& after);

    // Marks the cells of these faults and of the output names that cannot be read, and only them;
    // their messages.
    QStringList markFaults(const std::vector<FieldFault>& faults);

    void showResult(const SiteResult& result);
    void clearResults();
    // The results of the rows that have `value` in `column`: they are about what no longer holds.
    void clearResults(Column column, const QString& value);
    void setRunning(bool running);

    SiteTable* table() const { return table_; }
    QPushButton* addButton() const { return addButton_; }

signals:
    // Anything typed, added or removed.
    void modified();

private:
    void clearResult(int row);
    // The output names that cannot be read: not eight, or a name the file cannot hold.
    std::vector<FieldFault> outputFaults() const;

    SiteTable* table_ = nullptr;
    QPushButton* addButton_ = nullptr;
    bool filling_ = false;  // rows written by the panel, not typed
};

}  // namespace cmdlookup
