// Reading the whole registration memory, item by item.
#include "dmComms.h"

#include <cstring>

namespace pyralo {

namespace {

QString downloadStatus(uint32_t size) { return QStringLiteral("Downloading %1 bytes.").arg(size); }

// An instrument that never sends its end item would be read forever. Items are
// framed a little differently from the memory's bytes, so some slack is allowed.
uint64_t ReadoutLimit(uint32_t announced) { return uint64_t(announced) + announced / 8 + 65536; }

} // namespace

// Returns true only when the end of the data was seen or nothing was announced. A cancel or an
// overrun returns false, and Registrations keeps the items stored until then. A cancel raised in
// the report for the end item comes too late: Done is already set and the result is true.
bool TCommsData::DownloadRegistrations(TRegistrations& Registrations, QStringList* Skipped) {
    bool OK = false;
    bool CancelRequested = false;
    Registrations.clear();
    int NrOfRegistrations = 0;
    auto skip = [&](const QString& what) {
        if (Skipped)
            Skipped->append(what);
    };

    // Zeroed first so that an exception from StartReadout leaves 0 here, not the size of an
    // earlier readout.
    FLastReadoutSize = 0;
    const uint32_t Size = StartReadout();
    FLastReadoutSize = Size;
    uint32_t Downloaded = 0;
    // Nothing else in this method changes CancelRequested, so a cancel can only come through this
    // call.
    auto report = [&] {
        if (OnDownloadProgress)
            OnDownloadProgress(this, Downloaded, Size, false, downloadStatus(Size), CancelRequested);
    };
    report();

    // The end of the data is an empty item or riEmpty, never the byte count.
    bool Done = Size == 0;
    std::vector<uint8_t> Block;
    int itemNumber = 0;
    bool orphanSamples = false; // after a skipped header
    uint64_t itemBytes = 0;
    while (!Done && !CancelRequested) {
        // The first fetch has no item before it to acknowledge; each later one acknowledges the
        // item before.
        if (OK)
            AckAndGetReadoutBlock(Block);
        else
            GetReadoutBlock(Block);
        ++itemNumber;
        // Counts one byte more per item than the block holds and stops at Size: with Size 100, 95
        // so far and a 10-byte block, 106 becomes 100. The 64-bit sum cannot wrap before the cap.
        Downloaded = static_cast<uint32_t>(
            std::min<uint64_t>(Size, uint64_t(Downloaded) + Block.size() + 1));
        Done = Block.empty() || Block[0] == riEmpty;
        OK = true;
        if (!Done) {
            switch (Block[0]) {
            case riHeader:
                if (Block.size() < 1 + TRegistrationHeader::Size) {
                    skip(QStringLiteral("Item %1: a registration header of %2 bytes instead of %3 was "
                                        "skipped, with the samples that follow it.")
                             .arg(itemNumber)
                             .arg(Block.size() - 1)
                             .arg(TRegistrationHeader::Size));
                    // Its samples must not join the registration before it.
                    orphanSamples = true;
                    break;
                }
                ++NrOfRegistrations;
                Registrations.push_back(
                    TRegistration{TRegistrationHeader::decode(std::span(Block).subspan(1)), {}});
                orphanSamples = false;
                break;
            case riSample: {
                // The division drops trailing bytes that do not fill a whole sample.
                const size_t NrOfSamples = (Block.size() - 1) / TSampleData::Size;
                if (Registrations.empty() || orphanSamples) {
                    skip(QStringLiteral("Item %1: %2 samples without a registration header were skipped.")
                             .arg(itemNumber)
                             .arg(NrOfSamples));
                    break;
                }
                auto& samples = Registrations.back().Samples;
                const size_t SampleIndex = samples.size();
                samples.resize(SampleIndex + NrOfSamples);
                // With no whole sample, samples[SampleIndex] would lie past the end. One copy
                // fills all the new elements, so TSampleData must be exactly Size bytes, without
                // padding.
                if (NrOfSamples)
                    std::memcpy(samples[SampleIndex].Data.data(), Block.data() + 1,
                                NrOfSamples * TSampleData::Size);
                break;
            }
            default:
                break; // unknown items are ignored
            }
        }
        report();
        itemBytes += Block.size();
        // itemBytes is not capped as Downloaded is, and each item before the end adds at least one
        // byte, so endless data reaches the limit. For 80000 announced bytes that is 80000 + 10000
        // + 65536 = 155536.
        if (!Done && itemBytes > ReadoutLimit(Size)) {
            skip(QStringLiteral("The instrument sent more than the %1 bytes it announced; the download was "
                                "stopped after %2 bytes and keeps what came until then.")
                     .arg(Size)
                     .arg(itemBytes));
            return false;
        }
    }
    (void)NrOfRegistrations;
    return Done;
}

} // namespace pyralo
