// Reading the registration memory from the simulated instrument, item by item,
// including odd item sequences, cancel and an instrument that falls silent.
#include "PtyPeer.h"
#include "SimProcess.h"
#include "dmComms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// Two hex digits per byte with no separator: the bytes 7 and 1 become "0701". The cast is needed
// because QByteArray reads char, not uint8_t.
QString hex(const std::vector<uint8_t>& bytes) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size()))
                                   .toHex());
}

// A header item for a registration recording the given channels.
std::vector<uint8_t> headerItem(uint16_t mask, uint16_t interval, uint8_t day) {
    // Value-initialised, so the header fields that the tests do not set still hold defined values
    // when toBytes reads them.
    TRegistrationHeader h{};
    h.Start = TClockDateTime{0, 0, 12, 1, day, 6, 2024};
    h.Interval = interval;
    h.SensorMask = mask;
    // The tag byte comes first and is not part of the header, so the item is one byte longer than
    // the serialised header.
    std::vector<uint8_t> item{riHeader};
    const auto bytes = h.toBytes();
    item.insert(item.end(), bytes.begin(), bytes.end());
    return item;
}

// A sample item with n records whose first byte numbers them from `first`.
std::vector<uint8_t> sampleItem(int n, uint8_t first, size_t extraBytes = 0) {
    std::vector<uint8_t> item{riSample};
    for (int i = 0; i < n; ++i) {
        // Twelve bytes per record, zero except for the number in the first one. A reader that
        // splits an item at the wrong offset therefore finds a zero or a wrong number where the
        // record's number should be.
        std::vector<uint8_t> rec(12, 0);
        rec[0] = static_cast<uint8_t>(first + i);
        item.insert(item.end(), rec.begin(), rec.end());
    }
    // With extraBytes below 12 the item ends in a partial record. sampleItem(2, 1, 1) is the tag,
    // 24 bytes of records and one 0xEE byte.
    item.insert(item.end(), extraBytes, 0xEE);
    return item;
}

// Writes the state file that the simulator loads through --state: the items go in as hex strings
// under RegistrationMemory/RawItems, in the order given. An empty list gives an empty array, not a
// missing key.
QString stateWithItems(const std::vector<std::vector<uint8_t>>& items) {
    QJsonArray raw;
    for (const auto& i : items)
        raw.append(hex(i));
    const QJsonObject state{{"RegistrationMemory", QJsonObject{{"RawItems", raw}}}};
    // The counter lives as long as the process, so two states built in one run get different names
    // (state1.json, state2.json) and neither overwrites the other.
    static int n = 0;
    return WriteTempFile(QStringLiteral("state%1.json").arg(++n), QJsonDocument(state).toJson());
}

struct Progress {
    uint32_t progress, max;
};

// A simulator and a link connected to it, with the progress reports recorded. Members are
// destroyed in reverse order, so link goes before the simulated device it is connected to.
struct Download {
    TSimProcess sim;
    TCommsData link;
    std::vector<Progress> reports;
    // The number of reports let through before the download is cancelled; a negative value never
    // cancels. A test sets it after construction, before it starts the download.
    int cancelAfter = -1;

    explicit Download(const QStringList& args) : sim(args) {
        link.SetPortName(sim.devicePath());
        link.Connect();
        // The callback captures this, so a Download must stay where it was built and must not be
        // copied or moved.
        link.OnDownloadProgress = [this](TCommsData*, uint32_t p, uint32_t m, bool, const QString&, bool& cancel) {
            reports.push_back({p, m});
            // The current report is already counted here: with cancelAfter at 1 the first report
            // passes (1 > 1 is false) and the second one cancels.
            if (cancelAfter >= 0 && static_cast<int>(reports.size()) > cancelAfter)
                cancel = true;
        };
    }
};

} // namespace

TEST(Download, EmptyMemoryRequestsNoItem) {
    Download d({"--state", stateWithItems({}), "--log"});
    TRegistrations regs;
    d.link.DownloadRegistrations(regs);
    EXPECT_TRUE(regs.empty());
    // Fatal, because the next two lines index the first report.
    ASSERT_EQ(d.reports.size(), 1u);
    EXPECT_EQ(d.reports[0].progress, 0u);
    EXPECT_EQ(d.reports[0].max, 0u);
    // The simulator is ended before its log is read, so the absence of code 52 is judged on a
    // finished run.
    d.sim.kill();
    const QString log = d.sim.stderrText();
    EXPECT_TRUE(log.contains("code 51"));
    EXPECT_FALSE(log.contains("code 52")) << log.toStdString();
}

