// What the meter's text port sends, as the reply reader sees it. The first byte
// picks the query, the second the size of the pieces the rest arrives in.
#include "AgilentTypes.h"
#include "MeterReplyReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using pyralo::TMeterReplyReader;
    if (size < 2)
        return 0;
    const QString query =
        QString::fromLatin1(pyralo::AgilentQueries[data[0] % pyralo::AgilentQueries.size()].Line);
    const size_t piece = 1 + data[1] % 128;
    TMeterReplyReader reader;
    reader.Sent(QStringLiteral("DISP:WIND2:TEXT \"REFERENCE\""));
    reader.Sent(query);
    reader.Begin(query);
    for (size_t at = 2; at < size; at += piece) {
        const size_t length = std::min(piece, size - at);
        const TMeterReplyReader::TResult r = reader.Feed(QByteArrayView(
            reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length)));
        if (r.Kind == TMeterReplyReader::TResult::Waiting)
            continue;
        // A reply ends the wait; a reading is a finite number below the overload value.
        if (reader.Waiting())
            __builtin_trap();
        if (r.Kind == TMeterReplyReader::TResult::Answered && !(std::fabs(r.Value) < 9.9e40))
            __builtin_trap();
        if (r.Kind == TMeterReplyReader::TResult::Refused && r.Message.isEmpty())
            __builtin_trap();
        reader.Sent(query);
        reader.Begin(query);
    }
    return 0;
}
