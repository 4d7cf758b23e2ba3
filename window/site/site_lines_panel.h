// The lines table of the 现场 window: a row a line, its name, port and the optional baud rate,
// framing, timeout and pause (empty for the defaults). A row's keys the table does not show are
// kept as the file had them.
#pragma once

#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <vector>

#include "window/site/site_faults.h"

class QPushButton;

namespace cmdlookup {

class SiteTable;

class SiteLinesPanel final : public QGroupBox {
    Q_OBJECT

public:
    enum Column { Name, Port, Baud, Framing, Timeout, Pause };

    explicit SiteLinesPanel(QWidget* parent = nullptr);

    void clear();
    void addRow(const QJsonObject& line);
    // The rows as the site file's "lines".
    QJsonArray json() const;
    QString name(int row) const;
    // Marks the cells of these faults, and only them; their messages.
    QStringList markFaults(const std::vector<FieldFault>& faults);
    void setRunning(bool running);

    SiteTable* table() const { return table_; }
    QPushButton* addButton() const { return addButton_; }

signals:
    // Anything typed, added or removed.
    void modified();
    // A line's name changed from `before` (not empty) to `after`, which no other line has.
    void renamed(const QString& before, const QString& after);
    // A cell of the line now called `name` typed: what was found on it before no longer holds.
    void lineEdited(const QString& name);

private:
    void addLine();
    void itemChanged(int row, int column);

    SiteTable* table_ = nullptr;
    QPushButton* addButton_ = nullptr;
    bool filling_ = false;  // rows written by the panel, not typed
};

}  // namespace cmdlookup
