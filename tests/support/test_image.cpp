/*
 * Generates repeatable image bytes from each position and a seed, and writes whole byte arrays to
 * files for tests.
 */
#include "test_image.h"

#include <QFile>

QByteArray test_image(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

bool write_file(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}
