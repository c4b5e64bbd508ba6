// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer frame's watch on the file it shows: a real change of the file (its size, its
// modification time, or another file under its name) is asked about once, in every presentation,
// and "Yes" shows the file again in the same presentation.
#include "viewer/frmViewer.h"
#include "viewer/QBATBinHex.h"
#include "viewer/QBATViewer.h"

#include "platform/FileName.h"
#include "platform/TextCatalogue.h"
#include "common/QBSynTaskDialog/SynTaskDialogZKV.h"

#include <QAction>
#include <QLabel>
#include <QStackedWidget>

#include <sys/stat.h>

namespace qb {

namespace {
TFrmViewer::TWatchedStamp watchedStampOf(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
} // namespace

void TFrmViewer::WatchFile()
{
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    FFileHasChanged = FFileDoesntExistButKeepIt = false;
    m_watched = {};
    if (FLongFilePath.isEmpty())
        return;
    m_watcher.addPath(FLongFilePath);
    struct stat st {};
    if (::stat(fileNameToBytes(FLongFilePath).constData(), &st) == 0)
        m_watched = watchedStampOf(st);
}

void TFrmViewer::ReloadIfNeeded()
{
    if (FCheckingReload)
        return;
    FCheckingReload = true;
    struct Guard {
        bool &flag;
        ~Guard() { flag = false; }
    } guard {FCheckingReload};
    struct stat st {};
    const bool exists = !FLongFilePath.isEmpty() && ::stat(fileNameToBytes(FLongFilePath).constData(), &st) == 0;
    if (!FLongFilePath.isEmpty() && !exists && !FFileDoesntExistButKeepIt) {
        if (askKeepRemoved(qbText(QStringLiteral("QBViewConfirmFileRemoved"))) == IDNO)
            OpenFile(QString());
        else
            FFileDoesntExistButKeepIt = true;
    } else if (exists && !FFileDoesntExistButKeepIt && SpPnlViewers->currentWidget() != lblNothing
               && watchedStampOf(st) != m_watched) {
        // One question for one change, whatever the answer.
        FFileHasChanged = false;
        m_watched = watchedStampOf(st);
        TQBATBinHex *bin = ATViewer1->QBBinHex();
        if (SpPnlViewers->currentWidget() == ATViewer1 && bin->isFileOpen()) {
            // The shown bytes follow the file at once (a shrunk file must never be read past its
            // end), and so does the size told beside them.
            bin->reload();
            FFileSize = bin->fileSize();
            UpdateStatusBar();
        }
        // Otherwise what shows stays as it was until the user wants the file again.
        if (askReload(qbText(QStringLiteral("QBViewConfirmFileChanged"))) == IDYES) {
            FFileSize = st.st_size;
            ShowAgainInCurrentMode();
            UpdateStatusBar();
        }
    }
    m_actions.value(QStringLiteral("SpTBXMenuSaveAs"))->setEnabled(!FFileDoesntExistButKeepIt);
    m_actions.value(QStringLiteral("SpTBXMenuExportHTML"))->setEnabled(codeViewShowing() && !FFileDoesntExistButKeepIt);
}

void TFrmViewer::ShowAgainInCurrentMode()
{
    FSavSelStart = FSavSelLength = 0;
    FMetadataList.clear(); // the Info pane is filled again, with the new size and counts
    switch (FCurrentMode) {
    case vQBmodeBinary: TBXItModeBinaireClick(); break;
    case vQBmodeHex: TBXItModeHexaClick(); break;
    case vQBmodeUnicode: TBXItModeUnicodeClick(); break;
    case vQBmodeUHex: TBXItModeUHexClick(); break;
    case vQBmodeRTF: TBXItModeRtfClick(); break;
    case vQBmodeWeb: TBXItModeWebClick(); break;
    case vQBmodeImage:
    case vQBmodeVideo: TBXItModeMMClick(); break;
    case vQBmodeOLE: TBXItModeOLEClick(); break;
    case vQBmodeSumatra: TBXItModeSumatraPDFClick(); break;
    default: TBXItModeTextClick(nullptr); break;
    }
}

} // namespace qb
