// SPDX-License-Identifier: GPL-3.0-or-later
// Scroll bars painted a piece at a time. Qt's raster engine hands a fill of many spans (the rows
// of a tall rectangle, the pixels of a long antialiased line) to its pool of threads in parts,
// waking a thread for each: for a bar of a few thousand pixels that costs far more than the
// painting itself, and the bars of a list or a log repaint as its rows come. Filled in pieces too
// small to be shared out, a bar is painted by the window's thread alone, and looks the same.
#pragma once

class QAbstractScrollArea;

namespace qb
{

// Paints the scroll bars of `area` (a list, a log) in pieces, for as long as they live.
void PaintScrollBarsInPieces(QAbstractScrollArea *area);

} // namespace qb
