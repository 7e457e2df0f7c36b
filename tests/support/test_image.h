#ifndef TEST_IMAGE_H
#define TEST_IMAGE_H

#include <QByteArray>
#include <QString>

// Image content of the given size that changes from block to block and from
// seed to seed, so that a block sent twice, left out or taken from another
// image shows.
QByteArray test_image(int size, int seed = 0);

// Writes the whole file; false when it could not.
bool write_file(const QString &path, const QByteArray &data);

#endif
