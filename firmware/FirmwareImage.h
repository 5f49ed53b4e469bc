// A firmware file made ready for upload: which reader took it, the image, and
// the definition the start command announces. A file named as S-records (.s19,
// .s28, .s37, .srec, .mot, .hex, .s) is read as S-records only; any other file
// is read as S-records when its content is S-record text, else as a binary.
#pragma once

#include "FlashImage.h"
#include "QvTypes.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace pyralo {

enum class TFirmwareFormat { SRecord, Binary };

// Where the instrument puts a raw binary image.
inline constexpr uint32_t BINARYSTARTADDRESS = 0x4000;

inline constexpr char NotAValidFirmwareImageText[] = "Not a valid firmware image.";

// An image with MapError set: what() is the message and the reason on the next line.
class EFirmwareImageError : public std::runtime_error {
public:
    explicit EFirmwareImageError(const std::string& reason)
        : std::runtime_error(std::string(NotAValidFirmwareImageText) + "\n" + reason), FReason(reason) {}
    const std::string& Reason() const { return FReason; }

private:
    std::string FReason;
};

struct TFirmwareImage {
    TFirmwareFormat Format = TFirmwareFormat::Binary;
    // Large (1 MiB): held, not copied.
    std::shared_ptr<TFlashImage> Image = std::make_shared<TFlashImage>();

    bool Valid() const { return !Image->MapError(); }
    // Announced in the start command; meaningful only for a valid image.
    TFirmwareDefinition Definition() const;
    // Data blocks of FIRMWARECHUNCKSIZE bytes the upload sends.
    uint32_t Blocks() const;
};

// True when the text's first record line is an S-record.
bool LooksLikeSRecordText(std::span<const uint8_t> Content);

// Picks the reader by the name's extension, then by content, and loads.
// The result may be invalid (MapError); file errors are EFirmwareFileError.
TFirmwareImage LoadFirmwareImage(std::span<const uint8_t> Content, const std::string& FileName);
TFirmwareImage LoadFirmwareFile(const std::filesystem::path& FileName);

const char* FirmwareFormatName(TFirmwareFormat Format); // "s-record" or "binary"

} // namespace pyralo
