/*
 * Converts date-time values to fixed-width text and strictly parsed text back to values. Both
 * directions leave the calendar rules to the TryDecodeDateTime and TryEncodeDateTime pair and
 * report failure as an empty string or nullopt.
 */
#include "DateTimeText.h"

#include <cstdio>

namespace pyralo {

std::string DateTimeTextPlain(TDateTime Value, bool WithTime) {
    TDateTimeParts p;
    if (!TryDecodeDateTime(Value, p))
        return {};
    char text[24];
    const int n = WithTime
                      ? std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.Year,
                                      p.Month, p.Day, p.Hour, p.Minute, p.Second)
                      : std::snprintf(text, sizeof text, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
    return std::string(text, static_cast<size_t>(n));
}

std::string IsoDateTimeTextPlain(TDateTime Value) {
    std::string text = DateTimeTextPlain(Value);
    // Index 10 is the blank between date and time; an undecodable value gave an empty string,
    // which has no such position.
    if (!text.empty())
        text[10] = 'T';
    return text;
}

std::optional<TDateTime> DateTimeFromDigits(std::string_view Text) {
    constexpr std::string_view Form = "dddd-dd-ddTdd:dd:dd";
    if (Text.size() != Form.size())
        return std::nullopt;
    // Once this passes, number() meets nothing but digits at the offsets used below.
    for (size_t i = 0; i < Form.size(); ++i)
        if (Form[i] == 'd' ? (Text[i] < '0' || Text[i] > '9') : Text[i] != Form[i])
            return std::nullopt;
    const auto number = [&](size_t at, size_t digits) {
        int n = 0;
        for (size_t i = at; i < at + digits; ++i)
            n = n * 10 + (Text[i] - '0');
        return n;
    };
    // The form alone admits 2023-02-30; the encoding step turns it down.
    TDateTime result = 0;
    if (!TryEncodeDateTime(number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2),
                           number(17, 2), 0, result))
        return std::nullopt;
    return result;
}

} // namespace pyralo