TEST(Download, ItemsAreGroupedIntoRegistrations) {
    Download d({"--state",
                stateWithItems({headerItem(0x0041, 60, 1), sampleItem(3, 1), sampleItem(2, 4),
                                headerItem(0x0001, 10, 2), sampleItem(1, 9)}),
                "--log"});
    TRegistrations regs;
    QStringList skipped;
    // The two sample items after the first header hold records 1 to 3 and 4 to 5, so the first
    // registration must end up with records 1 to 5. The second header starts a new registration
    // that gets the single record 9.
    d.link.DownloadRegistrations(regs, &skipped);
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_TRUE(skipped.isEmpty());
    EXPECT_EQ(regs[0].Header.SensorMask, 0x0041);
    EXPECT_EQ(regs[0].Header.Interval, 60);
    ASSERT_EQ(regs[0].Samples.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(regs[0].Samples[i].Data[0], i + 1) << "records of both items, in order";
    ASSERT_EQ(regs[1].Samples.size(), 1u);
    EXPECT_EQ(regs[1].Samples[0].Data[0], 9);

    for (const auto& r : d.reports)
        EXPECT_LE(r.progress, r.max);
    EXPECT_EQ(d.reports.back().progress, d.reports.back().max) << "all announced bytes arrived";

    d.sim.kill();
    const QStringList requests = d.sim.stderrText().split('\n').filter("request");
    // At least three request lines, so that both indexed checks are valid and the loop below has a
    // line to look at.
    ASSERT_GE(requests.size(), 3);
    EXPECT_TRUE(requests[0].contains("code 51"));
    EXPECT_TRUE(requests[1].contains("code 52")) << "the first item uses the long-time-out request";
    for (qsizetype i = 2; i < requests.size(); ++i)
        EXPECT_TRUE(requests[i].contains("code 53")) << requests[i].toStdString();
}

TEST(Download, UnknownTagsAreIgnoredAndPartialRecordsDropped) {
    // The unknown item stands between a header and its samples: ignoring it must also leave the
    // header in force for the sample item that follows.
    std::vector<uint8_t> tag7{7, 1, 2, 3};
    Download d({"--state", stateWithItems({headerItem(0x0001, 60, 1), tag7, sampleItem(2, 1, 1)})});
    TRegistrations regs;
    d.link.DownloadRegistrations(regs);
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].Samples.size(), 2u) << "a 25-byte sample item adds two records";
}

TEST(Download, UnplaceableItemsAreSkippedAndReported) {
    auto shortHeader = headerItem(0x0001, 60, 3);
    // One tag byte and 99 header bytes remain, which is the size named in the expected message.
    shortHeader.resize(100);
    Download d({"--state", stateWithItems({sampleItem(2, 1), headerItem(0x0001, 60, 1), sampleItem(1, 5),
                                           shortHeader, sampleItem(4, 7), headerItem(0x0002, 30, 4),
                                           sampleItem(1, 20)})});
    TRegistrations regs;
    QStringList skipped;
    d.link.DownloadRegistrations(regs, &skipped);
    // Of the seven items three cannot be placed: the samples before the first header, the short
    // header, and the four samples after it. The two good headers each keep the one record that
    // follows them.
    ASSERT_EQ(regs.size(), 2u) << "everything that can be placed is kept";
    EXPECT_EQ(regs[0].Samples.size(), 1u) << "samples after a skipped header do not join the one before";
    EXPECT_EQ(regs[1].Samples.size(), 1u);
    ASSERT_EQ(skipped.size(), 3);
    EXPECT_TRUE(skipped[0].contains("without a registration header"));
    EXPECT_TRUE(skipped[1].contains("header of 99 bytes"));
    EXPECT_TRUE(skipped[2].contains("4 samples"));
}

TEST(Download, CancelKeepsWhatCame) {
    Download d({"--state", stateWithItems({headerItem(0x0001, 60, 1), sampleItem(3, 1), sampleItem(3, 4)})});
    d.cancelAfter = 1; // cancel in the report after the first item
    TRegistrations regs;
    d.link.DownloadRegistrations(regs);
    // The first report comes before any item and the second after the header item, so the
    // registration exists but has no samples yet.
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_TRUE(regs[0].Samples.empty());
    EXPECT_EQ(d.reports.size(), 2u);
}

TEST(Download, SilentInstrumentMidDownloadKeepsWhatCame) {
    // Requests: 51, 52 (header), 53 (samples), 53 (dropped).
    Download d({"--state", stateWithItems({headerItem(0x0001, 60, 1), sampleItem(3, 1), sampleItem(3, 4)}),
                "--drop-reply", "4"});
    TRegistrations regs;
    try {
        d.link.DownloadRegistrations(regs);
        FAIL() << "a silent instrument must end the download with an error";
    } catch (const EConnectionException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Device did not return a datablock from the registration memory."));
    }
    // The list was passed by reference and filled as items came in, so it still holds the header
    // and the first three records after the exception.
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].Samples.size(), 3u);
}

