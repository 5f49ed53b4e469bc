/*
 * Encodes text as Windows-1252 bytes, appending to a caller's buffer or a new one.
 */
#include "AnsiText.h"

#include "QvTypes.h"

#include <QList>

namespace pyralo {

void AppendWindows1252(QByteArray& out, const QString& text) {
    // By code point, so a surrogate pair gives one '?', not two.
    for (char32_t c : text.toUcs4())
        out.append(static_cast<char>(UnicodeToWindows1252(c)));
}

QByteArray ToWindows1252(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    AppendWindows1252(out, text);
    return out;
}

} // namespace pyralo
