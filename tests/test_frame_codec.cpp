#include "FrameCodec.h"
#include "crc.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pyralo;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes encode(const Bytes& block) {
    TBlockBuffer out{};
    const size_t n = EncodeFrame(block, out);
    return Bytes(out.begin(), out.begin() + static_cast<long>(n));
}

// Collects every block the receiver hands on.
struct Collector {
    TFrameReceiver rx;
    std::vector<Bytes> blocks;
    Collector() {
        rx.OnBlock = [this](const TBlockBuffer& b, int count) {
            blocks.emplace_back(b.begin(), b.begin() + count);
        };
    }
    void feed(const Bytes& bytes) { rx.HandleBytes(bytes); }
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

struct FrameCase {
    Bytes block;
    Bytes frame;
};

class KnownFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(KnownFrames, EncodesExactly) { EXPECT_EQ(encode(GetParam().block), GetParam().frame); }

TEST_P(KnownFrames, DecodesBack) {
    Collector c;
    c.feed(GetParam().frame);
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_EQ(c.blocks[0], GetParam().block);
    EXPECT_EQ(c.rx.ProtocolState, PROT_IDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Link, KnownFrames,
    ::testing::Values(
        FrameCase{{0x05}, {0x10, 0x02, 0x05, 0x7F, 0x43, 0x10, 0x03}},
        FrameCase{{0x33}, {0x10, 0x02, 0x33, 0xFF, 0x55, 0x10, 0x03}},
        FrameCase{{0x1F, 0x01, 0x04}, {0x10, 0x02, 0x1F, 0x01, 0x04, 0x40, 0x55, 0x10, 0x03}},
        // DLE in the data is doubled; the STX after it is not escaped.
        FrameCase{{0x10, 0x02}, {0x10, 0x02, 0x10, 0x10, 0x02, 0x8D, 0xB1, 0x10, 0x03}},
        // High CRC byte equal to DLE is doubled.
        FrameCase{{0xC0}, {0x10, 0x02, 0xC0, 0xBF, 0x10, 0x10, 0x10, 0x03}},
        // Requests of the command set; CRCs worked out by hand with CRC-16/MODBUS.
        FrameCase{{0x1F, 0x01, 0x03}, {0x10, 0x02, 0x1F, 0x01, 0x03, 0x01, 0x97, 0x10, 0x03}},
        FrameCase{{0x29, 0x1E, 0x1C, 0x0B, 0x01, 0x02, 0x07, 0xE2, 0x07},
                  {0x10, 0x02, 0x29, 0x1E, 0x1C, 0x0B, 0x01, 0x02, 0x07, 0xE2, 0x07, 0x21, 0x80, 0x10, 0x03}}));

TEST(FrameEncoder, RejectsEmptyAndOversizedBlocks) {
    TBlockBuffer out{};
    EXPECT_THROW(EncodeFrame(Bytes{}, out), EFrameError);
    // 32767 bytes without DLEs fit (32767 + 6 > 32768 does not): the frame is too large.
    EXPECT_THROW(EncodeFrame(Bytes(32767, 0x41), out), EFrameError);
    EXPECT_NO_THROW(EncodeFrame(Bytes(32760, 0x41), out));
    // Doubling pushes a block of DLEs over the buffer even though the block is small.
    EXPECT_THROW(EncodeFrame(Bytes(16400, DLE_CHAR), out), EFrameError);
}

TEST(FrameReceiver, IgnoresNoiseBetweenFrames) {
    Collector c;
    // Bytes before the first DLE STX, a DLE followed by another byte, and DLE DLE STX
    // (which still starts a frame).
    c.feed(concat({{0x00, 0x03, 0xFF, 0x10, 0x41, 0x02, 0x10}, encode({0x05})}));
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_EQ(c.blocks[0], Bytes{0x05});
}

struct BadFrameCase {
    const char* name;
    Bytes bytes;
};

class BadFrames : public ::testing::TestWithParam<BadFrameCase> {};

TEST_P(BadFrames, AreDroppedAndTheNextFrameIsReceived) {
    Collector c;
    c.feed(GetParam().bytes);
    EXPECT_TRUE(c.blocks.empty());
    c.feed(encode({0x05, 0x10, 0x22}));
    ASSERT_EQ(c.blocks.size(), 1u) << GetParam().name;
    EXPECT_EQ(c.blocks[0], (Bytes{0x05, 0x10, 0x22}));
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, BadFrames,
    ::testing::Values(BadFrameCase{"bad crc", {0x10, 0x02, 0x05, 0x7F, 0x44, 0x10, 0x03}},
                      BadFrameCase{"bad escape", {0x10, 0x02, 0x05, 0x10, 0x41, 0x7F, 0x43, 0x10, 0x03}},
                      BadFrameCase{"stx inside frame", {0x10, 0x02, 0x05, 0x10, 0x02, 0x7F}},
                      BadFrameCase{"empty frame", {0x10, 0x02, 0x10, 0x03}},
                      BadFrameCase{"single byte frame", {0x10, 0x02, 0x05, 0x10, 0x03}}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (auto& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

TEST(FrameReceiver, HalfFrameCostsTheFrameThatInterruptsIt) {
    // A frame cut off mid-way is only noticed when the next DLE STX arrives inside
    // it: that is a bad escape, so the interrupting frame is lost too, and the one
    // after it is received normally.
    Collector c;
    c.feed(concat({{0x10, 0x02, 0x05, 0x06}, encode({0x0B}), encode({0x0C})}));
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_EQ(c.blocks[0], Bytes{0x0C});
}

TEST(FrameReceiver, TwoCrcBytesAloneGiveAnEmptyBlock) {
    // FF FF is the CRC of nothing: a valid frame carrying a block of length 0.
    Collector c;
    c.feed({0x10, 0x02, 0xFF, 0xFF, 0x10, 0x03});
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_TRUE(c.blocks[0].empty());
}

TEST(FrameReceiver, LargestFrameIsAcceptedOneMoreByteOverflows) {
    // Framed by hand: the sender's 32768-byte buffer cannot hold frames this large,
    // but the receiver must take up to 32767 unstuffed bytes (block + CRC).
    auto handFrame = [](const Bytes& block) {
        const uint16_t crc = CalcCRC(block, block.size());
        Bytes frame = {DLE_CHAR, STX_CHAR};
        frame.insert(frame.end(), block.begin(), block.end());
        frame.push_back(static_cast<uint8_t>(crc & 0xFF));
        frame.push_back(static_cast<uint8_t>(crc >> 8));
        frame.push_back(DLE_CHAR);
        frame.push_back(ETX_CHAR);
        return frame;
    };
    Bytes largest(32765, 0x41);
    largest[0] = 0x34;
    ASSERT_NE(CalcCRC(largest, largest.size()) & 0xFF, DLE_CHAR);
    Collector c;
    c.feed(handFrame(largest));
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_EQ(c.blocks[0], largest);

    Bytes tooBig(32766, 0x41);
    Collector d;
    d.feed(handFrame(tooBig));
    EXPECT_TRUE(d.blocks.empty());
    EXPECT_EQ(d.rx.FramesDropped, 1u);
    d.feed(encode({0x05}));
    EXPECT_EQ(d.blocks.size(), 1u) << "the next frame is received normally";
}

TEST(FrameReceiver, ByteByByteAndSplitDeliveryGiveTheSameBlocks) {
    const Bytes stream = concat({encode({0x10, 0x10, 0x10}), {0x00, 0x10}, encode({0xC0}),
                                 encode({0x05, 0x01})});
    Collector whole;
    whole.feed(stream);
    Collector pieces;
    for (uint8_t b : stream)
        pieces.rx.HandleByte(b);
    EXPECT_EQ(whole.blocks, pieces.blocks);
    ASSERT_EQ(whole.blocks.size(), 3u);
    EXPECT_EQ(whole.blocks[0], (Bytes{0x10, 0x10, 0x10}));
}
