/*
 * Splits the meter's byte stream into lines and picks out the one that answers the current query.
 * Begin arms the reader, and Feed may then be called with pieces of any size, since an unfinished
 * line waits in FPartial for the next call. FEchoSeen divides the wait in two: lines are dropped
 * until the query's echo, after which the first line that is neither blank nor an echo is parsed.
 */
#include "MeterReplyReader.h"

#include "ScpiText.h"

namespace pyralo {

namespace {

// Echoes are recognised among the last few commands sent.
constexpr qsizetype RememberedCommands = 8;

// The meter may put its prompt before the echo ("34461A> MEAS:VOLT:DC?").
// Compared as bytes: a flood of lines costs no text conversions.
bool EndsWithCommand(QByteArrayView line, const QByteArray& command) {
    // An empty command would match every line, and sliced needs a start that is not negative, so
    // both tests come first.
    return !command.isEmpty() && line.size() >= command.size() &&
           line.sliced(line.size() - command.size()).compare(command, Qt::CaseInsensitive) == 0;
}

} // namespace

void TMeterReplyReader::Sent(const QString& command) {
    FSent.append(command.toLatin1());
    while (FSent.size() > RememberedCommands)
        FSent.removeFirst();
}

void TMeterReplyReader::Begin(const QString& query) {
    FQuery = query.toLatin1();
    FPartial.clear();
    FWaiting = true;
    FEchoSeen = false;
}

void TMeterReplyReader::Cancel() {
    FWaiting = false;
    FPartial.clear();
}

bool TMeterReplyReader::IsEcho(QByteArrayView line) const {
    if (EndsWithCommand(line, FQuery))
        return true;
    for (const QByteArray& command : FSent)
        if (EndsWithCommand(line, command))
            return true;
    return false;
}

TMeterReplyReader::TResult TMeterReplyReader::Feed(QByteArrayView bytes) {
    if (!FWaiting)
        return {};
    const auto refuse = [this] {
        Cancel();
        return TResult{TResult::Refused, 0.0,
                       QStringLiteral("The meter's reply is not a number: too long.")};
    };
    qsizetype begin = 0;
    for (qsizetype end; (end = bytes.indexOf('\n', begin)) >= 0; begin = end + 1) {
        QByteArrayView line = bytes.sliced(begin, end - begin);
        // The limit covers the joined line: 4000 bytes kept plus 97 new ones make 4097 and are
        // refused.
        if (FPartial.size() + line.size() > MaxMeterLineLength)
            return refuse();
        QByteArray joined;
        if (!FPartial.isEmpty()) {
            joined = FPartial + line.toByteArray();
            FPartial.clear();
            line = joined;
        }
        line = line.trimmed();
        if (!FEchoSeen) {
            FEchoSeen = EndsWithCommand(line, FQuery);
            continue;
        }
        if (line.isEmpty() || IsEcho(line))
            continue;
        // Ends the wait before parsing, so a refused reply ends it too. Clearing FPartial leaves
        // line intact, as it views joined or bytes.
        Cancel();
        try {
            return {TResult::Answered, ParseMeterReply(QString::fromLatin1(line)), {}};
        } catch (const EAgilentConnectionException& e) {
            return {TResult::Refused, 0.0, e.Message()};
        }
    }
    const QByteArrayView rest = bytes.sliced(begin);
    if (FPartial.size() + rest.size() > MaxMeterLineLength)
        return refuse();
    FPartial += rest;
    return {};
}

} // namespace pyralo
