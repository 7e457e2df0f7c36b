#ifndef IMAGE_READ_H
#define IMAGE_READ_H

#include <QtGlobal>

#include <functional>

class QIODevice;

// Image files are read in pieces of this size, so that a stop is seen
// within one piece's read even for the largest image.
constexpr qint64 image_read_piece = 4 * 1024 * 1024;

// Reads up to `size` bytes of `file` into `data`, one piece at a time, and
// gives up before the next piece once `stopped` returns true. Returns the
// number of bytes read: fewer than `size` when the file ends sooner, a read
// fails or the reading was stopped.
qint64 read_in_pieces(QIODevice *file, char *data, qint64 size, const std::function<bool()> &stopped,
                      qint64 piece = image_read_piece);

#endif
