// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of the viewer's metadata pane for one file, read through the process's ExifTool
// wrapper: "<description>=<value>" per tag, each group introduced by "<group>=-".
#pragma once

#include <QString>
#include <QStringList>

namespace qb {

class TExifToolStayOpen;

// The ExifTool the program uses: "Resources/ExifTool/exiftool" in the program folder when it
// is there, else the one found on PATH; empty when there is none.
QString defaultExifToolPath();

// What start-up gives a wrapper: the path above, the nine groups the pane shows, English.
void configureExifToolStayOpen(TExifToolStayOpen &exifTool);

// Appends the file's metadata lines to `List` (on failure `List` holds only the error line and
// the reason); a non-zero `JobHandle` makes an ExifTool started for it end with this process.
bool FillMetadataLines(const QString &Filename, QStringList &List, quintptr JobHandle);
bool FillMetadataLines(TExifToolStayOpen &exifTool, const QString &Filename, QStringList &List,
                       quintptr JobHandle);

} // namespace qb
