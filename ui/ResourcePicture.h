#pragma once

#include <QIcon>
#include <QString>

// Pictures compiled into the program, read with the format their file name
// gives. Qt 5 otherwise asks every installed image plug-in whether it reads a
// PNG before it uses its own reader, which loads all of them (about twenty
// libraries) the first time a PNG is read.
namespace ResourcePicture {

// The same icon as QIcon(path): every image of the file and, on a screen with a
// higher pixel ratio, of its "@2x" (… "@9x") variant where there is one. A file
// that cannot be read gives QIcon(path) itself.
QIcon icon(const QString& path);

} // namespace ResourcePicture
