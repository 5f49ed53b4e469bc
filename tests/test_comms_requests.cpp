// The link's commands against a scripted peer on a real pseudo-terminal: exact
// request bytes, result decoding, time-outs and the events around a transaction.
#include "PtyPeer.h"
#include "dmComms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <thread>

using namespace pyralo;
using namespace pyralo::test;

namespace {

// Drives a TCommsData over a pseudo-terminal and checks the bytes it sends, the values it decodes,
// the exceptions it throws and the callbacks around each operation. The peer records every request
// in Requests and passes it to Responder, which returns a reply, or returns nothing and may send
// blocks later. The first tests take one command at a time. The middle ones let replies come late:
// after a time-out the link must first send another request, the fence, and see it answered before
// the next command goes out, or an old reply could pass for a new one. The last ones cover refused
// arguments, a pulled cable and a link with no port.
class LinkFixture : public ::testing::Test {
protected:
    // Declared before the link, so it is destroyed after it and the device is still there while
    // the link shuts down.
    TPtyPeer peer;
    TCommsData link;
    // Compared with endBusy in many tests: an operation that throws must still report its end, or
    // a user of the link would stay busy for good.
    int beginBusy = 0;
    int endBusy = 0;
    // Blocks the link handed on because no running operation claimed them, in order of arrival,
    // reply code first.
    std::vector<Bytes> unsolicited;

    void SetUp() override {
        link.OnBeginBusy = [this](TCommsData*) { ++beginBusy; };
        link.OnEndBusy = [this](TCommsData*) { ++endBusy; };
        link.OnCommsDatablock = [this](TCommsData*, TBlockBuffer& b, int count) {
            // Only the first count bytes belong to the block. They are copied so that the test can
            // look at them after the callback has returned.
            unsolicited.emplace_back(b.begin(), b.begin() + count);
        };
        link.SetPortName(peer.devicePath());
        link.Connect();
        // A fatal failure here makes gtest skip the test body, so no test runs on a link that is
        // not open.
        ASSERT_TRUE(link.Connected());
    }

    // Answers every request with its code followed by `payload`.
    void answerWith(const Bytes& payload) {
        // Captures the payload by value, because the Responder runs long after answerWith has
        // returned.
        peer.Responder = [payload](const Bytes& req) {
            Bytes reply{req[0]};
            reply.insert(reply.end(), payload.begin(), payload.end());
            return std::optional<Bytes>(reply);
        };
    }

    bool lockIsFree() {
        // The recursive lock is free when another thread can take it.
        bool free = false;
        // Trying from the test's own thread would prove nothing, since a recursive lock lets its
        // owner in again. The join comes before free is read, so the two threads never touch it at
        // the same time.
        std::thread([&] {
            if (link.Lock().try_lock()) {
                free = true;
                link.Lock().unlock();
            }
        }).join();
        return free;
    }
};

// Consecutive values, wrapping to 0 after 255. Since neighbours differ, a field decoded one byte
// off gives a wrong value.
Bytes seq(uint8_t first, size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

} // namespace

struct RequestCase {
    // Becomes the last part of the test's name, so it must be unique here and hold only letters,
    // digits and underscores.
    const char* name;
    std::function<void(TCommsData&)> call;
    Bytes request;
};

class Requests : public LinkFixture, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, SendExactlyTheseBytes) {
    // One reply of 201 bytes serves all the commands, so each must accept more bytes than it
    // needs.
    answerWith(Bytes(200, 0x01));
    GetParam().call(link);
    // Exactly one request: on a link with no earlier time-out nothing is sent ahead of the
    // command.
    ASSERT_EQ(peer.Requests.size(), 1u);
    EXPECT_EQ(peer.Requests[0], GetParam().request);
    EXPECT_EQ(beginBusy, 1);
    EXPECT_EQ(endBusy, 1);
}

namespace {
// Guards are settings; the tests use their own values so nothing depends on defaults.
TLinkSecrets testSecrets() { return {0x1234, 0xA1B2C3D4, 0x01020304, 0xBEEF}; }
} // namespace

