// One point through which all instrument traffic passes: at debug level
// (QT_LOGGING_RULES="pyralo.link.debug=true") every frame is hex-dumped, with the
// guard bytes of privileged commands masked.
#pragma once

#include <QLoggingCategory>

#include <cstdint>
#include <span>

namespace pyralo {

Q_DECLARE_LOGGING_CATEGORY(lcLink)

enum class TTrafficDirection { Sent, Received };

// Number of bytes after the command code that carry a guard value (0 for most).
int GuardBytesOf(uint8_t commandCode);

// The block as shown in the log: hex bytes, guard bytes replaced by "**".
QString DescribeBlock(std::span<const uint8_t> block, TTrafficDirection direction);

void LogBlock(std::span<const uint8_t> block, TTrafficDirection direction);

} // namespace pyralo
