#ifndef IMAGE_READ_H
#define IMAGE_READ_H

#include <QString>
#include <QtGlobal>

#include <functional>

class QByteArray;
class QIODevice;

// Image files are read in pieces of this size, so that a stop is seen
// within one piece's read even for the largest image.
constexpr qint64 image_read_piece = 4 * 1024 * 1024;

// What reading an image file gave.
struct ImageRead
{
    bool ok = false;
    // Why the read failed, as a line for the operator log; empty when the
    // file could not be opened at all or the read was stopped.
    QString problem;
    qint64 bytes_read = 0; // taken from the file
};

// Reads the image file at `path` whole into `image`, in pieces, and gives
// up before the next piece once `stopped` returns true. Only a regular file
// is an image: a folder, a device or a pipe would never end or never open.
ImageRead read_image(const QString &path, QByteArray *image, const std::function<bool()> &stopped);

// Reads up to `size` bytes of `file` into `data`, one piece at a time, and
// gives up before the next piece once `stopped` returns true. Returns the
// number of bytes read: fewer than `size` when the file ends sooner, a read
// fails or the reading was stopped.
qint64 read_in_pieces(QIODevice *file, char *data, qint64 size, const std::function<bool()> &stopped,
                      qint64 piece = image_read_piece);

#endif
