// The port dialog "Connect using...": the ports in two columns, or a device path
// typed below them (a pseudo-terminal is not in the system's port list).
#pragma once

#include <QDialog>
#include <QStringList>

#include <optional>

class QListWidget;
class QListWidgetItem;
class QLineEdit;

namespace pyralo {

class TSelectCOMPortForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectCOMPortForm(QWidget* parent = nullptr);

    void SetPorts(const QStringList& ports, int currentIndex);
    // The typed path when there is one, else the selected line; nothing when neither.
    std::optional<QString> SelectedPort() const;

    QListWidget* ListBox = nullptr;
    QLineEdit* edPortPath = nullptr;

private:
    void ListBoxDblClick(QListWidgetItem* item);
};

} // namespace pyralo
