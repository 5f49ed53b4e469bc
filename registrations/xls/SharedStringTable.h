// The workbook's shared string table: every distinct label text once, referred to by
// index from the LABELSST cells.
#pragma once

#include "BiffRecordWriter.h"
#include "XlsText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pyralo {

class TSharedStringTable {
public:
    // Index of Utf8, added when new. Throws EXlsError for malformed UTF-8 or a text longer
    // than 32767 characters.
    uint32_t add(std::string_view utf8);

    size_t size() const { return FStrings.size(); }

    // SST (continued over CONTINUE records as needed) followed by EXTSST. Total is the
    // number of cells referring to the table.
    void write(TBiffRecordWriter& out, uint32_t totalReferences) const;

private:
    std::unordered_map<std::string, uint32_t> FIndex;
    std::vector<TXlsEncodedText> FStrings;
};

} // namespace pyralo