// The first byte is the command code, and numbers follow with the lowest byte first: the guard
// 0x1234 goes out as 0x34, 0x12, and 300 as 0x2C, 0x01 (44 + 256).
INSTANTIATE_TEST_SUITE_P(
    CommandSet, Requests,
    ::testing::Values(
        RequestCase{"GetFilledBytes", [](TCommsData& l) { l.GetFilledBytes(); }, {51}},
        RequestCase{"EraseMemory", [](TCommsData& l) { l.Secrets = testSecrets(); l.EraseMemory(); }, {30, 0x34, 0x12}},
        RequestCase{"GetReadoutBlock", [](TCommsData& l) { std::vector<uint8_t> b; l.GetReadoutBlock(b); }, {52}},
        RequestCase{"AckAndGetReadoutBlock", [](TCommsData& l) { std::vector<uint8_t> b; l.AckAndGetReadoutBlock(b); }, {53}},
        RequestCase{"SetCalibrationMode", [](TCommsData& l) { l.SetCalibrationMode(true, pga8x); }, {0x1F, 0x01, 0x03}},
        RequestCase{"SetRange", [](TCommsData& l) { l.SetRange(pga64x); }, {0x1F, 0x01, 0x06}},
        RequestCase{"CalibrationModeOff", [](TCommsData& l) { l.SetCalibrationMode(false, pga1x); }, {0x1F, 0x00, 0x00}},
        RequestCase{"GetPyraloTimeDate", [](TCommsData& l) { l.GetPyraloTimeDate(); }, {40}},
        RequestCase{"SetPyraloTimeDate",
                    [](TCommsData& l) { l.SetPyraloTimeDate(EncodeDateTime(2018, 7, 2, 11, 28, 30, 0)); },
                    {0x29, 0x1E, 0x1C, 0x0B, 0x01, 0x02, 0x07, 0xE2, 0x07}},
        RequestCase{"GetFactorySettings", [](TCommsData& l) { l.GetFactorySettings(); }, {5}},
        RequestCase{"SetFactorySettings",
                    [](TCommsData& l) {
                        // The guard value travels in the request, so it must be set before the
                        // call: 0xA1B2C3D4 appears as D4 C3 B2 A1 right behind the code.
                        l.Secrets = testSecrets();
                        // Starts at zero so that every field not set here matches the zero padding
                        // of the expected bytes.
                        TFactorySettings f{};
                        f.RecordVersion = 3;
                        f.FirmwareVersion = 12;
                        setTextField(f.SerialNumber, QStringLiteral("AB"));
                        l.SetFactorySettings(f);
                    },
                    [] {
                        Bytes b{6, 0xD4, 0xC3, 0xB2, 0xA1, 3, 0, 0, 0, 12, 0, 'A', 'B'};
                        // 1 code byte, 4 guard bytes and 34 bytes of settings make 39; resize adds
                        // the zeros after the serial number.
                        b.resize(39, 0);
                        return b;
                    }()},
        RequestCase{"GetAnalogInputCorrections", [](TCommsData& l) { l.GetAnalogInputCorrections(); }, {34}},
        RequestCase{"SetAnalogInputCorrections",
                    [](TCommsData& l) {
                        TAnalogInputCorrections c{};
                        c[0].Offset = -1;
                        c[6].Span = 0x01020304;
                        l.SetAnalogInputCorrections(c);
                    },
                    [] {
                        // The code and seven entries of 8 bytes, 1 + 7 * 8 = 57. An Offset of -1
                        // is four bytes of 0xFF in two's complement.
                        Bytes b(57, 0);
                        b[0] = 33;
                        b[1] = b[2] = b[3] = b[4] = 0xFF;
                        // Entry 6 starts at 1 + 6 * 8 = 49 and its Span four bytes later, so bytes
                        // 53 to 56 close the request.
                        b[1 + 6 * 8 + 4] = 0x04;
                        b[1 + 6 * 8 + 5] = 0x03;
                        b[1 + 6 * 8 + 6] = 0x02;
                        b[1 + 6 * 8 + 7] = 0x01;
                        return b;
                    }()},
        RequestCase{"GetCalibrationSettings", [](TCommsData& l) { l.GetCalibrationSettings(); }, {3}},
        RequestCase{"SetCalibrationSettings",
                    [](TCommsData& l) {
                        l.Secrets = testSecrets();
                        TCalibrationSettings c{};
                        c.RecordVersion = 2;
                        c.CalibrationDate = {2024, 5, 17};
                        l.SetCalibrationSettings(c);
                    },
                    [] {
                        // Code, guard 0x01020304 from its lowest byte, version 2 and a zero, then
                        // the date: 2024 is 0x07E8, sent as E8 07, followed by month and day.
                        Bytes b{4, 0x04, 0x03, 0x02, 0x01, 2, 0, 0xE8, 0x07, 5, 17};
                        // 1 code byte, 4 guard bytes and 62 bytes of record. The same 62 return in
                        // the short-reply test below.
                        b.resize(67, 0);
                        return b;
                    }()},
        RequestCase{"EraseSensorTable", [](TCommsData& l) { l.Secrets = testSecrets(); l.EraseSensorTable(); }, {20, 0x34, 0x12}},
        RequestCase{"AddAnalogSensorDefinition",
                    [](TCommsData& l) {
                        TAnalogSensorDefinition d{};
                        setTextField(d.Model, QStringLiteral("SR11"));
                        d.MinSens = 7000;
                        l.AddAnalogSensorDefinition(d);
                    },
                    [] {
                        Bytes b{24, 'S', 'R', '1', '1'};
                        b.resize(53, 0);
                        // MinSens lies at offset 14 of the 52-byte record, one further here
                        // because of the code: 7000 is 0x1B58, so 58 comes before 1B.
                        b[15] = 0x58;
                        b[16] = 0x1B;
                        return b;
                    }()},
        RequestCase{"GetAnalogSensorTableRow", [](TCommsData& l) { l.GetAnalogSensorTableRow(200); }, {23, 200}},
        RequestCase{"GetAnalogSensorTableInfo", [](TCommsData& l) { l.GetAnalogSensorTableInfo(); }, {22}},
        RequestCase{"GetPyraloIntegral", [](TCommsData& l) { l.GetPyraloIntegral(); }, {12}},
        RequestCase{"GetPyraloActual", [](TCommsData& l) { l.GetPyraloActual(); }, {11}},
        RequestCase{"GetPyraloAnalogSample", [](TCommsData& l) { l.GetPyraloAnalogSample(); }, {32}},
        RequestCase{"GetPyraloSensor", [](TCommsData& l) { l.GetPyraloSensor(3); }, {10}},
        RequestCase{"GetLatestCompare", [](TCommsData& l) { l.GetLatestCompare(); }, {13}},
        RequestCase{"EnableRTCAdjustment", [](TCommsData& l) { l.EnableRTCAdjustment(true); }, {31, 1}},
        RequestCase{"SetRTCAdjustment", [](TCommsData& l) { l.SetRTCAdjustment(300); }, {0x3E, 0x2C, 0x01}},
        RequestCase{"GetRTCAdjustment", [](TCommsData& l) { l.GetRTCAdjustment(); }, {61}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkFixture, FactorySettingsAreTheBytesAfterTheReplyCode) {
    // All 34 bytes differ, so a field that is shifted or swapped cannot go unnoticed.
    const Bytes payload = seq(0x20, 34);
    answerWith(payload);
    const TFactorySettings f = link.GetFactorySettings();
    EXPECT_EQ(f.toBytes(), (Bytes{0x20, 0, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B,
                                  0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
                                  0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41}))
        << "the filler byte is zero on re-encoding, the rest is copied";
    ASSERT_EQ(peer.Requests.size(), 1u);
}

TEST_F(LinkFixture, ScalarResultsAreLittleEndian) {
    answerWith({0x78, 0x56, 0x34, 0x12});
    EXPECT_EQ(link.GetFilledBytes(), 0x12345678u);
    // The same four-byte payload, but this value takes only the first two bytes, 78 56, and
    // ignores the rest.
    EXPECT_EQ(link.GetRTCAdjustment(), 0x5678u);
}

// The byte after the code is the instrument's answer, returned as the result; a 0 is a normal
// false and does not throw.
TEST_F(LinkFixture, CalibrationModeVerdict) {
    answerWith({0x00});
    EXPECT_FALSE(link.SetCalibrationMode(true, pga8x));
    answerWith({0x01});
    EXPECT_TRUE(link.SetCalibrationMode(true, pga8x));
}

TEST_F(LinkFixture, ClockReplyIsConverted) {
    // Second 30, minute 28 and hour 11, then a 1, day 2, month 7 and the year from its low byte:
    // 0xE2 + 7 * 256 = 226 + 1792 = 2018.
    answerWith({30, 28, 11, 1, 2, 7, 0xE2, 0x07});
    EXPECT_DOUBLE_EQ(link.GetPyraloTimeDate(), EncodeDateTime(2018, 7, 2, 11, 28, 30, 0));
}

TEST_F(LinkFixture, ReadoutBlockWithOnlyTheCodeIsEmpty) {
    answerWith({});
    // Filled beforehand, so the test shows that the call replaces the old content and does not
    // append to it.
    std::vector<uint8_t> block{1, 2, 3};
    link.GetReadoutBlock(block);
    EXPECT_TRUE(block.empty());
    answerWith({2, 9, 8});
    link.AckAndGetReadoutBlock(block);
    EXPECT_EQ(block, (std::vector<uint8_t>{2, 9, 8}));
}

TEST_F(LinkFixture, ShortReplyFailsWithTheOperationsMessageNotStaleBytes) {
    // A full reply first, so the buffer holds plausible bytes from before.
    answerWith(seq(1, 62));
    // Must succeed, since it leaves a complete record behind for the short reply to be confused
    // with.
    link.GetCalibrationSettings();
    answerWith(seq(1, 10));
    try {
        link.GetCalibrationSettings();
        FAIL() << "a 10-byte reply cannot carry calibration settings";
    } catch (const EConnectionException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Device did not return calibration constants."));
    }
    // Two operations, two begins and two ends, although the second one threw.
    EXPECT_EQ(beginBusy, 2);
    EXPECT_EQ(endBusy, 2);
}

TEST_F(LinkFixture, TimeOutRaisesTheMessageOnceBusyAndFreesTheLock) {
    // Without a Responder the peer stays silent, so the operation can end only by its time-out.
    peer.Responder = nullptr;
    QElapsedTimer t;
    t.start();
    try {
        link.GetFactorySettings();
        FAIL() << "no reply must fail";
    } catch (const EConnectionException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Device did not return settings."));
    }
    // The wait lasts about a second; the 10 ms below that leave room for timer granularity.
    EXPECT_GE(t.elapsed(), 990);
    EXPECT_EQ(beginBusy, 1);
    EXPECT_EQ(endBusy, 1);
    EXPECT_TRUE(lockIsFree());
    // The link is idle and usable afterwards.
    answerWith(seq(0, 34));
    // The Responder answers whatever code arrives, so this also works when the link sends
    // something ahead of the request.
    EXPECT_NO_THROW(link.GetFactorySettings());
}

TEST_F(LinkFixture, UnsolicitedBlockDuringAWaitIsPassedOnAndDoesNotEndIt) {
    peer.Responder = [this](const Bytes& req) -> std::optional<Bytes> {
        peer.sendBlock({32, 1, 2, 3, 4, 5, 6, 7, 8});
        // The real reply comes a little later.
        QTimer::singleShot(50, &peer, [this, code = req[0]] { peer.sendBlock({code, 0xAA, 0xBB}); });
        // No direct answer: for these 50 ms the link has seen only the block with code 32 and must
        // go on waiting.
        return std::nullopt;
    };
    // The two payload bytes AA BB, lowest first, make 0xBBAA.
    EXPECT_EQ(link.GetRTCAdjustment(), 0xBBAAu);
    ASSERT_EQ(unsolicited.size(), 1u);
    EXPECT_EQ(unsolicited[0], (Bytes{32, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(LinkFixture, WrongReplyCodeIsUnsolicitedAndTheOperationTimesOut) {
    // The request has code 61 and the answer code 6. The block goes to the handler, and the wait
    // runs on until it times out.
    peer.Responder = [](const Bytes&) { return std::optional<Bytes>(Bytes{0x06, 1, 2}); };
    EXPECT_THROW(link.GetRTCAdjustment(), EConnectionException);
    ASSERT_EQ(unsolicited.size(), 1u);
    EXPECT_EQ(unsolicited[0][0], 0x06);
}

TEST_F(LinkFixture, LateReplyWithTheLastCodeIsNotPassedOnUntilAnotherCodeIsAwaited) {
    answerWith(seq(0, 8));
    link.GetPyraloAnalogSample(); // awaits 32
    peer.sendBlock({32, 9, 9, 9, 9, 9, 9, 9, 9});
    QCoreApplication::processEvents();
    // The second half of the test receives a block within the same 100 ms, so an empty list here
    // does not mean that the block was merely still on its way.
    link.DelayTimer.Delay(100);
    EXPECT_TRUE(unsolicited.empty()) << "taken as a late reply to the last transaction";
    answerWith({0x01, 0x00});
    link.GetRTCAdjustment(); // awaits 61
    peer.sendBlock({32, 9, 9, 9, 9, 9, 9, 9, 9});
    link.DelayTimer.Delay(100);
    ASSERT_EQ(unsolicited.size(), 1u);
}

// A sensor-table row whose MinSens is the row asked for.
Bytes RowReply(uint8_t row) {
    Bytes reply(1 + 52, 0);
    reply[0] = 23;
    // Offset 14 of the record is the low byte of MinSens. The bytes above it stay 0, so the value
    // reads as the row number itself.
    reply[1 + 14] = row;
    return reply;
}

// Replies that carry the number of the request they answer (from 1), so a test
// can tell whose reply an answer is: a row's MinSens is the row asked for and
// its MaxSens the request's number; the sensor table info's used entries and the
// RTC adjustment are the request's number.
Bytes NumberedReply(const Bytes& request, size_t number) {
    // Cut to one byte, which is enough because the tests send far fewer than 256 requests.
    const auto n = static_cast<uint8_t>(number);
    switch (request[0]) {
    case 23: {
        Bytes reply = RowReply(request[1]);
        // The low byte of MaxSens, four bytes behind that of MinSens.
        reply[1 + 18] = n;
        return reply;
    }
    case 22:
        return {22, n, 32};
    case 61:
        return {61, n, 0};
    // Any other request gets its bare code back, with no number to tell whose reply it is.
    default:
        return {request[0]};
    }
}

// An instrument that serves one request after the other. When request k of
// StallFor arrives it stalls for that many milliseconds; then it sends that
// reply and works off the requests that came meanwhile, one reply every
// ServeMs, in the order of their requests.
class TInOrderInstrument {
public:
    static constexpr int ServeMs = 30;
    // Keyed by the request's number, counted from 1. Fill it before the request arrives; an entry
    // for a request that comes while the instrument is busy has no effect.
    std::map<size_t, int> StallFor;

    explicit TInOrderInstrument(TPtyPeer& peer) : FPeer(peer) {
        FPeer.Responder = [this](const Bytes& request) -> std::optional<Bytes> {
            // The peer records a request before it calls the Responder, so the size already counts
            // this one.
            const size_t number = FPeer.Requests.size();
            Bytes reply = NumberedReply(request, number);
            const auto stall = StallFor.find(number);
            // Idle and not told to stall: answer at once. In all other cases the reply joins the
            // queue, so that no later request can overtake an earlier one.
            if (!FBusy && stall == StallFor.end())
                return reply;
            FQueue.push_back(std::move(reply));
            if (!FBusy) {
                FBusy = true;
                // The iterator is valid here: an idle instrument without an entry has already
                // returned above. While busy no second timer is started, since serveNext goes on
                // by itself until the queue is empty.
                QTimer::singleShot(stall->second, &FContext, [this] { serveNext(); });
            }
            return std::nullopt;
        };
    }

    // The Responder holds a pointer to this object, so it must go first. The peer has to outlive
    // the instrument for the same reason.
    ~TInOrderInstrument() { FPeer.Responder = nullptr; }
    // A copy would leave the peer calling the original while the copy's queue was never served.
    TInOrderInstrument(const TInOrderInstrument&) = delete;
    TInOrderInstrument& operator=(const TInOrderInstrument&) = delete;

private:
    void serveNext() {
        // The queue is never empty here, because FBusy is set together with the first entry and
        // cleared only when the last one has gone. With a stall of 1150 ms, reply 1 leaves at 1150
        // and a fence that came meanwhile is answered at about 1180.
        FPeer.sendBlock(FQueue.front());
        FQueue.pop_front();
        if (FQueue.empty())
            FBusy = false;
        else
            QTimer::singleShot(ServeMs, &FContext, [this] { serveNext(); });
    }

    TPtyPeer& FPeer;
    QObject FContext; // its timers end with it
    bool FBusy = false;
    // Replies in the order of their requests. They are built on arrival, so each keeps its own
    // request's number however late it leaves.
    std::deque<Bytes> FQueue;
};

// Reduces the recorded requests to their first bytes, which shows the order of commands and fences
// without the arguments.
std::vector<uint8_t> CodesOf(const std::vector<Bytes>& requests) {
    std::vector<uint8_t> codes;
    for (const Bytes& r : requests)
        codes.push_back(r[0]);
    return codes;
}

// The parameter is the number of milliseconds the instrument stalls on the first request.
class LateReply : public LinkFixture, public ::testing::WithParamInterface<int> {};

// Row 0 is answered past its time-out: within the old 300 ms quiet interval,
// after it, and close to the end of the fence's wait. Rows 1 and 2 must get
// their own replies, never row 0's.
TEST_P(LateReply, IsNeverTakenAsTheNextAnswer) {
    TInOrderInstrument instrument(peer);
    instrument.StallFor[1] = GetParam();
    try {
        link.GetAnalogSensorTableRow(0);
        FAIL() << "row 0 came after its time-out";
    } catch (const EConnectionException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Device did not return analog sensor table row."));
    }
    // Request 2 is the fence and this row is request 3. The instrument answers in order, so once
    // the fence's reply is in, row 0's reply must have come before it.
    const TAnalogSensorDefinition row1 = link.GetAnalogSensorTableRow(1);
    EXPECT_EQ(row1.MinSens, 1u) << "the late reply to row 0 was taken";
    EXPECT_EQ(row1.MaxSens, 3u) << "the answer to request 3";
    const TAnalogSensorDefinition row2 = link.GetAnalogSensorTableRow(2);
    EXPECT_EQ(row2.MinSens, 2u);
    EXPECT_EQ(row2.MaxSens, 4u);
    // The fence went out between the late request and the next one.
    EXPECT_EQ(CodesOf(peer.Requests), (std::vector<uint8_t>{23, 22, 23, 23}));
    // The one discarded reply is row 0's; the fence's own reply is not counted.
    EXPECT_EQ(link.DiscardedReplies(), 1u);
    EXPECT_TRUE(link.OutstandingReplies().empty());
    // Three operations but four requests: the fence runs inside the busy period of the operation
    // that needs it.
    EXPECT_EQ(beginBusy, 3);
    EXPECT_EQ(endBusy, 3);
}

INSTANTIATE_TEST_SUITE_P(Link, LateReply, ::testing::Values(1150, 1600, 2400),
                         [](const auto& info) {
                             // Gives names such as After1150ms, so a failing case shows its stall.
                             return "After" + std::to_string(info.param) + "ms";
                         });

TEST_F(LinkFixture, SamplesStreamedWhileFencingStillReachTheirHandler) {
    peer.Responder = [this](const Bytes& req) -> std::optional<Bytes> {
        if (peer.Requests.size() == 1)
            return std::nullopt; // lost
        if (req[0] == 22) {
            // Sent ahead of the fence's reply, so it arrives while the link waits for code 22. It
            // must neither end that wait nor be thrown away with the late replies.
            peer.sendBlock({32, 1, 2, 3, 4, 5, 6, 7, 8});
            return Bytes{22, 0, 0};
        }
        return RowReply(req[1]);
    };
    EXPECT_THROW(link.GetAnalogSensorTableRow(0), EConnectionException);
    EXPECT_EQ(link.GetAnalogSensorTableRow(1).MinSens, 1u);
    ASSERT_EQ(unsolicited.size(), 1u);
    EXPECT_EQ(unsolicited[0], (Bytes{32, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(CodesOf(peer.Requests), (std::vector<uint8_t>{23, 22, 23}));
}

// The instrument stalls for 3.3 s from the first request: the fence after its
// time-out is not answered in time either, and the request behind it is not
// sent. The next operation (a sensor table info, the first fence's own code)
// fences again with another code; the first fence's reply, which now comes
// late, must not be taken for its answer.
TEST_F(LinkFixture, UnansweredFenceFailsWithoutSendingAndTheNextOperationFencesAgain) {
    TInOrderInstrument instrument(peer);
    // Requests 1 to 3 arrive during the stall; their replies leave at about 3300, 3330 and 3360
    // ms. Request 4 follows once fence 3 is answered.
    instrument.StallFor[1] = 3300;
    EXPECT_THROW(link.GetAnalogSensorTableRow(0), EConnectionException);
    try {
        link.GetAnalogSensorTableRow(1);
        FAIL() << "a request went out behind an unanswered fence";
    } catch (const EConnectionException& e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral(
                "Device did not answer after an earlier time-out; the request was not sent."));
    }
    // No second 23: row 1 was never sent, so the caller can repeat it without the instrument
    // having seen it twice.
    EXPECT_EQ(CodesOf(peer.Requests), (std::vector<uint8_t>{23, 22}));
    EXPECT_EQ(beginBusy, 2);
    EXPECT_EQ(endBusy, 2);
    EXPECT_TRUE(lockIsFree());

    const TAnalogSensorTableInfo info = link.GetAnalogSensorTableInfo();
    // The late reply to the first fence has the same code 22 but carries a 2. The new fence uses
    // code 61, so the link can tell them apart and drop the old one.
    EXPECT_EQ(info.UsedEntries, 4) << "the answer to request 4, not the late one to request 2";
    EXPECT_EQ(CodesOf(peer.Requests), (std::vector<uint8_t>{23, 22, 61, 22}));
    // Row 0's reply and the first fence's reply, both of which came too late.
    EXPECT_EQ(link.DiscardedReplies(), 2u);
    EXPECT_EQ(endBusy, 3);
}

// An instrument silent for a long time: each fence takes a code not yet
// outstanding; when none is left, the one asked longest ago goes out again, so
// the link keeps trying and recovers once the instrument answers.
TEST_F(LinkFixture, FencesTakeFreshCodesAndReuseTheOldestWhenNoneIsLeft) {
    peer.Responder = [this](const Bytes& req) -> std::optional<Bytes> {
        // Silent for requests 1 to 5, which are row 0 and the four fences; request 6 is the first
        // to be answered.
        if (peer.Requests.size() < 6)
            return std::nullopt;
        return NumberedReply(req, peer.Requests.size());
    };
    EXPECT_THROW(link.GetAnalogSensorTableRow(0), EConnectionException);
    // Each attempt sends one fence and gives up, so the list below holds a single 23.
    for (int attempt = 0; attempt < 4; ++attempt)
        EXPECT_THROW(link.GetAnalogSensorTableRow(1), EConnectionException) << attempt;
    EXPECT_EQ(CodesOf(peer.Requests), (std::vector<uint8_t>{23, 22, 61, 40, 5}));
    const TAnalogSensorDefinition row1 = link.GetAnalogSensorTableRow(1);
    EXPECT_EQ(row1.MinSens, 1u);
    // The repeated fence was request 6, so the row itself is request 7.
    EXPECT_EQ(row1.MaxSens, 7u);
    EXPECT_EQ(CodesOf(peer.Requests), (std::vector<uint8_t>{23, 22, 61, 40, 5, 22, 23}));
    // The last fence settles the earlier requests too, though they were never answered; otherwise
    // the next command would need a fence again.
    EXPECT_TRUE(link.OutstandingReplies().empty());
    EXPECT_EQ(beginBusy, endBusy);
}

TEST_F(LinkFixture, ClockIsNeverSetToADateItCannotHold) {
    // Setting the clock needs no more than the code in return, which is what the valid date below
    // gets.
    answerWith({});
    // 0 is what an invalid date converts to: 1899-12-30.
    for (const TDateTime value : {0.0, -700000.0, 1e9})
        EXPECT_THROW(link.SetPyraloTimeDate(value), ERangeError) << value;
    // The check comes before sending, so a refused date leaves the instrument's clock alone.
    EXPECT_TRUE(peer.Requests.empty());
    EXPECT_NO_THROW(link.SetPyraloTimeDate(EncodeDateTime(2024, 2, 29, 23, 59, 59, 0)));
    EXPECT_EQ(peer.Requests.size(), 1u);
}

TEST_F(LinkFixture, EmptyBlockIsDropped) {
    peer.Responder = [this](const Bytes& req) -> std::optional<Bytes> {
        peer.sendRaw({0x10, 0x02, 0xFF, 0xFF, 0x10, 0x03}); // a valid frame with no block
        // Follows the empty frame, so the link meets that frame in the middle of its wait and must
        // go on to this reply.
        return Bytes{req[0], 0x05, 0x00};
    };
    EXPECT_EQ(link.GetRTCAdjustment(), 5u);
    EXPECT_TRUE(unsolicited.empty());
}

TEST_F(LinkFixture, SensorTableEntryOutOfRangeFailsBeforeSending) {
    answerWith(Bytes(52, 0));
    // The request has one byte for the row, so 256 would turn into row 0 and -1 into row 255; both
    // are refused rather than answered with another row.
    EXPECT_THROW(link.GetAnalogSensorTableRow(256), ERangeError);
    EXPECT_THROW(link.GetAnalogSensorTableRow(-1), ERangeError);
    EXPECT_TRUE(peer.Requests.empty());
}

TEST_F(LinkFixture, PulledCableEndsTheWaitEarlyAndDisconnects) {
    int statusChanges = 0;
    link.OnStatusChange = [&](TCommsData*) { ++statusChanges; };
    peer.Responder = [this](const Bytes&) -> std::optional<Bytes> {
        // Hangs up from a timer 20 ms later, when the request is out and the link is already
        // waiting.
        QTimer::singleShot(20, &peer, [this] { peer.hangUp(); });
        return std::nullopt;
    };
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(link.GetFactorySettings(), EConnectionException);
    EXPECT_FALSE(link.Connected());
    EXPECT_GE(statusChanges, 1);
    // The end is reported even though the port vanished in the middle of the operation.
    EXPECT_EQ(endBusy, 1);
    try {
        link.GetFactorySettings();
    } catch (const EConnectionException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Port not open."));
    }
}

TEST(LinkWithoutPort, SendingFailsWithPortNotOpen) {
    TCommsData link;
    int begin = 0, end = 0;
    link.OnBeginBusy = [&](TCommsData*) { ++begin; };
    link.OnEndBusy = [&](TCommsData*) { ++end; };
    try {
        link.GetFactorySettings();
        FAIL();
    } catch (const EConnectionException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Port not open."));
    }
    // The busy callbacks come in a pair even when nothing can be sent.
    EXPECT_EQ(begin, 1);
    EXPECT_EQ(end, 1);
}

TEST(LinkWithoutPort, ConnectToAMissingPortStaysDisconnectedAndReports) {
    TCommsData link;
    std::vector<TConnectionState> states;
    // Reads the state inside the callback, so it must already be set when the callback runs.
    link.OnStatusChange = [&](TCommsData* l) { states.push_back(l->ConnectionState); };
    link.SetPortName(QStringLiteral("/dev/does-not-exist-pyralo"));
    // Does not throw for a missing device; the caller learns of it from Connected and from the
    // single status change.
    link.Connect();
    EXPECT_FALSE(link.Connected());
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], csDisconnected);
}
