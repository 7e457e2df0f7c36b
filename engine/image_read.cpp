#include "image_read.h"

#include <QIODevice>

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
