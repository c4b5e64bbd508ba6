// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/frmQBListerOut.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/RoleSkin.h"
#include "common/SettingsChanges.h"
#include "common/SpTBXSkinsHelper.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"
#include "platform/X11Embedding.h"
#include "viewer/ExifTool/ExifTool.h"
#include "viewer/QBListerManager.h"
#include "viewer/frmMMPlayerDS.h"
#include "viewer/frmViewer.h"

#include <QApplication>
#include <QScopeGuard>
#include <QFile>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

namespace {

const CatalogueTexts frmQBListerOutTexts {
    {"QBIPCViewErrEmbedCaption", "Communication with main Quillbarrow instance failed for embedding."},
    {"QBIPCViewErrPositionCaption", "Communication with main Quillbarrow instance failed for positioning."},
    {"QBIPCViewErrListFilesCaption", "Communication with main Quillbarrow instance failed during list file request."},
    {"QBIPCViewErrTitle", "Inter-process problem"},
    {"QBViewInvalidParameters", "Invalid parameters"},
    {"QBViewChooseFile", "Open a file in the viewer"},
};

QString absolutePath(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    char buf[4096];
    if (!::getcwd(buf, sizeof buf))
        return path;
    return fileNameFromBytes(QByteArray(buf)) + QLatin1Char('/') + path;
}

} // namespace

std::function<void(const QString &, const QString &)> TQBQuickViewer::showError =
    [](const QString &content, const QString &instruction) {
        TaskMessageDlg(content, instruction, TCommonButtons {cbOK}, ticError);
    };

TQBQuickViewer::TQBQuickViewer(const QStringList &parameters, QWidget *parent)
    : QWidget(parent)
    , m_params(parameters)
{
    setObjectName(QStringLiteral("QBViewer"));
    setWindowTitle(tr("Quillbarrow Viewer"));
    resize(847, 511);
    // The program's interface font, as the file manager's window takes it.
    if (!GUIFontUseSystem && !GUIFont.isEmpty() && GUIFontSize > 0)
        setFont(QFont(GUIFont, GUIFontSize));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FrmViewerOut = new TFrmViewer(this);
    layout->addWidget(FrmViewerOut);
    FrmViewerOut->LoadFromIni(IniFilePath, QStringLiteral("QuickView"));
    m_ownSettings.start(IniFilePath, IniDocument(IniFilePath), [this](IniDocument &ini) { writeOwnSettings(ini); });
    FrmViewerOut->ForceFocusInTextMode = true;
    connect(FrmViewerOut, &TFrmViewer::OnFileOpened, this, [this] {
        const QString path = FrmViewerOut->FilePlaying();
        const QString name = displayFileName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        // The display name first: a title is shown with the display name after it unless it
        // ends with it, so the other order would name the new file and the previous one.
        QGuiApplication::setApplicationDisplayName(name);
        setWindowTitle(name);
    });
    connect(FrmViewerOut, &TFrmViewer::quitRequested, this, &QWidget::close);
    translateCaptions();

    // The file manager posts this viewer its messages to the process's server.
    for (quint32 number : {quint32(WM_SKINCHANGED), quint32(WM_FILECHANGED), quint32(WM_HOSTACTIVATED),
                           quint32(WM_LANGUAGECHANGED), quint32(WM_APPCOMMAND_VIEWER), quint32(WM_FITTOHOST),
                           quint32(WM_CLOSE_VIEWER)})
        TProcessServer::instance().addMessageHandler(number, this, [this, number](qint64 wParam, qint64 lParam) {
            handleMessage(number, wParam, lParam);
        });

    LoadSkinsFromFolders();
    ApplySkin(RoleSkinName(m_params.value(2)));

    const QString role = m_params.value(0);
    if (role.compare(QLatin1String("-QBViewer"), Qt::CaseInsensitive) == 0) {
        struct stat st {};
        const QString path = m_params.size() >= 2 ? absolutePath(m_params[1]) : QString();
        if (path.isEmpty() || ::stat(fileNameToBytes(path).constData(), &st) != 0) {
            fail(qbText(QStringLiteral("QBViewInvalidParameters")), QGuiApplication::applicationDisplayName());
            return;
        }
        Filelist = std::make_unique<QStringList>(QStringList {path});
        return;
    }
    if (m_params.size() != 6 && m_params.size() != 9) {
        fail(qbText(QStringLiteral("QBViewInvalidParameters")), QGuiApplication::applicationDisplayName());
        return;
    }
    if (m_params.size() == 9 && !takeOverExifTool(m_params[6], m_params[7], m_params[8])) {
        fail(qbText(QStringLiteral("QBViewInvalidParameters")), QGuiApplication::applicationDisplayName());
        return;
    }
    DeleteFilesOnDestroy = m_params[1] != QLatin1String("0");
    IPCClient = std::make_unique<TViewerIPCClient>(m_params[3]);
    m_requestId = m_params[4];
    const QString title = qbText(QStringLiteral("QBIPCViewErrTitle"));
    ProcessFrame answer;
    if (!ask(QStringLiteral("myhandle"), QString::number(fileprim::processId()), answer)) {
        fail(qbText(QStringLiteral("QBIPCViewErrEmbedCaption")), title);
        return;
    }
    if (m_params[5] == QLatin1String("1")) {
        FEmbedded = true;
        FrmViewerOut->ForceFocusInTextMode = false;
        if (!ask(QStringLiteral("embedded"), QStringLiteral("True"), answer)) {
            fail(qbText(QStringLiteral("QBIPCViewErrPositionCaption")), title);
            return;
        }
        // Without a host window to live in, the viewer stays a free window with its own commands.
        if (embedInto(answer.value(QStringLiteral("parenthandle")).toLongLong()))
            FrmViewerOut->setEmbeddedLook();
    }
    if (ask(QStringLiteral("searchparams"), QStringLiteral("ready"), answer)) {
        const QString v = answer.value(QStringLiteral("searchparams"));
        if (v.size() > 3) {
            FrmViewerOut->LastSearchCaseSensitive = v[0] == QLatin1Char('1');
            FrmViewerOut->LastSearchWholeWord = v[1] == QLatin1Char('1');
            FrmViewerOut->LastSearchHexa = v[2] == QLatin1Char('1');
            FrmViewerOut->LastSearchContent = v.mid(3);
        }
    }
    if (!ask(QStringLiteral("list"), QStringLiteral("ready"), answer)) {
        fail(qbText(QStringLiteral("QBIPCViewErrListFilesCaption")), title);
        return;
    }
    Filelist = std::make_unique<QStringList>();
    for (int i = 0;; ++i) {
        const QString p = answer.value(QStringLiteral("list_%1").arg(i));
        if (p.isEmpty())
            break;
        Filelist->append(pathFromIpcValue(p));
    }
}

