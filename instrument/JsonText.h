// Compact JSON written byte for byte as Qt's QJsonDocument writes it, for the
// parts of the program built without Qt (the command-line client's own link
// commands and their station record). Object keys come out sorted, as a
// QJsonObject holds them; strings escape what Qt escapes and nothing more; a
// double that is a whole number of at most 2^53 is written as an integer, any
// other in Qt's shortest form ("1.2", "1e+16", "1e-05").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace pyralo {

// Appends the UTF-8 text as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view utf8);
std::string JsonNumber(double value);
std::string JsonNumber(int64_t value);

// An object's members in key order; each value is added already encoded.
class TJsonObjectText {
public:
    TJsonObjectText& String(const std::string& key, std::string_view utf8);
    TJsonObjectText& Number(const std::string& key, double value);
    TJsonObjectText& Integer(const std::string& key, int64_t value);
    // A value written elsewhere (an object, an array).
    TJsonObjectText& Raw(const std::string& key, std::string encoded);
    std::string Text() const;

private:
    std::map<std::string, std::string> FMembers;
};

} // namespace pyralo
