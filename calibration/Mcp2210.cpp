/*
 * Drives an MCP2210 USB-to-SPI bridge by exchanging fixed-size reports over a transport it owns. A
 * command builds a zeroed request, sends it, waits for the answer and checks first the exchange
 * and then the chip's own status byte. Results are int codes, and since callers treat nonzero as
 * failure, E_SUCCESS has to be 0. SPI transfers first put their settings on the chip and then run
 * a loop of chunks. Nothing here locks, so commands from several threads must be kept apart by the
 * caller, or their answers could be mixed up.
 */
#include "Mcp2210.h"

#include "Mcp2210Codes.h"

#include <algorithm>
#include <cstring>

namespace pyralo {

using namespace mcp2210;

namespace {

// The bytes a command does not fill in go out as 0.
THidReport Request(uint8_t command) {
    THidReport r{};
    r[0] = command;
    return r;
}

// Low byte first: 0x1234 at 4 gives r[4] = 0x34 and r[5] = 0x12. Bits above 16 are dropped, which
// PutU32 relies on when it passes the whole value for the low half.
void PutU16(THidReport& r, size_t at, uint32_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(THidReport& r, size_t at, uint32_t v) {
    PutU16(r, at, v);
    PutU16(r, at + 2, v >> 16);
}

uint16_t GetU16(const THidReport& r, size_t at) { return static_cast<uint16_t>(r[at] | (r[at + 1] << 8)); }

// The high half is widened before the shift, so a set top bit does not land in the sign bit of an
// int.
uint32_t GetU32(const THidReport& r, size_t at) { return GetU16(r, at) | (uint32_t(GetU16(r, at + 2)) << 16); }

// Status of a command other than a transfer.
int StatusCode(uint8_t status) {
    switch (status) {
    case STATUS_OK: return E_SUCCESS;
    case STATUS_EXTERNAL_MASTER: return E_ERR_SPI_EXTERN_MASTER;
    case STATUS_BUSY: return E_ERR_SPI_CFG_ABORT;
    default: return E_ERR_CMD_FAILED;
    }
}

} // namespace

TMcp2210::TMcp2210(std::unique_ptr<IHidTransport> transport) : FTransport(std::move(transport)) {}

// Sends one report and reads one answer. A timeout has a code of its own, while a short or failed
// read counts as an I/O error. The first byte of the answer must repeat the command, or the answer
// belongs to something else. The status in byte 1 is left to the caller, because transfers read it
// differently from other commands.
int TMcp2210::Exchange(const THidReport& request, THidReport& answer) {
    // A report written only in part is not a command the chip received.
    if (FTransport->Write(request) != static_cast<int>(HidReportSize))
        return E_ERR_HID_RW_FILEIO;
    answer.fill(0);
    const int n = FTransport->Read(answer, FReplyTimeoutMs);
    if (n == 0)
        return E_ERR_HID_TIMEOUT;
    if (n != static_cast<int>(HidReportSize))
        return E_ERR_HID_RW_FILEIO;
    if (answer[0] != request[0])
        return E_ERR_CMD_ECHO;
    return E_SUCCESS;
}

int TMcp2210::GetGpioConfig(TMcp2210GpioConfig& c) {
    THidReport a;
    if (const int e = Exchange(Request(CMD_GET_CHIP_SETTINGS), a))
        return e;
    if (const int e = StatusCode(a[1]))
        return e;
    // Bytes 4 to 12 hold one designation for each of the nine pins. c is not touched before both
    // checks have passed, so a failure leaves the caller's values as they were.
    std::copy(a.begin() + 4, a.begin() + 13, c.PinDesignation.begin());
    c.DefaultOutput = GetU16(a, 13);
    c.DefaultDirection = GetU16(a, 15);
    // Three fields share byte 17: 0x15 gives RemoteWakeUp true, InterruptMode 2 and SpiBusRelease
    // true.
    c.RemoteWakeUp = a[17] & 0x10;
    c.InterruptMode = (a[17] >> 1) & 0x07;
    c.SpiBusRelease = a[17] & 0x01;
    c.AccessControl = a[18];
    return E_SUCCESS;
}

int TMcp2210::SetGpioConfig(const TMcp2210GpioConfig& c) {
    THidReport r = Request(CMD_SET_CHIP_SETTINGS);
    std::copy(c.PinDesignation.begin(), c.PinDesignation.end(), r.begin() + 4);
    PutU16(r, 13, c.DefaultOutput);
    PutU16(r, 15, c.DefaultDirection);
    // The reverse of the unpacking in GetGpioConfig. The mask keeps an InterruptMode above 7 from
    // spilling into the wake-up bit.
    r[17] = static_cast<uint8_t>((c.RemoteWakeUp ? 0x10 : 0) | ((c.InterruptMode & 0x07) << 1) | (c.SpiBusRelease ? 1 : 0));
    r[18] = c.AccessControl;
    THidReport a;
    if (const int e = Exchange(r, a))
        return e;
    return StatusCode(a[1]);
}

int TMcp2210::GetSpiSettings(TMcp2210SpiSettings& s) {
    THidReport a;
    if (const int e = Exchange(Request(CMD_GET_SPI_SETTINGS), a))
        return e;
    if (const int e = StatusCode(a[1]))
        return e;
    // These offsets must stay the same as in SetSpiSettings, since XferSpiData reads the settings,
    // changes some and writes them all back.
    s.BitRate = GetU32(a, 4);
    s.IdleChipSelect = GetU16(a, 8);
    s.ActiveChipSelect = GetU16(a, 10);
    s.ChipSelectToData = GetU16(a, 12);
    s.DataToChipSelect = GetU16(a, 14);
    s.DataToData = GetU16(a, 16);
    s.BytesPerTransaction = GetU16(a, 18);
    s.Mode = a[20];
    return E_SUCCESS;
}

int TMcp2210::SetSpiSettings(const TMcp2210SpiSettings& s) {
    THidReport r = Request(CMD_SET_SPI_SETTINGS);
    PutU32(r, 4, s.BitRate);
    PutU16(r, 8, s.IdleChipSelect);
    PutU16(r, 10, s.ActiveChipSelect);
    PutU16(r, 12, s.ChipSelectToData);
    PutU16(r, 14, s.DataToChipSelect);
    PutU16(r, 16, s.DataToData);
    PutU16(r, 18, s.BytesPerTransaction);
    r[20] = s.Mode;
    THidReport a;
    if (const int e = Exchange(r, a))
        return e;
    return StatusCode(a[1]);
}

// Sends size bytes and collects as many, which may arrive in later answers than the chunks that
// clocked them. rx may be null: the bytes are then counted but dropped. With size 0 the loop still
// runs, because engine starts as ENGINE_STARTED.
int TMcp2210::Transfer(const uint8_t* tx, uint8_t* rx, uint32_t size) {
    uint32_t sent = 0;
    uint32_t received = 0;
    int busy = 0;
    uint8_t engine = ENGINE_STARTED;
    // Data chunks first, then empty reports until the engine has finished; a busy
    // answer means "send the same report again".
    while (sent < size || engine != ENGINE_FINISHED) {
        // With 60-byte chunks, for example, 130 bytes go out as 60, 60 and 10; after that chunk is
        // 0 and the report just asks for remaining data.
        const uint32_t chunk = std::min<uint32_t>(size - sent, MaxSpiChunk);
        THidReport r = Request(CMD_SPI_TRANSFER);
        r[1] = static_cast<uint8_t>(chunk);
        if (chunk)
            std::memcpy(r.data() + 4, tx + sent, chunk);
        THidReport a;
        if (const int e = Exchange(r, a))
            return e;
        if (a[1] == STATUS_BUSY) {
            // sent has not moved, so the next round builds the same chunk again. The counter is
            // not reset on success: the limit covers the whole transfer, together with the empty
            // rounds counted below.
            if (++busy > MaxBusyRetries)
                return E_ERR_SPI_TIMEOUT;
            continue;
        }
        if (a[1] == STATUS_EXTERNAL_MASTER)
            return E_ERR_SPI_EXTERN_MASTER;
        if (a[1] != STATUS_OK)
            return E_ERR_CMD_FAILED;
        sent += chunk;
        engine = a[3];
        // The count comes from the device, so it is limited twice: to the chunk size, to stay
        // inside the report, and to the space left, to stay inside rx.
        const uint32_t count = std::min<uint32_t>({a[2], uint32_t(MaxSpiChunk), size - received});
        if (rx && count)
            std::memcpy(rx + received, a.data() + 4, count);
        received += count;
        // Counts rounds that sent nothing and found the engine unfinished, so a chip that never
        // finishes ends in a timeout instead of an endless loop.
        if (sent == size && chunk == 0 && engine != ENGINE_FINISHED && ++busy > MaxBusyRetries)
            return E_ERR_SPI_TIMEOUT;
    }
    // The engine can finish having returned fewer bytes than were sent; that is an error even
    // though each exchange succeeded.
    return received < size ? E_ERR_SPI_RX_INCOMPLETE : E_SUCCESS;
}

int TMcp2210::XferSpiDataEx(const uint8_t* tx, uint8_t* rx, uint32_t& bitRate, uint32_t& size,
                            uint32_t chipSelectMask, uint32_t idleChipSelect, uint32_t activeChipSelect,
                            uint32_t chipSelectToData, uint32_t dataToChipSelect, uint32_t dataToData, uint8_t mode) {
    TMcp2210SpiSettings s;
    s.BitRate = bitRate;
    // Only the pins of the mask take part; the others stay at their idle level.
    s.IdleChipSelect = static_cast<uint16_t>(idleChipSelect & 0x1FF);
    // With idle 0x1FF, active 0 and mask 0x001 this gives 0x1FE: pin 0 goes low and the other
    // eight stay high.
    s.ActiveChipSelect =
        static_cast<uint16_t>(((activeChipSelect & chipSelectMask) | (idleChipSelect & ~chipSelectMask)) & 0x1FF);
    s.ChipSelectToData = static_cast<uint16_t>(chipSelectToData);
    s.DataToChipSelect = static_cast<uint16_t>(dataToChipSelect);
    s.DataToData = static_cast<uint16_t>(dataToData);
    s.BytesPerTransaction = static_cast<uint16_t>(size);
    s.Mode = mode;
    if (const int e = SetSpiSettings(s))
        return e;
    return Transfer(tx, rx, size);
}

// Transfers with the chip's current settings except for what the caller overrides. A bitRate or
// chipSelectMask of 0 keeps the current value, and the rate used is returned in bitRate, even if
// the transfer then fails.
int TMcp2210::XferSpiData(const uint8_t* tx, uint8_t* rx, uint32_t& bitRate, uint32_t& size,
                          uint32_t chipSelectMask) {
    TMcp2210SpiSettings current;
    if (const int e = GetSpiSettings(current))
        return e;
    TMcp2210SpiSettings wanted = current;
    if (bitRate != 0)
        wanted.BitRate = bitRate;
    // The masked pins are driven low and the rest keep their idle level: idle 0x1FF with mask
    // 0x010 gives 0x1EF.
    if (chipSelectMask != 0)
        wanted.ActiveChipSelect = static_cast<uint16_t>(wanted.IdleChipSelect & ~chipSelectMask & 0x1FF);
    wanted.BytesPerTransaction = static_cast<uint16_t>(size);
    // Repeated transfers of the same size and settings save this exchange.
    if (!(wanted == current))
        if (const int e = SetSpiSettings(wanted))
            return e;
    bitRate = wanted.BitRate;
    return Transfer(tx, rx, size);
}

int TMcp2210::GetGpioPinVal(uint32_t& value) {
    THidReport a;
    if (const int e = Exchange(Request(CMD_GET_GPIO_VALUES), a))
        return e;
    if (const int e = StatusCode(a[1]))
        return e;
    value = GetU16(a, 4);
    return E_SUCCESS;
}

int TMcp2210::SetGpioPinVal(uint32_t value, uint32_t& result) {
    THidReport r = Request(CMD_SET_GPIO_VALUES);
    // Nine pins, so bits above 0x1FF are cut off.
    PutU16(r, 4, value & 0x1FF);
    THidReport a;
    if (const int e = Exchange(r, a))
        return e;
    if (const int e = StatusCode(a[1]))
        return e;
    // Taken from the chip's answer, not from the value asked for, and set only on success.
    result = GetU16(a, 4);
    return E_SUCCESS;
}

std::unique_ptr<TMcp2210> Mcp2210_OpenByIndex(const QString& spec, uint16_t vendorId, uint16_t productId, int index,
                                              int& error) {
    // On failure error already holds the reason. On success the bridge object takes over the
    // transport, and no command has been sent to the chip yet.
    auto transport = OpenHidTransport(spec, vendorId, productId, index, error);
    if (!transport)
        return nullptr;
    return std::make_unique<TMcp2210>(std::move(transport));
}

} // namespace pyralo