TQBQuickViewer::~TQBQuickViewer()
{
    saveSettings();
    FrmViewerOut->CloseAllViews();
}

// Parameters 7 to 9: a running ExifTool (its process id, the pipe its requests go into and the
// pipe its answers come from, inherited from the process that started it) serves this viewer's
// metadata. False when one of them is no number. Descriptors that are no pipes are not taken:
// a request written into them could land in any file this process opens under that number.
bool TQBQuickViewer::takeOverExifTool(const QString &process, const QString &writeTo, const QString &readFrom)
{
    bool okPid = false, okWrite = false, okRead = false;
    const qint64 pid = process.toLongLong(&okPid);
    const qint64 input = writeTo.toLongLong(&okWrite);
    const qint64 output = readFrom.toLongLong(&okRead);
    if (!okPid || !okWrite || !okRead)
        return false;
    auto isPipe = [](qint64 fd) {
        struct stat st {};
        return fd >= 0 && fd <= INT_MAX && ::fstat(int(fd), &st) == 0 && S_ISFIFO(st.st_mode);
    };
    if (pid <= 0 || !isPipe(input) || !isPipe(output))
        return true; // the viewer starts an ExifTool of its own when it needs one
    for (const qint64 fd : {input, output})
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC); // not passed on to the programs this viewer starts
    TExifToolStayOpen &exifTool = GetExifToolStayOpen();
    exifTool.setManagePipes(false);
    exifTool.setProcessFromOutside(pid);
    exifTool.setPipeToWriteTo(int(input));
    exifTool.setPipeToReadFrom(int(output));
    exifTool.StartupET(false);
    return true;
}

bool TQBQuickViewer::ask(const QString &key, const QString &value, ProcessFrame &answer)
{
    answer = ProcessFrame();
    return IPCClient && IPCClient->request(m_requestId, key, value, answer);
}

void TQBQuickViewer::fail(const QString &content, const QString &instruction)
{
    m_failed = true;
    m_failure = content;
    showError(content, instruction);
    QTimer::singleShot(0, this, &QWidget::close);
}

