#include "image_read.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <new>

namespace {

// The largest image: its size, and the bytes the sender counts up to one
// fill block beyond it, must stay within an int (a byte array holds no
// more anyway).
const qint64 largest_image = std::numeric_limits<int>::max() - 128;

} // namespace

ImageRead read_image(const QString &path, QByteArray *image, const std::function<bool()> &stopped)
{
    ImageRead result;
    if (!QFileInfo(path).isFile())
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;

    const qint64 size = file.size();
    if (size > largest_image) {
        result.problem = QStringLiteral("firmware image too large: %1 bytes").arg(size);
        return result;
    }
    try {
        image->resize(static_cast<int>(size));
    } catch (const std::bad_alloc &) {
        result.problem = QStringLiteral("firmware image does not fit in memory: %1 bytes").arg(size);
        return result;
    }
    result.bytes_read = read_in_pieces(&file, image->data(), size, stopped);
    if (stopped())
        return result;
    // A file that grew while it was read is not the image that was measured.
    qint64 got = result.bytes_read;
    if (got == size && !file.atEnd())
        got = file.size();
    if (got != size || file.error() != QFileDevice::NoError) {
        result.problem = QStringLiteral("firmware image could not be read whole: %1 of %2 bytes")
                                 .arg(got).arg(size);
        return result;
    }
    result.ok = true;
    return result;
}

qint64 read_in_pieces(QIODevice *file, char *data, qint64 size, const std::function<bool()> &stopped,
                      qint64 piece)
{
    qint64 done = 0;
    while (done < size && !stopped()) {
        const qint64 got = file->read(data + done, qMin(piece, size - done));
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}
