#include "JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace pyralo {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

// Qt's 'g' form at its shortest: the shortest digits that read back as the
// value, laid out as decimals or with an exponent of at least two digits,
// whichever takes fewer characters (decimals when both are as long).
std::string shortestDouble(double value) {
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc())
        return "null";
    const std::string_view text(buffer, static_cast<size_t>(end - buffer));
    const bool negative = text.front() == '-';
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.')
            digits += c;
    // The decimal point's place: digits[0] stands for 10^(decpt - 1).
    const int decpt = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
    const int digitCount = static_cast<int>(digits.size());

    // What the exponent form adds ("e+" and two digits) against the decimal form.
    int bias = 2 + 2;
    if (digitCount <= decpt && digitCount > 1)
        ++bias; // the exponent form's separator, where decimals need none
    else if (digitCount == 1 && decpt <= 0)
        --bias; // the decimal form's separator, where the exponent form needs none
    const bool scientific = decpt <= 0            ? 1 - decpt > bias
                            : decpt <= digitCount ? 0 > bias
                                                  : decpt > digitCount + bias;

    std::string out = negative ? "-" : "";
    if (scientific) {
        out += digits[0];
        if (digitCount > 1) {
            out += '.';
            out += digits.substr(1);
        }
        const int exponent = decpt - 1;
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
    } else if (decpt <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-decpt), '0');
        out += digits;
    } else if (decpt >= digitCount) {
        out += digits;
        out.append(static_cast<size_t>(decpt - digitCount), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(decpt));
        out += '.';
        out += digits.substr(static_cast<size_t>(decpt));
    }
    return out;
}

} // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != '"' && u != '\\') {
            out += c;
            continue;
        }
        out += '\\';
        switch (u) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case 0x08:
            out += 'b';
            break;
        case 0x0C:
            out += 'f';
            break;
        case 0x0A:
            out += 'n';
            break;
        case 0x0D:
            out += 'r';
            break;
        case 0x09:
            out += 't';
            break;
        default:
            out += "u00";
            out += HexDigits[u >> 4];
            out += HexDigits[u & 0xF];
        }
    }
    out += '"';
}

std::string JsonNumber(int64_t value) {
    return std::to_string(value);
}

std::string JsonNumber(double value) {
    if (!std::isfinite(value))
        return "null";
    // Qt keeps a double that is a whole number exactly representable as an
    // integer, and writes it so (also -0 as 0).
    constexpr double ExactIntegers = 9007199254740992.0; // 2^53
    if (value == std::trunc(value) && std::fabs(value) <= ExactIntegers)
        return JsonNumber(static_cast<int64_t>(value));
    return shortestDouble(value);
}

TJsonObjectText& TJsonObjectText::String(const std::string& key, std::string_view utf8) {
    std::string encoded;
    AppendJsonString(encoded, utf8);
    FMembers[key] = std::move(encoded);
    return *this;
}

TJsonObjectText& TJsonObjectText::Number(const std::string& key, double value) {
    FMembers[key] = JsonNumber(value);
    return *this;
}

TJsonObjectText& TJsonObjectText::Integer(const std::string& key, int64_t value) {
    FMembers[key] = JsonNumber(value);
    return *this;
}

TJsonObjectText& TJsonObjectText::Raw(const std::string& key, std::string encoded) {
    FMembers[key] = std::move(encoded);
    return *this;
}

std::string TJsonObjectText::Text() const {
    std::string out = "{";
    for (const auto& [key, value] : FMembers) {
        if (out.size() > 1)
            out += ',';
        AppendJsonString(out, key);
        out += ':';
        out += value;
    }
    out += '}';
    return out;
}

} // namespace pyralo