bool TQBQuickViewer::embedInto(qint64 parentWindow)
{
    if (parentWindow == 0 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false; // stays a free window (Wayland, or no host window)
    QWindow *host = QWindow::fromWinId(WId(parentWindow));
    if (!host)
        return false;
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    winId();
    windowHandle()->setParent(host);
    ReturnKeysToHost(windowHandle(), quint64(parentWindow));
    return true;
}

void TQBQuickViewer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (!FEmbedded && screen()) {
        const QSize s = screen()->availableSize();
        resize(s.width() / 4 * 3, s.height() / 4 * 3);
    }
    if (Filelist && !m_failed)
        QTimer::singleShot(0, this, [this] { FrmViewerOut->OpenFileList(Filelist.get(), DeleteFilesOnDestroy); });
}

void TQBQuickViewer::ApplySkin(const QString &name)
{
    ReadImmersiveSkinSetting();
    if (name.compare(SkinManager().CurrentSkinName(), Qt::CaseInsensitive) != 0 && SkinManager().HasSkin(name))
        SkinManager().SetSkin(name);
    ApplyThemeToControlTree(this);
    FrmViewerOut->setColors(GetSkinRoleQColor(0), GetSkinRoleQColor(1), GetSkinRoleQColor(2), GetSkinRoleQColor(3),
                            GetSkinRoleQColor(4), GetSkinRoleQColor(5));
    // The audio renderer draws in the skin's panel and button colours.
    const TColor buttonText = SkinManager().CurrentSkin().Options(skncButton, sknsNormal).TextColor;
    const QColor text = buttonText == clNone ? QApplication::palette().color(QPalette::ButtonText)
                                             : TColorToQColor(buttonText);
    FrmViewerOut->SetWaveFFTRendererColors(GetSkinRoleQColor(11), text, GetSkinRoleQColor(12), text,
                                           GetSkinRoleQColor(6), text, false);
}

void TQBQuickViewer::handleMessage(quint32 number, qint64 wParam, qint64 lParam)
{
    ProcessFrame answer;
    switch (number) {
    case WM_SKINCHANGED:
        if (ask(QStringLiteral("skin"), QStringLiteral("ready"), answer)
            && !answer.value(QStringLiteral("skin")).isEmpty())
            ApplySkin(answer.value(QStringLiteral("skin")));
        break;
    case WM_FILECHANGED: {
        if (m_params.value(5) != QLatin1String("1"))
            break;
        if (!ask(QStringLiteral("filename"), QStringLiteral("ready"), answer))
            break;
        const QString f = pathFromIpcValue(answer.value(QStringLiteral("filename")));
        if (f == FrmViewerOut->FilePlaying())
            break;
        if (f.isEmpty()) {
            const QStringList none;
            FrmViewerOut->OpenFileList(&none, false);
        } else {
            const QStringList one {f};
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            FrmViewerOut->OpenFileList(&one, false);
        }
        break;
    }
    case WM_HOSTACTIVATED:
        // A free-standing viewer is asked to come forward (the file manager's viewer list).
        if (!FEmbedded) {
            showNormal();
            raise();
            activateWindow();
        }
        if (!FOnFileChangedMessageShowing) {
            FOnFileChangedMessageShowing = true;
            FrmViewerOut->ReloadIfNeeded();
            FOnFileChangedMessageShowing = false;
        }
        break;
    case WM_LANGUAGECHANGED:
        TextCatalogue::instance().setLanguage(int(wParam));
        break;
    case WM_APPCOMMAND_VIEWER:
        // Every command goes to the frame: back and forward, and the player's stop, play and pause.
        if (wParam > 0 && wParam <= INT_MAX)
            FrmViewerOut->WMAppCommand(int(wParam));
        break;
    case WM_FITTOHOST:
        if (FEmbedded && wParam > 0 && lParam > 0)
            setGeometry(0, 0, int(std::min<qint64>(wParam, 1 << 15)), int(std::min<qint64>(lParam, 1 << 15)));
        break;
    case WM_CLOSE_VIEWER:
        close();
        break;
    default:
        break;
    }
}

bool TQBQuickViewer::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && FrmViewerOut && !FOnFileChangedMessageShowing) {
        FOnFileChangedMessageShowing = true;
        FrmViewerOut->ReloadIfNeeded();
        FOnFileChangedMessageShowing = false;
    }
    return QWidget::event(event);
}

void TQBQuickViewer::translateCaptions()
{
    m_captionsLanguage = TextCatalogue::instance().languageId();
    TextCatalogue::instance().translateForm(this);
}

