// The faults of what is typed into the 现场 window's tables, every one at once, each at its cell.
//
// Each cell is read by the site file's reader, alone: a small site is made of the cell's value
// and values the reader takes for the row's other fields, so that whatever the reader refuses is
// this cell's, and its message is the reason. What only rows together can break (two lines or
// profiles of one name, two machines at one address on one line) is found across the rows and
// marks every row concerned, not only the later one. Nothing here opens a port.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <vector>

namespace cmdlookup {

// A row's field (the site file's key) and why it cannot be read; the reason names neither.
struct FieldFault {
    int row = 0;
    QString key;
    QString reason;
    bool operator==(const FieldFault&) const = default;
};

// `lines`, `profiles` and `machines` as the site file holds them.
std::vector<FieldFault> LineFaults(const QJsonArray& lines);
std::vector<FieldFault> ProfileFaults(const QStringList& names);
std::vector<FieldFault> MachineFaults(const QJsonArray& machines, const QJsonArray& lines,
                                      const QJsonObject& profiles);
// The lines' ports that cannot be used as they are named: a network port the port rules refuse,
// a local port this computer does not have (known without opening it).
std::vector<FieldFault> PortFaults(const QJsonArray& lines);

}  // namespace cmdlookup
