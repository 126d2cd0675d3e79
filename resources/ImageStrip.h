#pragma once

#include <QIcon>
#include <QList>

// The image strips of the tree and the toolbars: square images side by side, drawn
// for 16 px and, in the "@2x" file, for screens with twice the pixel density.
namespace ImageStrip {

// The strip's images in order, each as an icon that holds both sizes; empty for
// an id without a strip.
QList<QIcon> Load(int nId);

} // namespace ImageStrip
