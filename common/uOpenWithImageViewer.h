// SPDX-License-Identifier: GPL-3.0-or-later
// Whether an image opens in a dedicated viewer: the Photos app (which has no counterpart here)
// or the small launcher program shipped beside the executable.
#pragma once

#include <QString>

class QWidget;

namespace qb {

// AppDir + "Resources/OpenImageApps/OpenImageViewer", and whether it existed at start-up.
extern const QString OpenImageViewerPath;
extern const bool OpenImageViewerExists;

bool GetImageViewerKind(const QString &fileName, bool &usePhotosUri, bool &useViewerHelper);
// The same decision from an association's friendly name and publisher (exposed for tests).
void ImageViewerKindOfAssociation(const QString &friendlyAppName, const QString &publisher, bool atLeastWin11,
                                  bool &usePhotosUri, bool &useViewerHelper);
bool OpenWithImageViewer(const QString &fileName);
bool OpenWithImageViewerFor(QWidget *wnd, const QString &fileName);

} // namespace qb
