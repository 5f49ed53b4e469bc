// The SENSORS page: the analog sensor table in an editable grid with a
// navigator, moved between the instrument and XML files by four buttons.
// The table itself (TSensorTableModel) and the transfers live in sensors/.
#pragma once

#include "SensorTableModel.h"
#include "UserDialogs.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QTableView;

namespace pyralo {

class TCommsData;
class TSensorGrid;

class TSensorsPage : public QWidget {
    Q_OBJECT
public:
    // comms gives the link (made after the window's pages); setAllowances runs
    // after every change of the row count and after each load.
    TSensorsPage(std::function<TCommsData&()> comms, IUserDialogs& dialogs,
                 std::function<void()> setAllowances, QWidget* parent);

    TSensorTableModel& Table() { return *FDSensorTable; }
    QTableView* Grid() const;

    // Replaces the table with the instrument's rows; throws the link's error and
    // leaves the table as it was then.
    void LoadAnalogSensorDefinitions();
    // Replaces the instrument's table once the user agreed (false when not);
    // throws ESensorTransferError.
    bool SaveAnalogSensorDefinitions();
    // On disconnect: the rows are discarded.
    void CloseTable() { FDSensorTable->Close(); }

    void btnLoadAnalogSensorDefinitionsFromFileClick();
    void btnSaveAnalogSensorDefinitionsToFileClick();
    void btnLoadAnalogSensorDefinitionsFromPyraloClick();
    void btnSaveAnalogSensorDefinitionsToPyraloClick();

private:
    void BuildNavigator(QHBoxLayout* layout);
    void CommitPendingEdit();
    int CurrentRow() const;
    void SelectRow(int row);

    std::function<TCommsData&()> FComms;
    IUserDialogs& FDialogs;
    std::function<void()> FSetAllowances;
    TSensorTableModel* FDSensorTable = nullptr;
    TSensorGrid* dbgAnalogSensorDefinitions = nullptr;
    QLabel* lblEditError = nullptr;
};

} // namespace pyralo
