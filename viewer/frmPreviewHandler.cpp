// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/frmPreviewHandler.h"

#include <QVBoxLayout>

namespace qb {

TFrmPrevHdlr::TFrmPrevHdlr(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmPrevHdlr"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

bool TFrmPrevHdlr::FileSupported(const QString &path)
{
    const bool supported = GetPreviewType(path, FLastCheckedPreviewType);
    FLastCheckedFilePath = path;
    return supported;
}

bool TFrmPrevHdlr::Open(const QString &path)
{
    Close();
    if (path != FLastCheckedFilePath)
        FileSupported(path);
    switch (FLastCheckedPreviewType) {
    case ptThumbnail: {
        auto *host = new THostThumbnail(this);
        layout()->addWidget(host);
        FThumbnail = host;
        // The thumbnail is asked at the size the host gets in the frame.
        host->resize(size());
        host->setFilePath(path);
        return host->Loaded();
    }
    case ptPreviewHandler:
    case ptNone: {
        // The desktop's thumbnailer draws the file at the host's size; without any source the
        // host shows its "No preview available." notice.
        auto *host = new THostPreviewHandler(this);
        layout()->addWidget(host);
        FPreview = host;
        // The live preview is drawn at the size the host gets in the frame.
        host->resize(size());
        host->setFilePath(path);
        return host->Loaded();
    }
    }
    return false;
}

void TFrmPrevHdlr::Close()
{
    delete FPreview.data();
    delete FThumbnail.data();
}

} // namespace qb
