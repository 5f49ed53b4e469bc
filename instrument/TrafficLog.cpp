/*
 * Renders a frame as one line of hex text and writes it to the link's logging category. The first
 * byte of a sent frame selects how many bytes after it are masked; received frames are shown in
 * full.
 */
#include "TrafficLog.h"

#include "LinkSession.h"

#include <QString>

namespace pyralo {

Q_LOGGING_CATEGORY(lcLink, LinkLogCategory, QtWarningMsg)

int GuardBytesOf(uint8_t commandCode) {
    switch (commandCode) {
    case 20: // erase sensor table
    case 30: // erase memory
    case 70: // firmware start
        return 2;
    case 4: // set calibration settings
    case 6: // set factory settings
        return 4;
    default:
        return 0;
    }
}

QString DescribeBlock(std::span<const uint8_t> block, TTrafficDirection direction) {
    const int guard = direction == TTrafficDirection::Sent && !block.empty()
                          ? GuardBytesOf(block[0])
                          : 0;
    QString text = direction == TTrafficDirection::Sent ? QStringLiteral("-> ")
                                                        : QStringLiteral("<- ");
    text.reserve(3 + static_cast<qsizetype>(block.size()) * 3);
    for (size_t i = 0; i < block.size(); ++i) {
        if (i)
            text += ' ';
        // Byte 0, the command code, stays readable: a sent block of hex 14 01 02 05 has code 20,
        // so two bytes are masked and it logs as "-> 14 ** ** 05".
        if (i >= 1 && i <= static_cast<size_t>(guard))
            text += QLatin1String("**");
        else
            text += QStringLiteral("%1").arg(block[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

void LogBlock(std::span<const uint8_t> block, TTrafficDirection direction) {
    if (lcLink().isDebugEnabled())
        qCDebug(lcLink).noquote() << DescribeBlock(block, direction);
}

} // namespace pyralo
