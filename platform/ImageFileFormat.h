// SPDX-License-Identifier: GPL-3.0-or-later
// The format of a picture file told by its first bytes, so that a reader is given the one
// image-format plug-in that reads it: left to guess, Qt offers the file to every plug-in it has,
// loading each one (and the libraries behind them) for a file that may be no picture at all.
#pragma once

#include <QByteArray>

class QIODevice;
class QImage;
class QImageReader;
class QString;

namespace qb
{

// The Qt format name of the picture in `device` ("png", "jpeg", "svg"...), read with peek (the
// device's position is kept); empty when its first bytes name none (a format without a signature,
// a compressed SVG, or no picture).
QByteArray imageFormatOfContent(QIODevice &device);

// Gives `reader` the one format that reads `device`: the one its content names, else
// `fallback` (the format the file's name says, for formats without a signature). With neither,
// the reader is left to guess. False when the content cannot be in the format `fallback` names
// (a file named .jpg that does not begin as every JPEG does): nothing is to be read.
bool nameImageFormat(QImageReader &reader, QIODevice &device, const QByteArray &fallback = {});

// An icon file (.ico) holding `image` as one 32-bit picture with its alpha channel, written
// without an image writer (which would load every image-format plug-in to find one that writes
// icons). Empty for a null image or one larger than 256 pixels.
QByteArray iconFileOf(const QImage &image);

// Picture number `index` of the image file at `path` (an icon file's picture, an animation's
// frame), read by the format its content names; null when it has none or cannot be read.
QImage readImageFile(const QString &path, int index = 0);

} // namespace qb
