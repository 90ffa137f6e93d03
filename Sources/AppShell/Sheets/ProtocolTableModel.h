#pragma once
// The rows of a job's protocol as a table model: "Quelle", "Ziel", "Zustand", "Details", "Bytes",
// or for a synchronisation "Ziel" (what changed there) first and the dimmed source second.

#include "Commands/Jobs/SummarySheetModel.h"

#include <QAbstractTableModel>

#include <vector>

namespace zorvik::appshell {

class ProtocolTableModel final : public QAbstractTableModel {
public:
    enum class Column : std::uint8_t { source, target, state, detail, bytes };

    explicit ProtocolTableModel(const std::vector<commands::SummarySheetModel::ProtocolRow>& rows,
                                QObject* parent = nullptr);

    // The columns in display order.
    const std::vector<Column>& columns() const { return columns_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString text(const commands::SummarySheetModel::ProtocolRow& row, Column column) const;

    const std::vector<commands::SummarySheetModel::ProtocolRow>& rows_;
    bool sync_ = false;
    std::vector<Column> columns_;
};

}  // namespace zorvik::appshell
