// Replacing a file all at once: the content goes to a temporary file in the same folder,
// which is renamed over the target only when complete. A failure never leaves a partial
// file behind, nor touches a file already there.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

namespace pyralo {

// Runs writeContent on a stream to the temporary file, then renames it into place.
// Exceptions from writeContent propagate after clean-up; I/O failures are EXlsError.
void WriteFileAtomically(const std::filesystem::path& target,
                         const std::function<void(std::ostream&)>& writeContent);

} // namespace pyralo
