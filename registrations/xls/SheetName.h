// Worksheet names as the .xls format accepts them: 1 to 31 characters, none of
// : \ / ? * [ ], no apostrophe at either end, unique ignoring case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pyralo {

constexpr size_t XLS_MAX_SHEET_NAME_LENGTH = 31;

// Throws EXlsError saying what is wrong with Name (UTF-8).
void ValidateSheetName(std::string_view name, const std::vector<std::string>& existingNames);

bool SameSheetName(std::string_view a, std::string_view b);

// Turns any wanted name (e.g. a date-time in the user's regional format) into one that
// passes ValidateSheetName: ':' becomes '.', '/' and '\' become '-', the other forbidden
// characters '_'; cut to 31 characters; a clash gets " (2)", " (3)", ... appended.
std::string MakeValidSheetName(std::string_view wanted, const std::vector<std::string>& existingNames);

} // namespace pyralo
