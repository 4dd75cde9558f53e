#pragma once

#include "net/PictureReader.h"

#include <QByteArray>
#include <QGuiApplication>

// Set-up shared by the targets that decode pictures.
namespace PictureFuzzing {

inline void initialize(int* argc, char*** argv)
{
    // QPixmap needs a GUI application; it lives as long as the process.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* const app = new QGuiApplication(*argc, *argv);
    (void)app;
    // Pictures up to 256 KiB decoded: the bound's checks are the same at any
    // size, and pictures of tens of megabytes would cut the rate a hundredfold.
    PictureReader::setMaxDecodedBytes(256 * 1024);
}

} // namespace PictureFuzzing
