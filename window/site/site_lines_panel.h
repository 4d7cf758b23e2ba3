// The lines table of the 现场 window, a view of the site document's lines: a row a line, its
// name, port and the optional baud rate, framing, timeout and pause (empty for the defaults). A
// row's keys the table does not show stay in the document as the file had them.
#pragma once

#include <QGroupBox>
#include <vector>

#include "window/site/site_faults.h"

class QPushButton;

namespace cmdlookup {

class SiteDocument;
class SiteTable;

class SiteLinesPanel final : public QGroupBox {
    Q_OBJECT

public:
    enum Column { Name, Port, Baud, Framing, Timeout, Pause };

    explicit SiteLinesPanel(SiteDocument& document, QWidget* parent = nullptr);

    QString name(int row) const;
    // Marks the cells of these faults, and only them; their messages.
    QStringList markFaults(const std::vector<FieldFault>& faults);
    void setRunning(bool running);

    SiteTable* table() const { return table_; }
    QPushButton* addButton() const { return addButton_; }

private:
    void addLine();
    void showRow(int row);
    void itemChanged(int row, int column);

    SiteDocument& document_;
    SiteTable* table_ = nullptr;
    QPushButton* addButton_ = nullptr;
    bool filling_ = false;  // rows written by the panel, not typed
    bool writing_ = false;  // a typed cell going to the document
};

}  // namespace cmdlookup
