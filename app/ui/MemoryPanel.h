// The PYRALO page's memory group: how full the instrument's registration memory
// is (a bar and "n of m (p %)"; the capacity is nominal, MemoryFill.h says why),
// and "Erase the PYRALO's memory after this download", which holds for the next
// download only.
#pragma once

#include <QGroupBox>

#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;

namespace pyralo {

class TMemoryPanel : public QGroupBox {
public:
    explicit TMemoryPanel(QWidget* parent = nullptr);

    // The filled byte count the instrument reported; none when it did not answer.
    void ShowFill(std::optional<uint32_t> Filled);
    // No instrument: nothing known, nothing to erase.
    void Clear();
    bool EraseRequested() const;
    // After each download: the next one erases only when asked again.
    void ResetErase();

    QProgressBar* barMemory = nullptr;
    QLabel* lblMemory = nullptr;
    QCheckBox* chkEraseAfterDownload = nullptr;
};

} // namespace pyralo
