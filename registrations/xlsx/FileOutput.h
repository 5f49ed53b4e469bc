// Writing bytes to an open file descriptor, every failure an EXlsxError that names the
// file the user chose (not the temporary file the bytes go to) and the system's reason
// in English, e.g. "No space left on device".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pyralo {

class TFileOutput {
public:
    // Opens (creates or truncates) Path for writing. ShownName goes into messages.
    TFileOutput(const std::string& path, std::string shownName);
    ~TFileOutput();
    TFileOutput(const TFileOutput&) = delete;
    TFileOutput& operator=(const TFileOutput&) = delete;

    void write(std::string_view bytes);
    // Overwrites bytes already written, at Offset from the start.
    void patch(uint64_t offset, std::string_view bytes);
    // Flushes to disk and closes; errors of delayed writes show up here.
    void close();

    uint64_t position() const { return FPosition; }
    const std::string& shownName() const { return FShownName; }
    [[noreturn]] void fail(int error) const;

private:
    int FFd = -1;
    std::string FShownName;
    uint64_t FPosition = 0;
};

// The system's English description of Error ("No space left on device"), whatever
// the user's language.
std::string DescribeError(int error);

} // namespace pyralo
