#pragma once

#include <QString>
#include <cstdint>

#include "memory_image.h"

namespace vq::records {

// The SHA-256, in lower-case hex, of the flash a job leaves behind: every byte from 0xC0000
// up to 0xFEFFF, or to 0xFFFFF in full range, erased bytes as 0xFF. Erase clears that whole
// range and the write fills the used blocks of it, so this is what the job writes.
QString ImageSha256(const MemoryImage& image, bool fullRange);

// The SHA-256, in lower-case hex, of the image's bytes from first to last.
QString ImageSha256(const MemoryImage& image, std::uint32_t first, std::uint32_t last);

}  // namespace vq::records
