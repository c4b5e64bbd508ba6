// SPDX-License-Identifier: GPL-3.0-or-later
// The frame of the "Windows" view: holds the host that fits the file, a preview handler host
// or a thumbnail host, at most one at a time.
#pragma once

#include "viewer/uHostPreview.h"

#include <QPointer>
#include <QWidget>

namespace qb {

class TFrmPrevHdlr : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmPrevHdlr(QWidget *parent = nullptr);

    bool FileSupported(const QString &path);
    bool Open(const QString &path);
    void Close();

    QString LastCheckedFilePath() const { return FLastCheckedFilePath; }
    TPreviewType LastCheckedPreviewType() const { return FLastCheckedPreviewType; }
    THostPreviewHandler *previewHost() const { return FPreview; }
    THostThumbnail *thumbnailHost() const { return FThumbnail; }

private:
    QPointer<THostPreviewHandler> FPreview;
    QPointer<THostThumbnail> FThumbnail;
    QString FLastCheckedFilePath;
    TPreviewType FLastCheckedPreviewType = ptNone;
};

} // namespace qb
