// The MCP2210 bridge: command codes, status bytes, and the error codes of the
// vendor's library that our own layer reports in the same way.
#pragma once

#include <cstdint>

namespace pyralo::mcp2210 {

// Commands (byte 0 of a report; the answer repeats it).
inline constexpr uint8_t CMD_GET_STATUS = 0x10;
inline constexpr uint8_t CMD_CANCEL_TRANSFER = 0x11;
inline constexpr uint8_t CMD_GET_CHIP_SETTINGS = 0x20;
inline constexpr uint8_t CMD_SET_CHIP_SETTINGS = 0x21;
inline constexpr uint8_t CMD_SET_GPIO_VALUES = 0x30;
inline constexpr uint8_t CMD_GET_GPIO_VALUES = 0x31;
inline constexpr uint8_t CMD_SET_SPI_SETTINGS = 0x40;
inline constexpr uint8_t CMD_GET_SPI_SETTINGS = 0x41;
inline constexpr uint8_t CMD_SPI_TRANSFER = 0x42;

// Status (byte 1 of an answer).
inline constexpr uint8_t STATUS_OK = 0x00;
inline constexpr uint8_t STATUS_EXTERNAL_MASTER = 0xF7;
inline constexpr uint8_t STATUS_BUSY = 0xF8;
inline constexpr uint8_t STATUS_UNKNOWN_COMMAND = 0xF9;

// SPI engine state (byte 3 of a transfer answer).
inline constexpr uint8_t ENGINE_STARTED = 0x20;
inline constexpr uint8_t ENGINE_DATA_PENDING = 0x30;
inline constexpr uint8_t ENGINE_FINISHED = 0x10;

// Data bytes per transfer report.
inline constexpr int MaxSpiChunk = 60;
// Busy answers tolerated before a transfer is given up.
inline constexpr int MaxBusyRetries = 200;

// Error codes, as the vendor library numbers them.
inline constexpr int E_SUCCESS = 0;
inline constexpr int E_ERR_NO_SUCH_INDEX = -101;
inline constexpr int E_ERR_DEVICE_NOT_FOUND = -103;
inline constexpr int E_ERR_OPEN_DEV_ERROR = -105;
inline constexpr int E_ERR_HID_TIMEOUT = -110;
inline constexpr int E_ERR_HID_RW_FILEIO = -111;
inline constexpr int E_ERR_CMD_FAILED = -200;
inline constexpr int E_ERR_CMD_ECHO = -201;
inline constexpr int E_ERR_SPI_CFG_ABORT = -203;
inline constexpr int E_ERR_SPI_EXTERN_MASTER = -204;
inline constexpr int E_ERR_SPI_TIMEOUT = -205;
inline constexpr int E_ERR_SPI_RX_INCOMPLETE = -206;

} // namespace pyralo::mcp2210