// A new interface language (the file manager's message, or any other change): the captions
// of the window and its frame, and the info pane's descriptions, in that language. The
// language chosen at the program's start is announced too, once the window already speaks it:
// that announcement changes nothing, and refilling the info pane for it would keep the first
// screen waiting on ExifTool.
void TQBQuickViewer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && FrmViewerOut
        && TextCatalogue::instance().languageId() != m_captionsLanguage) {
        translateCaptions();
        FrmViewerOut->LanguageChanged();
    }
}

void TQBQuickViewer::keyPressEvent(QKeyEvent *event)
{
    // Escape belongs to full-screen playback while it lasts.
    if (event->key() == Qt::Key_Escape
        && !(FrmViewerOut->hasMediaPlayer() && FrmViewerOut->mediaPlayer()->PlayingFullScreen())) {
        if (FrmViewerOut->searchPane()->isVisible()) {
            FrmViewerOut->btnFindDoneClick();
        } else if (!(FrmViewerOut->pathEdit()->isVisible() && FrmViewerOut->pathEdit()->hasFocus())) {
            close();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void TQBQuickViewer::closeEvent(QCloseEvent *event)
{
    // A viewer inside another program's window has no window of its own to hold the box.
    // The box is read over the file still shown; the views are let go once it is answered.
    if (const QString error = saveSettings(); !error.isEmpty())
        ReportSettingsNotSaved(IniFilePath, error, FEmbedded ? nullptr : this);
    FrmViewerOut->CloseAllViews();
    QWidget::closeEvent(event);
    // A window living inside another program's window is no top-level window to Qt: its closing
    // would not end the process, which the file manager waits for to show its pane again.
    if (FEmbedded && event->isAccepted())
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

QString TQBQuickViewer::saveSettings()
{
    if (m_saved)
        return {};
    m_saved = true;
    FrmViewerOut->btnFindDoneClick();
    if (IPCClient)
        IPCClient->disconnect();
    if (IniFilePath.isEmpty()) // no settings file to keep them in
        return {};
    // Only what this viewer changed of [QuickView] and the search history goes into the settings
    // file as it is now.
    QString error;
    if (m_ownSettings.save(
            IniFilePath, [this](IniDocument &ini) { writeOwnSettings(ini); }, &error))
        return {};
    qWarning("viewer: settings not saved: %s", qPrintable(error));
    return error;
}

void TQBQuickViewer::writeOwnSettings(IniDocument &ini) const
{
    ini.writeString(QStringLiteral("Files"), QStringLiteral("ContentStrings"), DelimitedText(ContentStringsMRU, u'%'));
    FrmViewerOut->SaveToIniDocument(ini, QStringLiteral("QuickView"));
}

// The process arguments as their bytes: Qt's own list decodes them lossily, and a file name
// that is not UTF-8 must reach the viewer whole.
QStringList rawArguments(const QStringList &fallback)
{
    QFile f(QStringLiteral("/proc/self/cmdline"));
    if (!f.open(QIODevice::ReadOnly))
        return fallback;
    QByteArray all = f.readAll();
    if (all.endsWith('\0'))
        all.chop(1);
    QStringList out;
    for (const QByteArray &a : all.split('\0'))
        out << fileNameFromBytes(a);
    return out.size() == fallback.size() ? out : fallback;
}

// Started without a file (the desktop's action from a menu or a dock): the user picks one, in
// the skin the viewer will draw in. Empty when the dialog was cancelled.
QString askViewerFile()
{
    LoadSkinsFromFolders();
    const QString skin = RoleSkinName({});
    if (SkinManager().HasSkin(skin))
        SkinManager().SetSkin(skin);
    QFileDialog dialog(nullptr, qbText(QStringLiteral("QBViewChooseFile")), QDir::homePath());
    dialog.setObjectName(QStringLiteral("QBViewerChooseFile"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    ApplyThemeToControlTree(&dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

int RunViewerRole(const QStringList &arguments)
{
    StartViewerLists();
    // Their thread asks Qt's plugin loader: it is done before the application ends.
    const auto listsDone = qScopeGuard([] { ViewerLists(); });
    LoadSettings(IniFilePath);
    QStringList parameters = rawArguments(arguments).mid(1);
    if (parameters.size() == 1 && parameters[0].compare(QLatin1String("-QBViewer"), Qt::CaseInsensitive) == 0) {
        const QString file = askViewerFile();
        if (file.isEmpty())
            return 0;
        parameters << file;
    }
    TQBQuickViewer window(parameters);
    if (window.startFailed())
        return 1;
    window.show();
    return QApplication::exec();
}

} // namespace qb
