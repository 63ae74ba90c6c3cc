#include "image_digest.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace vq::records {

QString ImageSha256(const MemoryImage& image, bool fullRange) {
    // The top 4 KiB belong to the job only in full range.
    return ImageSha256(image, MemoryImage::kFirstAddress,
                       fullRange ? MemoryImage::kLastAddress : 0xFEFFF);
}

QString ImageSha256(const MemoryImage& image, std::uint32_t first, std::uint32_t last) {
    QByteArray bytes(static_cast<qsizetype>(last - first + 1), '\0');
    char* out = bytes.data();
    for (std::uint32_t address = first; address <= last; ++address) {
        *out++ = static_cast<char>(image.CellAt(address));
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace vq::records
