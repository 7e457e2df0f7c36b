#ifndef FLASH_PARAMETER_H
#define FLASH_PARAMETER_H

#include <QString>

// One image of a run: where it goes in flash, how much flash to erase first
// (both as hexadecimal digits without prefix) and the file it comes from. An
// empty path means the image is skipped.
struct image_parameter
{
    QString flash_addr;
    QString erase_len;
    QString img_path;
};

// The record of one run: the firmware image, then the file-system image.
struct flash_parameter
{
    image_parameter fw;
    image_parameter fs;
};

#endif
