// SPDX-License-Identifier: GPL-3.0-or-later
// The pane controller: the model choice for a new location (with its disk tests on a worker),
// FTP connections, operations between panes and archives, the search panel, and the forwarders
// to the current model.
#include "models/frmLVControler.h"

#include "common/NetworkModule.h"
#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellLink.h"
#include "models/frmLVShellModel.h"
#include "models/frmLVSyncs.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <sys/stat.h>
#include <thread>

namespace qb
{

namespace
{

const CatalogueTexts frmLVControlerTexts{
    {"QBListCannotBrowseCaption", "Cannot navigate into %s\r\n"},
    {"QBListCannotBrowseTitle", "Path unreachable"},
    {"QBListBelowAFile", "%s is a file, not a folder"},
    {"QBListNoSuchAddressKind", "This program opens no \"%s\" addresses"},
    {"QBListSFTPunsupp", "SFTP is not supported at the moment"},
    {"QBListPlaceNotOpened", "%s could not be opened: %s"},
    {"QBListPlaceNotOpenedNoReason", "%s was not opened"},
    {"QBListFTPSMissingSSLTLS", "FTPS needs libeay32.dll and ssleay32.dll\r\nThose dll have not been found."},
    {"QBListConfirmCloseFTP",
     "Do you want to close this connection?\r\nIf no, it will stay available from the drive panel"},
    {"QBMsgRememberChoice", "Remember my choice"},
    {"QBListConfirmDeletion", "Are you sure you want to delete?"},
    {"QBListErrUnArcFromNonFS",
     "Unarchive is not supported from inside a non-shell file system.\r\nPlease use "
     "Copy first to repatriate the item into a regular folder."},
    {"QBListErrDoArcFromNonFS", "Archive creation is not supported from inside a non-Windows file system.\r\n"
                                "Please use Copy first to repatriate the item into a regular folder."},
    {"QBListErrFindOnNonSearch", "Find requests can not be used outside the Search module"},
    {"QBArcErrOpenArc", "Cannot open the archive"},
    {"QBDriveNotReady", "The drive is not ready"},
};

// An archive whose folder answers within this time is read at once, as on a healthy disk; else
// the window goes on, and the archive is read when its folder answers.
constexpr int ArchiveBriefWaitMs = 20;
// An archive whose folder does not answer within this time is given up on.
constexpr int ArchiveTimeoutMs = 3000;

// An address as it may be shown: a password in it ("ftp://user:password@host") left out.
QString addressWithoutPassword(QString address)
{
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    const qsizetype at = scheme < 0 ? -1 : address.indexOf(u'@', scheme);
    const qsizetype colon = at < 0 ? -1 : address.indexOf(u':', scheme + 3);
    if (colon >= 0 && colon < at)
        address.remove(colon, at - colon);
    return address;
}

QString catalogueText(const char *key)
{
    return qbText(QString::fromLatin1(key));
}

// Why a typed text that names no folder, file or place of the desktop cannot be opened: the
// system's reason for a path (relative ones taken from `base`, the folder shown), or the kind of
// address this program does not open ("smb:///"). Empty when there is nothing to tell: the
// text is then left to the shell model. Runs on a worker: it asks the disk.
QString whyTextUnreachable(QString text, const QString &base)
{
    // "smb:///" reaches here as "smb:" once its empty path is cleaned away.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(/.*)?$"));
    const QRegularExpressionMatch uri = scheme.match(text);
    if (uri.hasMatch()) {
        if (uri.captured(1).compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
            return catalogueText("QBListNoSuchAddressKind").replace(QLatin1String("%s"), uri.captured(1) + u':');
        text = QUrl(text).toLocalFile();
    }
    if (text == u'~' || text.startsWith(QLatin1String("~/")))
        text = QDir::homePath() + text.mid(1);
    if (!text.startsWith(u'/')) {
        if (base.isEmpty())
            return {};
        text = base + u'/' + text;
    }
    struct stat st {};
    if (::stat(fileNameToBytes(text).constData(), &st) == 0)
        return {};
    return fileprim::errorText(errno);
}

TNonFSModelRoutes &routes()
{
    static TNonFSModelRoutes registered;
    return registered;
}

// Runs `call` on the GUI thread later, unless the application is gone.
void postToGui(std::function<void()> call)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

// The hourglass while a request is being handed on: nothing without a GUI, nor while no window
// of ours is shown (the start's first folders, opened before the window shows: loading the
// cursor theme for a cursor nobody sees would only hold up the window).
class WaitCursor
{
public:
    WaitCursor() : m_on(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr && windowShown())
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    static bool windowShown()
    {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        return std::any_of(windows.cbegin(), windows.cend(),
                           [](const QWindow *w) { return w->isVisible() && w->type() != Qt::SplashScreen; });
    }

    bool m_on;
};

bool isFTPText(const QString &lowerText)
{
    return lowerText.contains(QLatin1String("ftp://")) || lowerText.contains(QLatin1String("ftps://")) ||
           lowerText.contains(QLatin1String("sftp://"));
}

// An absolute path written as the system would write it: no "." or ".." part, no doubled
// delimiter (a trailing one aside). Compared with regard to case: local paths are case-sensitive.
bool isAbsoluteForm(const QString &text)
{
    if (!text.startsWith(QLatin1Char('/')))
        return false;
    const QString bare = text.size() > 1 && text.endsWith(QLatin1Char('/')) ? text.chopped(1) : text;
    return QDir::cleanPath(bare) == bare;
}

TShiftState keyboardShiftState()
{
    TShiftState state;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return state;
    return ShiftStateOf(QGuiApplication::queryKeyboardModifiers(), Qt::NoButton);
}

QString leftPart(const QString &text, qsizetype n)
{
    return text.left(std::min<qsizetype>(n, 260));
}

QString fromPart(const QString &text, qsizetype from)
{
    return text.mid(from).left(260);
}

} // namespace

void RegisterNonFSModelRoutes(TNonFSModelRoutes Routes)
{
    routes() = std::move(Routes);
}

TNonFSModelRoutes &NonFSModelRoutes()
{
    return routes();
}

// What the worker found out about a typed text.
struct TFrmLVControler::TextProbe {
    TBaseFrmLVModel *model = nullptr; // the shell-family model whose tests were made, or null
    bool relative = false;            // a folder relative to the model's folder
    QString relativeForm;             // the text as that test rewrote it
    bool absolute = false;            // an existing folder by its absolute path
    bool local = false;               // the local steps' tests were made
    QString filePart;                 // the text, cut to an existing file followed by an inner path
    QString innerPath;
    bool parses = false; // the absolute form of an existing folder or file
    PIDL pidl;           // its PIDL; nil when it does not parse
    bool isFile = false;
    QString unreachable; // why the text names nothing that can be opened; empty when it may
};

// ---- construction ----

TFrmLVControler::TFrmLVControler(TfrmLVSyncsManager *LVSyncsManager, QObject *ThreadCallbackDestinator,
                                 QObject *parent)
    : QObject(parent), FLVSyncsManager(LVSyncsManager), FThreadCallbackDestinator(ThreadCallbackDestinator)
{
    FShellModel = std::make_unique<TIShellFolderList>();
    FShellModel->InitFS(LVSyncsManager, ThreadCallbackDestinator);
    FModel = FShellModel.get();
    FLastModelBeforeFTP = FModel;
    if (routes().CreateArchiveModel)
        FNonFSModel.reset(routes().CreateArchiveModel());
    FArchiveRouteKnown = FNonFSModel != nullptr;
    if (!FNonFSModel)
        FNonFSModel = std::make_unique<TCommonNonWinFSFrmLVModel>(); // a stand-in that claims nothing
    FNonFSModel->InitFS(LVSyncsManager, ThreadCallbackDestinator);
    FNonFSModel->SetINeedToQuit([this](QObject *sender) { NonFSNeedToQuit(sender); });
    // Once the model's operation has returned, the pane names the place it shows now.
    connect(
        FNonFSModel.get(), &TCommonNonWinFSFrmLVModel::PlaceChangedByItself, this,
        [this] {
            if (FModel == FNonFSModel.get())
                Q_EMIT ModelInUseChanged();
        },
        Qt::QueuedConnection);
}

TFrmLVControler::~TFrmLVControler()
{
    FPendingRequest = 0;
    FModel = nullptr;
    FLastModelBeforeFTP = nullptr;
    FNonFSModel->CloseFS();
    FNonFSModel.reset();
    for (auto &ftp : FarrNonFSModelFTP)
        ftp->CloseFS();
    FarrNonFSModelFTP.clear();
    if (FSearchModel) {
        FSearchModel->CloseFS();
        FSearchModel.reset();
    }
    FShellModel->CloseFS();
    FShellModel.reset();
}

// ---- models ----

void TFrmLVControler::setCurrentModel(TBaseFrmLVModel *Model)
{
    if (!Model || Model == FModel)
        return;
    // An archive the pane leaves for a folder keeps no records: they go now, while the views still
    // show them, not when the next archive is entered (a listing is read again on each entry).
    if (FModel == FNonFSModel.get() && Model == FShellModel.get())
        FNonFSModel->CloseNonWinFSHandler();
    FModel = Model;
    Q_EMIT ModelInUseChanged();
}

bool TFrmLVControler::isShellFamily(const TBaseFrmLVModel *Model) const
{
    return Model && (Model == FShellModel.get() || Model == FSearchModel.get());
}

bool TFrmLVControler::isFTPModel(const TBaseFrmLVModel *Model) const
{
    return indexOfFTPModel(Model) >= 0;
}

int TFrmLVControler::indexOfFTPModel(const TBaseFrmLVModel *Model) const
{
    for (size_t i = 0; i < FarrNonFSModelFTP.size(); ++i) {
        if (FarrNonFSModelFTP[i].get() == Model)
            return int(i);
    }
    return -1;
}

QString TFrmLVControler::currentNonWinFSName(TCommonNonWinFSFrmLVModel *Model) const
{
    if (!Model)
        return {};
    const TNonFSModelRoutes &r = routes();
    if (Model == FNonFSModel.get())
        return FArchiveRouteKnown && r.ArchiveCurrentNonWinFSName ? r.ArchiveCurrentNonWinFSName(*Model)
                                                                  : QString();
    return r.FTPCurrentNonWinFSName ? r.FTPCurrentNonWinFSName(*Model) : QString();
}

TCommonNonWinFSFrmLVModel *TFrmLVControler::ModelInUseForNonWinFSFTP() const
{
    if (FCurrentFTPIdx < 0 || FCurrentFTPIdx >= int(FarrNonFSModelFTP.size()))
        return nullptr;
    return FarrNonFSModelFTP[size_t(FCurrentFTPIdx)].get();
}

qsizetype TFrmLVControler::FTPListingLinesNotShown() const
{
    TCommonNonWinFSFrmLVModel *ftp = ModelInUseForNonWinFSFTP();
    if (!ftp || ModelInUse() != ftp || !routes().FTPListingLinesNotShown)
        return 0;
    return routes().FTPListingLinesNotShown(*ftp);
}

bool TFrmLVControler::FTPListingCut() const
{
    TCommonNonWinFSFrmLVModel *ftp = ModelInUseForNonWinFSFTP();
    return ftp && ModelInUse() == ftp && routes().FTPListingCut && routes().FTPListingCut(*ftp);
}

QString TFrmLVControler::FTPListingTruncatedBy() const
{
    TCommonNonWinFSFrmLVModel *ftp = ModelInUseForNonWinFSFTP();
    if (!ftp || ModelInUse() != ftp || !routes().FTPListingTruncatedBy)
        return {};
    return routes().FTPListingTruncatedBy(*ftp);
}

PFSItem TFrmLVControler::itemAt(int ItemIndex) const
{
    return FModel && ItemIndex >= 0 && ItemIndex < FModel->Count() ? FModel->Items(ItemIndex) : nullptr;
}

void TFrmLVControler::beginUpdate()
{
    if (FLVSyncsManager)
        FLVSyncsManager->BeginUpdate();
}

void TFrmLVControler::endUpdate()
{
    if (FLVSyncsManager)
        FLVSyncsManager->EndUpdate();
}

quint64 TFrmLVControler::newRequest()
{
    FPendingRequest = 0;
    return ++FLastRequest;
}

// ---- navigation ----

bool TFrmLVControler::IsListing() const
{
    return IsResolving() || (FShellModel && FShellModel->IsOpening());
}

void TFrmLVControler::SetPath(const QString &Value, bool Silent)
{
    Q_UNUSED(Silent);
    WaitCursor wait;
    const QString text = ResolveDotsInPath(Value);
    beginUpdate();
    try {
        UpdateModelForThisPath(0, &text, ptWideString, true);
    } catch (...) {
        endUpdate();
        throw;
    }
    endUpdate();
}

void TFrmLVControler::SetPath(const PIDL &aFullID, const PIDL &PreselectedPIDL, int SelectPosition)
{
    WaitCursor wait;
    const quint64 request = newRequest();
    if (aFullID.isNull())
        return;
    // Only a file can open as an archive: whether it is one is asked on a worker.
    const QString parsingName = GetPIDLParsingName(aFullID);
    auto go = [this, request, aFullID, PreselectedPIDL, SelectPosition](bool isFile) {
        if (request != FLastRequest)
            return;
        FPendingRequest = 0;
        beginUpdate();
        updateForPIDL(aFullID, isFile, QString(), ptItemIDList, true, PreselectedPIDL, SelectPosition);
        endUpdate();
    };
    if (!parsingName.startsWith(QLatin1Char('/'))) {
        go(false);
        return;
    }
    FPendingRequest = request;
    TIShellFolderList::ProbePath(parsingName, this, [go](TPathKind kind) { go(kind == TPathKind::File); });
}

void TFrmLVControler::UpdateModelForThisPath(int ItemIndex, const void *FullPathPointer, PointerType PType,
                                             bool GoToPath)
{
    switch (PType) {
    case ptModelObject: {
        newRequest();
        if (FModel != FShellModel.get()) {
            FModel->ListViewDblClick();
            return;
        }
        PFSItem item = FShellModel->GetFSItem(ItemIndex);
        if (!item)
            return;
        // The record knows what the item is: no disk test on the way. Its PIDL is copied: the
        // record may go while the item is opened.
        const PIDL target = item->FullID();
        updateForPIDL(target, item->IsFileSystem && !item->IsFolder, QString(), ptModelObject, GoToPath,
                      PIDL(), 0);
        return;
    }
    case ptItemIDList: {
        if (!FullPathPointer)
            return;
        const PIDL pidl = *static_cast<const PIDL *>(FullPathPointer);
        if (GoToPath) {
            SetPath(pidl, PIDL(), 0);
            return;
        }
        const quint64 request = newRequest();
        const QString parsingName = GetPIDLParsingName(pidl);
        FPendingRequest = request;
        TIShellFolderList::ProbePath(parsingName, this, [this, request, pidl](TPathKind kind) {
            if (request != FLastRequest)
                return;
            FPendingRequest = 0;
            updateForPIDL(pidl, kind == TPathKind::File, QString(), ptItemIDList, false, PIDL(), 0);
        });
        return;
    }
    case ptWideString:
        if (FullPathPointer)
            updateForText(*static_cast<const QString *>(FullPathPointer), GoToPath);
        return;
    }
}

void TFrmLVControler::updateForText(QString Text, bool GoToPath)
{
    const quint64 request = newRequest();
    if (Text.isEmpty())
        Text = QStringLiteral("/");
    if (Text == QLatin1String("..")) {
        FModel->Back();
        return;
    }
    // The desktop's addresses of its places ("trash:///") open those places, from any model.
    if (const PIDL place = DesktopPlaceOfAddress(Text); !place.isNull()) {
        UpdateModelForThisPath(-1, &place, ptItemIDList, GoToPath);
        return;
    }
    TBaseFrmLVModel *model = FModel;
    const bool shellFamily = isShellFamily(model);
    if (!shellFamily) {
        // The archive and FTP models answer from what they hold: no disk on the way.
        QString t = Text;
        if (model->IsThisPathRelative(t) || model->IsThisPathAbsolute(t)) {
            if (GoToPath)
                model->SetPath(t, false);
            return;
        }
        if (isFTPText(Text.toLower())) {
            ftpSteps(Text);
            return;
        }
    }
    const QString shownPath = shellFamily && !model->PathIsVirtualFolder ? model->Path : QString();
    FPendingRequest = request;
    QPointer<TFrmLVControler> self(this);
    std::thread([self, request, Text, shellFamily, shownPath, model, GoToPath] {
        TextProbe probe;
        QString form = Text;
        if (shellFamily && TIShellFolderList::IsPathRelativeTo(shownPath, form)) {
            probe.model = model;
            probe.relative = true;
            probe.relativeForm = form;
        } else if (shellFamily && TIShellFolderList::IsAbsoluteFolderPath(Text)) {
            probe.model = model;
            probe.absolute = true;
        } else if (!isFTPText(Text.toLower())) {
            probe.model = shellFamily ? model : nullptr;
            probe.local = true;
            probe.filePart = Text;
            int end = 0;
            if (FindArchiveInPath(Text, end)) {
                probe.filePart = Text.left(end - 1);
                probe.innerPath = Text.mid(end);
            }
            const bool folder = isFolderPath(probe.filePart);
            probe.isFile = !folder && isFilePath(probe.filePart);
            if (isAbsoluteForm(probe.filePart) && (folder || probe.isFile)) {
                probe.parses = true;
                probe.pidl = TryPathToPIDL(probe.filePart);
            } else if (!folder && !probe.isFile && !Text.startsWith(QLatin1String("::")) &&
                       TryPathToPIDL(Text).isNull()) {
                probe.unreachable = whyTextUnreachable(Text, shownPath);
            }
        } else {
            probe.model = shellFamily ? model : nullptr;
        }
        postToGui([self, request, Text, probe, GoToPath] {
            if (self)
                self->continueText(request, Text, probe, GoToPath);
        });
    }).detach();
}

void TFrmLVControler::continueText(quint64 Request, const QString &Text, const TextProbe &Probe,
                                   bool GoToPath)
{
    if (Request != FLastRequest)
        return; // a newer request took over
    FPendingRequest = 0;
    if (Probe.model && Probe.model != FModel) {
        updateForText(Text, GoToPath); // the model changed meanwhile: its tests are made again
        return;
    }
    WaitCursor wait;
    beginUpdate();
    if (Probe.relative || Probe.absolute) {
        // A folder: the force into an archive asked with it ends here, and does not fall on
        // the next file opened.
        FForceInArchive = false;
        if (GoToPath)
            FModel->SetPath(Probe.relative ? Probe.relativeForm : Text, false);
    } else if (isShellFamily(FModel) && isFTPText(Text.toLower())) {
        ftpSteps(Text);
    } else {
        localSteps(Text, Probe, GoToPath);
    }
    endUpdate();
}

void TFrmLVControler::ftpSteps(const QString &Text)
{
    const QString lower = Text.toLower();
    if (lower.contains(QLatin1String("sftp://"))) {
        AppMessageBox(catalogueText("QBListSFTPunsupp"), MB_OK | MB_ICONERROR);
        FModel->ReReadSource();
        tellPlaceNotOpened(addressWithoutPassword(Text), catalogueText("QBListSFTPunsupp"));
        return;
    }
    QString why;
    if (!networkModule(&why)) {
        AppMessageBox(networkModuleMissingText(why), MB_OK | MB_ICONERROR);
        FModel->ReReadSource();
        tellPlaceNotOpened(addressWithoutPassword(Text), networkModuleMissingText(why));
        return;
    }
    if (lower.contains(QLatin1String("ftps://")) && !networkSupportsTls()) {
        AppMessageBox(catalogueText("QBListFTPSMissingSSLTLS"), MB_OK | MB_ICONERROR);
        FModel->ReReadSource();
        tellPlaceNotOpened(addressWithoutPassword(Text), catalogueText("QBListFTPSMissingSSLTLS"));
        return;
    }
    // The address is split in the case it was written in: user names, passwords and folders on
    // a server are case-sensitive.
    TFTPSettings rec;
    const bool tls = lower.contains(QLatin1String("ftps://"));
    rec.AutoTLS = tls;
    QString rest = Text.mid(tls ? 7 : 6);
    const qsizetype at = rest.indexOf(QLatin1Char('@'), 1);
    if (at > 0) {
        rec.UserName = leftPart(rest, at);
        rest = rest.mid(at + 1);
    } else {
        rec.UserName = QStringLiteral("anonymous");
    }
    const qsizetype colon = rec.UserName.indexOf(QLatin1Char(':'), 1);
    if (colon > 0) {
        rec.Password = fromPart(rec.UserName, colon + 1);
        rec.UserName = leftPart(rec.UserName, colon);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'), 1);
    if (slash > 0) {
        rec.InitDir = fromPart(rest, slash);
        rest = rest.left(slash);
    }
    rec.TargetHost = leftPart(rest, rest.size());
    rec.TargetPort = QStringLiteral("21");
    rec.Timeout = 15000;
    rec.PassiveMode = true;
    // Port 990 is the port of implicit TLS: "ftps://host:990" speaks TLS from the first byte.
    if (tls && FTPSettingsPort(rec) == 990) {
        rec.AutoTLS = false;
        rec.FullSSL = true;
    }
    // An open connection to the same server, port and user is reused in its current folder.
    for (size_t i = 0; i < FarrNonFSModelFTP.size(); ++i) {
        TCommonNonWinFSFrmLVModel &model = *FarrNonFSModelFTP[i];
        const QString name = currentNonWinFSName(&model).toLower();
        const bool same = routes().FTPSettings
                              ? SameFTPConnection(routes().FTPSettings(model), rec)
                              : !name.isEmpty() && lower.startsWith(name) &&
                                    (lower.size() == name.size() || lower.at(name.size()) == u'/');
        if (!same)
            continue;
        FCurrentFTPIdx = int(i);
        setCurrentModel(FarrNonFSModelFTP[i].get());
        FModel->ReReadSource();
        return;
    }
    if (FFTPLog)
        FFTPLog->clear();
    try {
        SetPathFTP(rec, FFTPLog);
    } catch (...) {
        FModel->ReReadSource();
    }
}

void TFrmLVControler::localSteps(const QString &Text, const TextProbe &Probe, bool GoToPath)
{
    if (GoToPath && !Probe.unreachable.isEmpty()) {
        // The pane stays where it was; the user reads why, in the box and in the status bar.
        TaskMessageDlg(catalogueText("QBListCannotBrowseCaption").replace(QLatin1String("%s"), Text) + Probe.unreachable,
                       catalogueText("QBListCannotBrowseTitle"), TCommonButtons{cbOK}, ticError);
        tellPlaceNotOpened(Text, Probe.unreachable);
        return;
    }
    if (Probe.parses) {
        if (Probe.pidl.isNull()) {
            TaskMessageDlg(catalogueText("QBListCannotBrowseCaption").replace(QLatin1String("%s"), Text),
                           catalogueText("QBListCannotBrowseTitle"), TCommonButtons{cbOK}, ticError);
            QApplication::beep();
            return;
        }
        updateForPIDL(Probe.pidl, Probe.isFile, Probe.innerPath, ptWideString, GoToPath, PIDL(), 0);
        return;
    }
    if (GoToPath) {
        setCurrentModel(FShellModel.get());
        FShellModel->SetPath(Probe.filePart.isEmpty() ? Text : Probe.filePart, true);
    }
}

void TFrmLVControler::updateForPIDL(const PIDL &Pidl, bool IsFile, const QString &InnerPath,
                                    PointerType PType, bool GoToPath, const PIDL &Preselected,
                                    int SelectPosition)
{
    const bool force = FForceInArchive;
    FForceInArchive = false;
    if (!IsFile || !FArchiveRouteKnown || !routes().DoYouHandleThisNonFSAndKeepHandler) {
        openForPIDL(Pidl, IsFile, force, InnerPath, PType, GoToPath, Preselected, SelectPosition);
        return;
    }
    // Whether it is an archive is read from the file: asked first whether its folder answers.
    const QString file = GetPIDLParsingName(Pidl);
    const quint64 request = newRequest();
    FPendingRequest = request;
    auto late = [this, request, file, Pidl, force, InnerPath, PType, GoToPath, Preselected,
                 SelectPosition](std::optional<bool> answered) {
        if (request != FLastRequest)
            return;
        FPendingRequest = 0;
        if (!answered) {
            tellArchiveDoesNotAnswer(file); // the pane stays where it was
            return;
        }
        WaitCursor wait;
        beginUpdate();
        openForPIDL(Pidl, true, force, InnerPath, PType, GoToPath, Preselected, SelectPosition);
        endUpdate();
    };
    if (askOffGui<bool>(this, ArchiveBriefWaitMs, ArchiveTimeoutMs, [file] { return pathExists(file); }, late)) {
        FPendingRequest = 0;
        openForPIDL(Pidl, true, force, InnerPath, PType, GoToPath, Preselected, SelectPosition);
    }
}

void TFrmLVControler::tellArchiveDoesNotAnswer(const QString &Archive)
{
    if (FTellingArchiveDoesNotAnswer)
        return;
    FTellingArchiveDoesNotAnswer = true;
    QPointer<TFrmLVControler> self(this);
    AppMessageBox(catalogueText("QBArcErrOpenArc") + QStringLiteral("\r\n") + Archive + QStringLiteral("\r\n") +
                      catalogueText("QBDriveNotReady"),
                  MB_ICONERROR);
    if (self)
        FTellingArchiveDoesNotAnswer = false;
}

void TFrmLVControler::openForPIDL(const PIDL &Pidl, bool IsFile, bool force, const QString &InnerPath,
                                  PointerType PType, bool GoToPath, const PIDL &Preselected, int SelectPosition)
{
    const TNonFSModelRoutes &r = routes();
    bool claimed = false;
    if (IsFile && FArchiveRouteKnown && r.DoYouHandleThisNonFSAndKeepHandler) {
        try {
            claimed = r.DoYouHandleThisNonFSAndKeepHandler(*FNonFSModel, Pidl, force);
        } catch (...) {
            claimed = false;
        }
    }
    if (claimed) {
        FNonFSModel->FilterAttrs = FShellModel->FilterAttrs;
        // The archive model is current while it opens; the pane hears of it only once the
        // outcome is known.
        TBaseFrmLVModel *previous = FModel;
        FModel = FNonFSModel.get();
        bool opened = !GoToPath;
        if (GoToPath) {
            try {
                opened = FNonFSModel->SetPath(Pidl, PIDL(), 0);
                if (opened && !InnerPath.isEmpty())
                    FNonFSModel->SetPath(InnerPath, true);
            } catch (...) {
                opened = false;
            }
        }
        if (opened && GoToPath && PType == ptItemIDList) {
            FModel->SetFocusedItem(SelectPosition, false);
            if (!Preselected.isNull())
                FModel->SetFocusedByPidl(Preselected);
        }
        if (opened || force) {
            // Another archive opened in the archive model is another place as much as a change
            // of model: the pane names it.
            if (previous != FModel || (opened && GoToPath))
                Q_EMIT ModelInUseChanged();
            return;
        }
        // An archive that does not open was told why; the file is never started in its place (a
        // self-extracting archive would run): Enter leaves it focused where it is listed, a path
        // shows it in its folder.
        FModel = previous;
        if (PType == ptModelObject)
            setCurrentModel(FShellModel.get());
        else
            shellFallback(Pidl, PType, GoToPath, Preselected, SelectPosition);
        return;
    }
    if (IsFile && force)
        return; // forced into an archive that nobody reads: nothing happens
    if (IsFile && GoToPath && !InnerPath.isEmpty()) {
        refuseBelowFile(Pidl, InnerPath); // a file that is no archive holds no folders
        return;
    }
    shellFallback(Pidl, PType, GoToPath, Preselected, SelectPosition);
}

void TFrmLVControler::refuseBelowFile(const PIDL &File, const QString &InnerPath)
{
    // The pane stays where it was; the user reads why, in the box and in the status bar.
    const QString file = GetPIDLParsingName(File);
    const QString place = IncludeTrailingPathDelimiter(file) + InnerPath;
    const QString why = catalogueText("QBListBelowAFile").replace(QLatin1String("%s"), ExtractFileName(file));
    TaskMessageDlg(catalogueText("QBListCannotBrowseCaption").replace(QLatin1String("%s"), place) + why,
                   catalogueText("QBListCannotBrowseTitle"), TCommonButtons{cbOK}, ticError);
    tellPlaceNotOpened(place, why);
}

void TFrmLVControler::shellFallback(const PIDL &Pidl, PointerType PType, bool GoToPath,
                                    const PIDL &Preselected, int SelectPosition)
{
    setCurrentModel(FShellModel.get());
    if (!GoToPath)
        return;
    if (PType == ptModelObject)
        FShellModel->ListViewDblClick();
    else // the shell model focuses the preselected item when its record arrives
        FShellModel->SetPath(Pidl, Preselected.isNull() ? Pidl : Preselected, SelectPosition);
}

bool TFrmLVControler::FindArchiveInPath(const QString &Path, int &FilePartEnd)
{
    FilePartEnd = 0;
    // Only an absolute path is walked: a relative one would be read against the process's
    // current folder.
    if (!Path.startsWith(QLatin1Char('/')))
        return false;
    QString current = Path;
    while (!isFilePath(current)) {
        const QString parent = ExtractFileDir(current);
        if (parent.isEmpty() || parent == current)
            return false;
        current = parent;
    }
    FilePartEnd = int(current.size()) + 1;
    return true;
}

void TFrmLVControler::EnterOrDblClickPressed(int ItemIndex)
{
    PFSItem item = itemAt(ItemIndex);
    if (!item)
        return;
    if (item->IsUpDir) {
        Back();
        return;
    }
    if (!item->Focused)
        FModel->SetFocusedItem(ItemIndex, false);
    beginUpdate();
    UpdateModelForThisPath(ItemIndex, FModel, ptModelObject, true);
    endUpdate();
}

void TFrmLVControler::Back()
{
    newRequest();
    FModel->Back();
}

void TFrmLVControler::KeyDown(int &Key, TShiftState Shift)
{
    Q_UNUSED(Shift);
    if (Key == Qt::Key_Backspace) {
        Back();
    } else if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        PFSItem focused = FModel->GetFSItemFocused();
        if (!focused)
            return;
        if (focused->IsUpDir)
            Back();
        else
            EnterOrDblClickPressed(focused->IndexInList);
    }
}

void TFrmLVControler::ReReadSource()
{
    WaitCursor wait;
    if (FModel == FNonFSModel.get()) {
        rereadArchive();
        return;
    }
    FModel->ReReadSource();
}

void TFrmLVControler::rereadArchive()
{
    // Whether the archive is still there is asked on a worker: while its folder does not answer,
    // the pane keeps its last listing.
    const QString archive = currentNonWinFSName(FNonFSModel.get());
    const auto reread = [this, archive](bool there) {
        if (!there) {
            setCurrentModel(FShellModel.get());
            FShellModel->SetPath(archive, true);
            return;
        }
        FModel->ReReadSource();
    };
    const quint64 request = FLastRequest, ticket = FArchiveRereads.ask();
    auto late = [this, archive, reread, request, ticket](std::optional<bool> there) {
        if (request != FLastRequest || !FArchiveRereads.isLatest(ticket) || FModel != FNonFSModel.get() ||
            currentNonWinFSName(FNonFSModel.get()) != archive)
            return; // the pane went elsewhere meanwhile, or a newer re-read asks again
        if (!there) {
            tellArchiveDoesNotAnswer(archive);
            return;
        }
        WaitCursor wait;
        beginUpdate();
        reread(*there);
        endUpdate();
    };
    if (const std::optional<bool> there = askOffGui<bool>(
            this, ArchiveBriefWaitMs, ArchiveTimeoutMs,
            [archive] { return !archive.isEmpty() && isFilePath(archive); }, late))
        reread(*there);
}

void TFrmLVControler::ForceInArchive()
{
    if (FModel == FShellModel.get())
        FForceInArchive = true;
    else if (FModel == FNonFSModel.get())
        FNonFSModel->ForceInArchive = true; // an entry of the archive shown
}

TCommonNonWinFSFrmLVModel *TFrmLVControler::createFTPModel()
{
    if (!routes().CreateFTPModel || !routes().SetPathFTP)
        return nullptr;
    TCommonNonWinFSFrmLVModel *model = routes().CreateFTPModel();
    if (!model)
        return nullptr;
    model->InitFS(FLVSyncsManager, FThreadCallbackDestinator);
    model->SetINeedToQuit([this](QObject *sender) { NonFSNeedToQuit(sender); });
    model->ActToPerformAfterOperation = FNonFSModel->ActToPerformAfterOperation;
    model->SetImageSortAscIdx(FImageSortAscIdx);
    model->SetImageSortDescIdx(FImageSortDescIdx);
    model->SetAlternativeView(FAlternativeView);
    return model;
}

void TFrmLVControler::removeFTPModel(int Index)
{
    if (Index < 0 || Index >= int(FarrNonFSModelFTP.size()))
        return;
    std::unique_ptr<TCommonNonWinFSFrmLVModel> model = std::move(FarrNonFSModelFTP[size_t(Index)]);
    FarrNonFSModelFTP.erase(FarrNonFSModelFTP.begin() + Index);
    if (FCurrentFTPIdx > Index)
        --FCurrentFTPIdx;
    if (FLastModelBeforeFTP == model.get())
        FLastModelBeforeFTP = FShellModel.get();
    // The pane never shows a model that is gone.
    if (FModel == model.get())
        setCurrentModel(FLastModelBeforeFTP);
    retireFTPModel(std::move(model));
}

void TFrmLVControler::retireFTPModel(std::unique_ptr<TCommonNonWinFSFrmLVModel> Model)
{
    Model->CloseFS(); // empties the views while they may still hold its records
    // It goes once the loop it was left in comes back, by when another model may fill the
    // pane's views: it must not empty them then.
    Model->LVSync = nullptr;
    // The model may be the one asking to be left, still inside one of its own operations.
    Model.release()->deleteLater();
}

bool TFrmLVControler::SetPathFTP(const TFTPSettings &recFTP, QStringList *Log)
{
    newRequest();
    bool closedCurrent = false;
    if (isFTPModel(FModel)) {
        const int answer = TaskMessageDlgRemChoice(
            QStringLiteral("List_ConfirmCloseFTP"), catalogueText("QBListConfirmCloseFTP"),
            catalogueText("QBMsgRememberChoice"), TCommonButtons{cbYes, cbNo}, ticQuestion);
        if (answer == IDYES && FCurrentFTPIdx >= 0) {
            const int index = FCurrentFTPIdx;
            if (FOnConnectFTP)
                FOnConnectFTP(this, currentNonWinFSName(ModelInUseForNonWinFSFTP()), index, ftpcaDisconnect);
            FCurrentFTPIdx = -1;
            removeFTPModel(index);
            closedCurrent = true;
        }
    } else {
        FLastModelBeforeFTP = FModel;
    }
    std::unique_ptr<TCommonNonWinFSFrmLVModel> model(createFTPModel());
    bool connected = false;
    if (model) {
        try {
            connected = routes().SetPathFTP(*model, recFTP, Log);
        } catch (...) {
            connected = false;
        }
    }
    if (connected) {
        FarrNonFSModelFTP.push_back(std::move(model));
        FCurrentFTPIdx = int(FarrNonFSModelFTP.size()) - 1;
        TCommonNonWinFSFrmLVModel *current = FarrNonFSModelFTP.back().get();
        setCurrentModel(current);
        if (FOnConnectFTP)
            FOnConnectFTP(this, currentNonWinFSName(current), FCurrentFTPIdx, ftpcaConnect);
        return true;
    }
    const QString why = model ? model->LastOpenFailure : QString();
    if (model)
        retireFTPModel(std::move(model));
    // The pane stays on what it showed, its cursor where it was; a connection closed for this one
    // gives way to the folder shown before it, read again, and a pane that showed nothing yet
    // lists the home folder.
    if (closedCurrent)
        setCurrentModel(FLastModelBeforeFTP);
    if (closedCurrent || FullPIDL().isNull())
        ReReadSource();
    tellPlaceNotOpened(FTPAddressText(recFTP), why); // said beside the folder listed now
    return false;
}

void TFrmLVControler::tellPlaceNotOpened(const QString &Address, const QString &Why)
{
    const QString text = Why.isEmpty() ? fillTextPlaces(catalogueText("QBListPlaceNotOpenedNoReason"), {Address})
                                       : fillTextPlaces(catalogueText("QBListPlaceNotOpened"), {Address, Why});
    Q_EMIT PlaceNotOpened(text.simplified()); // the server's reply may end with a line break
}

void TFrmLVControler::NonFSNeedToQuit(QObject *Sender)
{
    if (Sender == FNonFSModel.get()) {
        newRequest();
        const PIDL archive = FNonFSModel->FullPIDL;
        setCurrentModel(FShellModel.get());
        if (archive.isNull())
            FShellModel->ReReadSource(); // the archive never opened: the folder shown before stays
        else
            FShellModel->SetPath(archive, PIDL(), 0); // its folder, the archive focused
        FNonFSModel->CloseFS();
        return;
    }
    if (!Sender || Sender == FSearchModel.get() || Sender == FShellModel.get())
        return;
    newRequest();
    const int index = indexOfFTPModel(static_cast<TBaseFrmLVModel *>(Sender));
    if (index >= 0) {
        if (FOnConnectFTP)
            FOnConnectFTP(this, currentNonWinFSName(FarrNonFSModelFTP[size_t(index)].get()), index,
                          ftpcaDisconnect);
        FCurrentFTPIdx = -1;
        removeFTPModel(index);
    }
    setCurrentModel(FLastModelBeforeFTP);
    FModel->ReReadSource();
}

void TFrmLVControler::LanguageHasChanged()
{
    if (FModel)
        FModel->LanguageHasChanged();
}

void TFrmLVControler::SetGlobalUpdirIcons(const QString &UpDir16, const QString &UpDir256)
{
    FModel->SetUpDirIcons(UpDir16, UpDir256);
}

void TFrmLVControler::WMCommonThreadCallback(TWMThreadRequest &Msg)
{
    if (isShellFamily(FModel))
        FModel->WMCommonThreadCallback(Msg);
}

// ---- operations between panes and archives ----

TIDListArray TFrmLVControler::selectedOrFocusedPIDLs(TBaseFrmLVModel *Model) const
{
    TIDListArray items;
    for (PFSItem item : Model->List()) {
        if (item->Selected && !item->IsUpDir)
            items << item->FullID();
    }
    if (items.isEmpty()) {
        PFSItem focused = Model->GetFSItemFocused();
        if (focused && !focused->IsUpDir)
            items << focused->FullID();
    }
    return items;
}

bool TFrmLVControler::QueryFileOpFromOuterFrame(TFrmLVControler *Target, TOperationBetweenFrames Operation,
                                                const TNotifyEvent &OnFileOpCreated,
                                                const TNotifyEvent &OnFileOpLaunched,
                                                const TNotifyEvent &OnFileOpDestroyed, bool BackGround,
                                                bool PartOfSerie)
{
    if (!Target)
        return false;
    TBaseFrmLVModel *target = Target->FModel;
    const bool targetIsNonFS =
        target == Target->FNonFSModel.get() || target == Target->ModelInUseForNonWinFSFTP();
    if (targetIsNonFS && FModel == FShellModel.get()) {
        // Copying into an archive or onto a server is run by the target's model.
        const TIDListArray items = selectedOrFocusedPIDLs(FShellModel.get());
        const TNotifyEvent none;
        return target->LaunchFileOperation(target->FullPIDL, PartOfSerie ? none : OnFileOpCreated,
                                           PartOfSerie ? none : OnFileOpLaunched,
                                           PartOfSerie ? none : OnFileOpDestroyed, items, Operation,
                                           keyboardShiftState(), BackGround, PartOfSerie);
    }
    return QueryFileOpFromOuterFrame(Target->FullPIDL(), Operation, OnFileOpCreated, OnFileOpLaunched,
                                     OnFileOpDestroyed, BackGround, PartOfSerie);
}

bool TFrmLVControler::QueryFileOpFromOuterFrame(const PIDL &TargetPIDL, TOperationBetweenFrames Operation,
                                                const TNotifyEvent &OnFileOpCreated,
                                                const TNotifyEvent &OnFileOpLaunched,
                                                const TNotifyEvent &OnFileOpDestroyed, bool BackGround,
                                                bool PartOfSerie)
{
    if ((Operation == opKill || Operation == opRecycle) && !isShellFamily(FModel)) {
        if (AppMessageBox(catalogueText("QBListConfirmDeletion"), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
    }
    if (auto *window = qobject_cast<QWidget *>(FThreadCallbackDestinator.data()))
        window->window()->activateWindow();
    const TNotifyEvent none;
    TBaseFrmLVModel *model = FModel;
    const bool done = FModel->LaunchFileOperation(
        TargetPIDL, PartOfSerie ? none : OnFileOpCreated, PartOfSerie ? none : OnFileOpLaunched,
        PartOfSerie ? none : OnFileOpDestroyed, Operation, BackGround, PartOfSerie);
    // A server's or an archive's deletion reads the list again before it returns.
    if ((Operation == opKill || Operation == opRecycle) && !isShellFamily(model) && model == FModel)
        Q_EMIT ModelListReRead();
    return done;
}

bool TFrmLVControler::archiveOrExtractSelected(const PIDL &FullPIDLCible, TOperationBetweenFrames Operation,
                                               bool BackGround, bool PartOfSerie)
{
    if (FModel == FNonFSModel.get())
        throw EFrmLVControlerError(
            catalogueText(Operation == opArchive ? "QBListErrDoArcFromNonFS" : "QBListErrUnArcFromNonFS"));
    if (!isShellFamily(FModel)) {
        QApplication::beep();
        return false;
    }
    return launchArchiveOperation(FullPIDLCible, selectedOrFocusedPIDLs(FModel), Operation, BackGround,
                                  PartOfSerie);
}

bool TFrmLVControler::launchArchiveOperation(const PIDL &FullPIDLCible, const TIDListArray &ArrOfPIDLs,
                                             TOperationBetweenFrames Operation, bool BackGround,
                                             bool PartOfSerie)
{
    if (!FArchiveRouteKnown) {
        QApplication::beep(); // archives cannot be made or read before the archive model plugs in
        return false;
    }
    const TNotifyEvent none;
    return FNonFSModel->LaunchFileOperation(FullPIDLCible, none, none, none, ArrOfPIDLs, Operation,
                                            TShiftState(), BackGround, PartOfSerie);
}

bool TFrmLVControler::UnArchiveSelected(const PIDL &FullPIDLCible, bool BackGround, bool PartOfSerie)
{
    return archiveOrExtractSelected(FullPIDLCible, opUnarchive, BackGround, PartOfSerie);
}

bool TFrmLVControler::UnArchiveSelected(const PIDL &FullPIDLCible, const TIDListArray &ArrOfPIDLs,
                                        bool BackGround, bool PartOfSerie)
{
    return launchArchiveOperation(FullPIDLCible, ArrOfPIDLs, opUnarchive, BackGround, PartOfSerie);
}

bool TFrmLVControler::UnArchiveSelected(const PIDL &FullPIDLCible, const QStringList &ArrOfItems,
                                        bool BackGround, bool PartOfSerie)
{
    TIDListArray pidls;
    for (const QString &item : ArrOfItems)
        pidls << PathToPIDL(nullptr, item);
    return UnArchiveSelected(FullPIDLCible, pidls, BackGround, PartOfSerie);
}

bool TFrmLVControler::DoArchiveSelected(const PIDL &FullPIDLCible, bool BackGround, bool PartOfSerie)
{
    return archiveOrExtractSelected(FullPIDLCible, opArchive, BackGround, PartOfSerie);
}

bool TFrmLVControler::DoArchiveSelected(const PIDL &FullPIDLCible, const TIDListArray &ArrOfPIDLs,
                                        bool BackGround, bool PartOfSerie)
{
    return launchArchiveOperation(FullPIDLCible, ArrOfPIDLs, opArchive, BackGround, PartOfSerie);
}

bool TFrmLVControler::DoArchiveSelected(const PIDL &FullPIDLCible, const QStringList &ArrOfItems,
                                        bool BackGround, bool PartOfSerie)
{
    TIDListArray pidls;
    for (const QString &item : ArrOfItems)
        pidls << PathToPIDL(nullptr, item);
    return DoArchiveSelected(FullPIDLCible, pidls, BackGround, PartOfSerie);
}

namespace
{

// A new empty folder in the program's temporary folder, with a trailing delimiter; empty when
// none could be made.
QString newTempFolder()
{
    const QString made = CreateUniqueTempSubDir();
    if (IncludeTrailingPathDelimiter(made) == GetAppTempDir())
        return {};
    return IncludeTrailingPathDelimiter(made);
}

// Removes the temporary folder when nothing was put in it.
void removeIfEmpty(const QString &folder)
{
    QDir().rmdir(ExcludeTrailingPathDelimiter(folder));
}

QStringList fileNamesOnly(const QStringList &paths)
{
    QStringList names;
    names.reserve(paths.size());
    for (const QString &p : paths)
        names << ExtractFileName(p);
    return names;
}

} // namespace

std::unique_ptr<QStringList> TFrmLVControler::ForceSelectionToRealShellAndReturnList(bool bFullPaths,
                                                                                     bool AllowPartial,
                                                                                     bool FocusedFileOnly)
{
    const QString temp = newTempFolder();
    if (temp.isEmpty())
        return nullptr;
    std::unique_ptr<QStringList> result;
    if (FModel == FNonFSModel.get() || isFTPModel(FModel)) {
        auto *model = static_cast<TCommonNonWinFSFrmLVModel *>(FModel);
        const bool done = model->ExtractFilesSelected(temp, true, false, false, FocusedFileOnly);
        if (done || AllowPartial)
            result = std::make_unique<QStringList>(
                ListFolderItems(temp, QStringLiteral("*"), true, true, true, true));
    } else if (auto *shell = qobject_cast<TIShellFolderList *>(FModel)) {
        const QStringList files = shell->ExtractSelectionFromVirtual2FileSystem(temp, false, FocusedFileOnly);
        result = std::make_unique<QStringList>(bFullPaths ? files : fileNamesOnly(files));
    }
    removeIfEmpty(temp);
    return result;
}

std::unique_ptr<QStringList> TFrmLVControler::ForceFSItemToRealShellAndReturnList(PFSItem FSItem,
                                                                                  bool bFullPaths,
                                                                                  bool AllowPartial,
                                                                                  bool FocusedFileOnly)
{
    Q_UNUSED(FocusedFileOnly);
    if (!FSItem)
        return nullptr;
    const QString temp = newTempFolder();
    if (temp.isEmpty())
        return nullptr;
    std::unique_ptr<QStringList> result;
    if (FModel == FNonFSModel.get() || isFTPModel(FModel)) {
        auto *model = static_cast<TCommonNonWinFSFrmLVModel *>(FModel);
        const bool done = model->ExtractFSItem(FSItem, temp, true, false, false);
        if (done || AllowPartial)
            result = std::make_unique<QStringList>(
                ListFolderItems(temp, QStringLiteral("*"), true, true, true, true));
    } else if (auto *shell = qobject_cast<TIShellFolderList *>(FModel)) {
        const QStringList files = shell->ExtractFSItemFromVirtual2FileSystem(FSItem, temp, false);
        result = std::make_unique<QStringList>(bFullPaths ? files : fileNamesOnly(files));
    }
    removeIfEmpty(temp);
    return result;
}

// ---- search panel ----

void TFrmLVControler::SearchFrameShow()
{
    if (FSearchModel)
        return;
    newRequest();
    FSearchModel = std::make_unique<TFrmSearchFS>();
    FSearchModel->InitFS(FLVSyncsManager, FThreadCallbackDestinator);
    FSearchModel->SetImageSortAscIdx(FImageSortAscIdx);
    FSearchModel->SetImageSortDescIdx(FImageSortDescIdx);
    FSearchModel->INeedToQuit = [this](QObject *sender) { NonFSNeedToQuit(sender); };
    FSearchModel->ActToPerformAfterOperation = FShellModel->ActToPerformAfterOperation;
    setCurrentModel(FSearchModel.get());
}

void TFrmLVControler::checkSearchModelInUse() const
{
    if (!FSearchModel || FModel != FSearchModel.get())
        throw EFrmLVControlerError(catalogueText("QBListErrFindOnNonSearch"));
}

void TFrmLVControler::SearchFrameStart()
{
    checkSearchModelInUse();
    FSearchModel->SearchStart();
}

void TFrmLVControler::SearchFrameAbort()
{
    checkSearchModelInUse();
    FSearchModel->SearchAbort();
}

void TFrmLVControler::SearchFrameQuit()
{
    checkSearchModelInUse();
}

TFindFileWQB *TFrmLVControler::SearchFindFile() const
{
    checkSearchModelInUse();
    return FSearchModel->FindFileObject();
}

void TFrmLVControler::SetOnFileMatch(TFileMatchEvent Value)
{
    checkSearchModelInUse();
    fOnFileMatch = Value;
    FSearchModel->OnFileMatch = std::move(Value);
}

void TFrmLVControler::SetOnFolderChange(TFolderChangeEvent Value)
{
    checkSearchModelInUse();
    fOnFolderChange = Value;
    FSearchModel->OnFolderChange = std::move(Value);
}

void TFrmLVControler::SetOnSearchBegin(TNotifyEvent Value)
{
    checkSearchModelInUse();
    fOnSearchBegin = Value;
    FSearchModel->OnSearchBegin = std::move(Value);
}

void TFrmLVControler::SetOnSearchFinish(TNotifyEvent Value)
{
    checkSearchModelInUse();
    fOnSearchFinish = Value;
    FSearchModel->OnSearchFinish = std::move(Value);
}

void TFrmLVControler::SetOnSearchOpenFolder(TUserQueryToOpenFolderEvent Value)
{
    checkSearchModelInUse();
    FOnSearchOpenFolder = Value;
    FSearchModel->OnFolderToOpen = std::move(Value);
}

} // namespace qb
