/*
 * Wraps instrument blocks in escaped frames for the serial line and recovers them from incoming
 * bytes. Encoding measures the whole frame before writing it. Decoding moves ProtocolState from
 * byte to byte, collects block and CRC in InputData, and calls OnBlock once the CRC matches, so
 * bytes must be fed in line order.
 */
#include "FrameCodec.h"

#include "crc.h"

namespace pyralo {

size_t EncodeFrame(std::span<const uint8_t> Block, TBlockBuffer& Out) {
    if (Block.empty())
        throw EFrameError("an empty block cannot be sent");
    size_t needed = 2 + Block.size() + 4 + 2;
    for (uint8_t b : Block)
        needed += (b == DLE_CHAR);
    const uint16_t checksum = crc16Modbus(Block.data(), Block.size());
    const uint8_t lo = static_cast<uint8_t>(checksum & 0xFF);
    const uint8_t hi = static_cast<uint8_t>(checksum >> 8);
    // The sum above counts both CRC bytes as doubled; each one that is not DLE gives a byte back.
    // A block of one 0x10 whose CRC holds no 0x10 needs 9 + 1 - 2 = 8 bytes.
    needed -= (lo != DLE_CHAR) + (hi != DLE_CHAR);
    if (needed > Out.size())
        throw EFrameError("block too large for one frame");

    size_t n = 0;
    Out[n++] = DLE_CHAR;
    Out[n++] = STX_CHAR;
    for (uint8_t b : Block) {
        if (b == DLE_CHAR)
            Out[n++] = DLE_CHAR;
        Out[n++] = b;
    }
    for (uint8_t c : {lo, hi}) {
        if (c == DLE_CHAR)
            Out[n++] = DLE_CHAR;
        Out[n++] = c;
    }
    Out[n++] = DLE_CHAR;
    Out[n++] = ETX_CHAR;
    return n;
}

void TFrameReceiver::HandleByte(uint8_t B) {
    switch (ProtocolState) {
    case PROT_IDLE:
        if (B == DLE_CHAR)
            ProtocolState = PROT_DLE;
        break;
    case PROT_DLE:
        if (B == STX_CHAR) {
            InputCount = 0;
            ProtocolState = PROT_STX;
        } else if (B != DLE_CHAR) {
            ProtocolState = PROT_IDLE;
        }
        break;
    case PROT_STX:
        if (B == DLE_CHAR)
            ProtocolState = PROT_DLEDATA;
        else
            EnterByte(B);
        break;
    case PROT_DLEDATA:
        if (B == DLE_CHAR) {
            // Set before the byte is stored: EnterByte may drop the frame and go to idle, which
            // the other order would undo.
            ProtocolState = PROT_STX;
            EnterByte(DLE_CHAR);
        } else if (B == ETX_CHAR && ValidData()) {
            ProtocolState = PROT_DONE;
            InputCount -= 2;
            ++FramesAccepted;
            // Idle again before the handler runs, so an exception from it leaves the receiver
            // ready for the next frame.
            ProtocolState = PROT_IDLE;
            if (OnBlock)
                OnBlock(InputData, static_cast<int>(InputCount));
        } else {
            dropFrame(PROT_ERROR);
        }
        break;
    case PROT_TIMEOUT:
    case PROT_OVERFLOW:
    case PROT_ERROR:
        ProtocolState = PROT_IDLE;
        break;
    default:
        break;
    }
}

void TFrameReceiver::EnterByte(uint8_t InByte) {
    InputData[InputCount] = InByte;
    ++InputCount;
    // The byte that exceeds the limit still fits, as BUFFERSIZE is BLOCKSIZE + 1.
    if (InputCount > BLOCKSIZE)
        dropFrame(PROT_OVERFLOW);
}

bool TFrameReceiver::ValidData() const {
    // With fewer bytes the unsigned InputCount - 2 would wrap.
    if (InputCount < 2)
        return false;
    const uint16_t received =
        static_cast<uint16_t>(InputData[InputCount - 1] * 256 + InputData[InputCount - 2]);
    return received == crc16Modbus(InputData.data(), InputCount - 2);
}

void TFrameReceiver::dropFrame(uint32_t reason) {
    // The fault states are passed through at once; nothing observes them.
    ProtocolState = reason;
    ++FramesDropped;
    ProtocolState = PROT_IDLE;
}

} // namespace pyralo