TEST(Download, InstrumentSendingPastItsAnnouncedSizeIsStoppedAndKeepsWhatCame) {
    // Announces 2,000 bytes, then sends one header and sample items without end.
    TPtyPeer peer;
    uint64_t itemsSent = 0;
    // Answers request 51 with the announced size, low byte first: 0xD0, 0x07 is 0x07D0 = 2000.
    // Other requests get an item, so the download can end only by the receiver's own limit.
    peer.Responder = [&](const Bytes& request) -> std::optional<Bytes> {
        if (request[0] == 51)
            return Bytes{51, 0xD0, 0x07, 0, 0};
        ++itemsSent;
        // A reply starts with the request code it answers, then the item's tag; the resize below
        // fills the rest of the item with zeros.
        Bytes item{request[0], request[0] == 52 ? uint8_t(riHeader) : uint8_t(riSample)};
        item.resize(request[0] == 52 ? 2 + TRegistrationHeader::Size : 2 + 20 * TSampleData::Size, 0);
        return item;
    };
    TCommsData link;
    link.SetPortName(peer.devicePath());
    link.Connect();
    TRegistrations regs;
    QStringList skipped;
    link.DownloadRegistrations(regs, &skipped);
    ASSERT_EQ(regs.size(), 1u);
    // One of the items sent was the header, and the others carried 20 records each. Equality shows
    // that no record already received was thrown away.
    EXPECT_EQ(regs[0].Samples.size(), (itemsSent - 1) * 20);
    // 2,000 bytes and the slack (an eighth and 64 KiB) are one header and 279 sample items.
    EXPECT_LE(itemsSent, 280u);
    ASSERT_FALSE(skipped.isEmpty());
    EXPECT_TRUE(skipped.last().startsWith("The instrument sent more than the 2000 bytes it announced"))
        << skipped.last().toStdString();
}

TEST(Download, GeneratedMemoryArrivesWhole) {
    const QJsonObject state{
        {"RegistrationMemory",
         QJsonObject{{"Generate", QJsonArray{QJsonObject{
                                      {"Count", 3}, {"SensorMask", 0xFF}, {"Interval", 60}, {"Steps", 500}}}}}}};
    Download d({"--state", WriteTempFile("generated.json", QJsonDocument(state).toJson())});
    TRegistrations regs;
    d.link.DownloadRegistrations(regs);
    // Mask 0xFF records eight channels, so the 500 steps of each registration give 4,000 samples.
    ASSERT_EQ(regs.size(), 3u);
    for (const auto& r : regs)
        EXPECT_EQ(r.Samples.size(), 500u * 8);
}

// Items of the largest size (2700 records, 32,401 bytes) whose records are full
// of DLE bytes: every DLE is doubled on the wire, so each frame is far longer
// than 32 KB while its block still fits the receiver. All records must arrive,
// in order.
TEST(Download, LargestItemsFullOfDleBytesArriveWhole) {
    // 5,405 records: two items of 2,700 and a third with the last five, so full and partly filled
    // items are both read.
    constexpr int Records = 2 * 2700 + 5;
    auto integral = [](int i) {
        // The low four bytes are 0x10, and the index in the upper half makes each record
        // different, so a swapped or repeated record shows. The largest value stays below 2^53, so
        // the double used for JSON holds it exactly.
        return uint64_t{0x10101010} + (uint64_t(i) << 32);
    }; // four DLEs at least
    QJsonArray records;
    for (int i = 0; i < Records; ++i)
        records.append(QJsonArray{static_cast<double>(integral(i))});
    const QJsonObject state{
        {"RegistrationMemory",
         QJsonObject{{"RecordsPerItem", 2700},
                     {"Registrations", QJsonArray{QJsonObject{{"Start", "2024-06-01T00:00:00"},
                                                              {"Interval", 60},
                                                              {"SensorMask", 128},
                                                              {"Records", records}}}}}}};
    Download d({"--state", WriteTempFile("dle-items.json", QJsonDocument(state).toJson())});
    TRegistrations regs;
    EXPECT_TRUE(d.link.DownloadRegistrations(regs));
    ASSERT_EQ(regs.size(), 1u);
    // Fatal, since the loop below indexes up to Records. Mask 128 selects one channel, so there is
    // one sample per record written.
    ASSERT_EQ(regs[0].Samples.size(), static_cast<size_t>(Records));
    for (int i = 0; i < Records; ++i)
        ASSERT_EQ(regs[0].Samples[static_cast<size_t>(i)].asPulseSample().Integral, integral(i))
            << "record " << i;
}
