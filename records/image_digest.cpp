#include "image_digest.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace vq::records {

QString ImageSha256(const MemoryImage& image, bool fullRange) {
    // The top 4 KiB belong to the job only in full range.
    const std::uint32_t last = fullRange ? MemoryImage::kLastAddress : 0xFEFFF;
    QByteArray bytes(static_cast<qsizetype>(last - MemoryImage::kFirstAddress + 1), '\0');
    char* out = bytes.data();
    for (std::uint32_t address = MemoryImage::kFirstAddress; address <= last; ++address) {
        *out++ = static_cast<char>(image.CellAt(address));
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace vq::records
