// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/frmViewer.h"

#include "viewer/FlowLayout.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FontFamilies.h"
#include "platform/IniDocument.h"
#include "platform/PrivateTempFolder.h"
#include "platform/TextCatalogue.h"
#include "viewer/FullScreenFormUnit.h"
#include "viewer/QBPlayListsMngr.h"
#include "viewer/QBViewerSearch.h"
#include "viewer/frmDSci.h"
#include "viewer/frmMMPlayerDS.h"
#include "viewer/frmBeatDrop.h"
#include "viewer/frmPreviewHandler.h"
#include "viewer/frmSumatra.h"
#include "viewer/QBImageView.h"
#include "viewer/PlaylistFormats.h"
#include "viewer/ViewerSidePanes.h"
#include "viewer/ViewerShellHook.h"
#include "viewer/uQBMetadataMM.h"
#include "viewer/ExifTool/ExifTool.h"
#include "common/DWGView.h"
#include "common/ImageExtract.h"
#include "common/libDrawing.h"


#include <QAction>
#include <future>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QFileInfo>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QLayout>
#include <QFrame>
#include <algorithm>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include "common/CommonHelpers.h"
#include "common/libFileFolderFcts.h"
#include "viewer/ViewerFileSource.h"

namespace qb {
using namespace fileprim;

namespace {

// Shows one file at a time as text, code, picture, media or a document in an outside viewer, with
// a playlist and an info pane at the sides. OpenFileList fills the playlist and hands its first
// entry to OpenFile, which checks what the path is, gets a mode from RouteViewerMode and calls the
// method that the toolbar button of that mode calls. That method asks beginMode whether to go on,
// then fills a view and brings it to the front; the text, code and PDF views finish in endMode.
// The code view and the media player are made on first use, so their pointers can be null.
const CatalogueTexts frmViewerTexts {
    {"QBErrItemNotFound", "File or folder not found"},
    {"QBViewConfirmFileRemoved", "File has been removed. Do you want to keep it showing here?"},
    {"QBViewConfirmFileChanged", "File has changed. Do you want to reload it?"},
    {"QBViewErrCannotOpen", "The file %s cannot be opened."},
    {"QBViewErrNotRegular", "It is not a regular file."},
    {"QBViewLexer", "Lexer"},
    {"QBNone", "None"},
    {"QBDialogFiltersHTMLFiles", "HTML files"},
    {"QBMsgRememberChoice", "Remember my choice"},
    {"QBViewNothingToPreview", "Nothing to preview"},
    {"QBViewErrSynFileTooBig", "The file is too big to be highlighted (limit %s, file %s)."},
    {"QBViewMMErrPlayingCaption", "The file %s caused an error during playback\r\nThe message returned is: %s"},
    {"QBViewMMErrPlayingTitle", "Error in playback"},
    {"QBViewMMFileErrorCaption", "The file %s\r\nis not a known multimedia format."},
    {"QBViewMMFileErrorTitle", "Cannot play the stream"},
};

// Empty parts are dropped, so a doubled space, or a space at the join of two string literals, does
// not produce an empty extension.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The media suffixes come from the whole MIME database, which takes a while. The lists are built on a thread of their own
// from the viewer's start, while its window is made, and waited for when a file is first routed.
ViewerExtensionLists buildLists()
{
    ViewerExtensionLists l;
    l.sumatra = words("pdf xps oxps djvu cbz cbr cb7 cbt chm epub mobi fb2 fb2z zfb2 fb2.zip pdb prc xps");
    l.image = ImageExtensions();
    l.image << QStringLiteral("svg") << QStringLiteral("qoi") << QStringLiteral("dwg") << QStringLiteral("dwf")
            << QStringLiteral("dxf");
    // The media types the desktop knows stand in for the media player's registered extensions.
    for (const QMimeType &t : QMimeDatabase().allMimeTypes())
        if (t.name().startsWith(QLatin1String("audio/")) || t.name().startsWith(QLatin1String("video/")))
            for (const QString &s : t.suffixes())
                l.wmp << QLatin1Char('.') + s.toLower();
    // These entries have no leading dot, while those of wmp have one. RouteViewerMode adds the dot
    // when it searches wmp and leaves it out for this list.
    l.media = words(
        "3ga 669 a52 aac ac3 adt adts aif aifc aiff amr aob ape awb caf dts flac it kar m4a m4b m4p m5p mka mlp mod "
        "mpa mp1 mp2 mp3 mpc mpga mus oga ogg oma opus qcp ra rmi s3m sid spx thd tta voc vqf w64 wav wma wv xa xm "
        "3g2 3gp 3gp2 3gpp amv asf avi bik divx drc dv f4v flv gvi gxf iso m1v m2v m2t m2ts m4v mkv mov mp2 mp2v "
        "mp4 mp4v mpe mpeg mpeg1 mpeg2 mpeg4 mpg mpv2 mts mtv mxf mxg nsv nuv ogg ogm ogv ogx ps rec rm rmvb rpl "
        "thp tod ts tts txd vob vro webm wm wmv wtv xesc");
    // The masks are compared as whole strings, not as patterns: OpenFile builds "*." plus the
    // extension and looks for that text, so an entry must have exactly this form.
    l.playlistMasks = QStringLiteral("*.asx;*.wax;*.wvx;*.wmx;*.lap;*.m3u;*.m3u8;*.bsl;*.mpcpl;*.pls;*.wpl;*.zpl;"
                                     "*.xspf;*.xml;*.txt").split(QLatin1Char(';'));
    // The literals repeat some entries, such as xps and mp2, and the desktop can name one suffix
    // under several types. Sorting comes first only for order; removeDuplicates would find repeats
    // in an unsorted list too.
    for (QStringList *list : {&l.sumatra, &l.image, &l.wmp, &l.media, &l.playlistMasks}) {
        list->sort(Qt::CaseInsensitive);
        list->removeDuplicates();
    }
    return l;
}

// The first call starts the thread and later calls return the same shared future, so the lists are
// built once. A shared future is used because its result can be read more than once. Whoever calls
// get() on it waits until buildLists has returned.
std::shared_future<ViewerExtensionLists> &builtLists()
{
    static std::shared_future<ViewerExtensionLists> lists = std::async(std::launch::async, buildLists).share();
    return lists;
}

// The binary list comes from the settings, often before the other lists are ready.
QStringList &settingsBinaryList()
{
    static QStringList binary;
    return binary;
}

// Tells SetBinaryExtensions whether the merged lists exist. Without it, setting the binary
// extensions early would call listsStorage and wait there for the MIME database.
bool listsTaken = false;

// The first call waits for the builder thread, then adds the binary extensions known at that
// moment. Later changes to them reach this copy through SetBinaryExtensions, which writes to it
// once listsTaken is set.
ViewerExtensionLists &listsStorage()
{
    static ViewerExtensionLists lists = [] {
        ViewerExtensionLists l = builtLists().get();
        l.binary = settingsBinaryList();
        listsTaken = true;
        return l;
    }();
    return lists;
}

bool inList(const QStringList &list, const QString &value)
{
    return list.contains(value, Qt::CaseInsensitive);
}

} // namespace

QStringList ViewerModeNames()
{
    return {QStringLiteral("Text"), QStringLiteral("Binary"), QStringLiteral("Hexa"), QStringLiteral("Unicode"),
            QStringLiteral("U-Hex"), QStringLiteral("rtf"), QStringLiteral("MM"), QStringLiteral("Windows"),
            QStringLiteral("Web"), QStringLiteral("PDF")};
}

const ViewerExtensionLists &ViewerLists()
{
    return listsStorage();
}

// Entries are trimmed and lowered because RouteViewerMode looks for the lowered extension with an
// exact comparison: " EXE,Bin" is stored as "bin" and "exe". The settings copy is written each
// time, the merged copy only if it has already been made, so this call does not wait for the
// builder thread.
void SetBinaryExtensions(const QString &commaList)
{
    QStringList l;
    for (const QString &s : commaList.split(QLatin1Char(','), Qt::SkipEmptyParts))
        l << s.trimmed().toLower();
    l.sort();
    settingsBinaryList() = l;
    if (listsTaken)
        listsStorage().binary = l;
}

QStringList BinaryExtensions()
{
    return settingsBinaryList();
}

// Calling this early starts the builder thread and returns at once. If it is left out the lists
// still come, but the first routed file then waits for the whole build.
void StartViewerLists()
{
    builtLists();
}

// Picks the mode in order of strength: a forced mode, then the mode in modeToUse when detection is
// off, then text for an empty file, then the detected content corrected by the extension. It reads
// nothing from disk and changes no state, so the result depends on its two arguments alone.
TQBViewerMode RouteViewerMode(const ViewerRouteInput &in, const ViewerExtensionLists &lists)
{
    // The range covers the twelve modes that have a slot in the button table of endMode. A
    // negative number means that nothing is forced, and a number above 11 is ignored in the same
    // way.
    if (in.forcedMode >= 0 && in.forcedMode <= 11)
        return TQBViewerMode(in.forcedMode);
    if (!in.modeDetect)
        return in.modeToUse;
    // An empty file has no content to detect and nothing for a player or picture reader to show,
    // so it goes to text whatever its extension is. An empty "a.mp4", for example, opens as text.
    if (in.size == 0)
        return vQBmodeText;
    TQBViewerMode m;
    switch (in.detected) {
    case TQBATViewer::vmodeText: m = vQBmodeText; break;
    case TQBATViewer::vmodeHex: m = vQBmodeHex; break;
    case TQBATViewer::vmodeUnicode: m = vQBmodeUnicode; break;
    case TQBATViewer::vmodeRTF: m = vQBmodeRTF; break;
    case TQBATViewer::vmodeWeb: m = vQBmodeWeb; break;
    case TQBATViewer::vmodeWLX: m = vQBmodeWLX; break;
    default: m = vQBmodeBinary; break;
    }
    const QString ext = in.extension;
    // These tests run from weak to strong, and a later match replaces an earlier one, so their
    // order is part of the result. An "mp3" that the settings list as binary becomes video first
    // and then binary. A "pdf" in that same list still ends in the PDF view when the document
    // viewer can read it.
    if (!ext.isEmpty()) {
        if (inList(lists.image, ext))
            m = vQBmodeImage;
        if (inList(lists.wmp, QLatin1Char('.') + ext) || inList(lists.media, ext))
            m = vQBmodeVideo;
        if (lists.binary.contains(ext.toLower()))
            m = vQBmodeBinary;
        if (in.sumatraAvailable && inList(lists.sumatra, ext))
            m = vQBmodeSumatra;
        // GIF is moved from the picture view to the web view, and because this test is last it
        // also beats the binary list.
        if (ext.toUpper() == QLatin1String("GIF"))
            m = vQBmodeWeb;
    }
    // A preview handler replaces just the two results that say little about the file, binary and
    // web. Text, pictures, media and PDF keep the view found for them.
    if (in.previewHandlerAvailable && (m == vQBmodeBinary || m == vQBmodeWeb))
        m = vQBmodeOLE;
    return m;
}

// Maps a mode to the view that shows it. Several modes share a view: video and image both go to
// Multimedia, while OLE and WLX fall back to Text. The last two arguments have no influence on the
// result.
ViewerDispatch DispatchViewerMode(TQBViewerMode mode, bool previewHandlerAvailable, const QString &extension)
{
    Q_UNUSED(previewHandlerAvailable);
    Q_UNUSED(extension);
    switch (mode) {
    case vQBmodeText: return ViewerDispatch::Text;
    case vQBmodeBinary: return ViewerDispatch::Binary;
    case vQBmodeHex: return ViewerDispatch::Hex;
    case vQBmodeUnicode: return ViewerDispatch::Unicode;
    case vQBmodeUHex: return ViewerDispatch::UHex;
    case vQBmodeRTF: return ViewerDispatch::RTF;
    case vQBmodeWeb: return ViewerDispatch::Web;
    case vQBmodeOLE: // no preview handlers on this system
    case vQBmodeWLX: // lister plug-ins are Windows libraries
        return ViewerDispatch::Text;
    case vQBmodeVideo:
    case vQBmodeImage:
        return ViewerDispatch::Multimedia;
    case vQBmodeSumatra:
        return ViewerDispatch::Pdf;
    }
    // Reached just for a value outside the enumeration, for instance one cast from a number. The
    // switch has no default, so a compiler can warn when a new mode is added and not handled here.
    return ViewerDispatch::Binary;
}

namespace {

// Format_RGB32 has no alpha channel, so transparent parts need a ground to be drawn on. A new
// QImage holds undefined pixels, which is why it is filled before the painter starts.
QImage onWhite(const QImage &picture)
{
    QImage white(picture.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    QPainter p(&white);
    p.drawImage(0, 0, picture);
    return white;
}

// The program's reader: every Qt format (QOI and SVG among them), DWG through its preview.
QImage readPictureFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("dwg"))
        return {}; // its preview comes from the thumbnail code, on white
    // The reader the extension names first: guessing from the content loads the plug-ins of
    // every format.
    QImage picture;
    QImageReader byName(&file, ext.toLatin1());
    byName.setAutoDetectImageFormat(false);
    byName.setAutoTransform(false); // the orientation comes from ExifTool alone
    if (!ext.isEmpty() && byName.read(&picture))
        return picture;
    // The first reader may have consumed part of the file. Without going back to the start, the
    // second one would look for a format signature in the middle of the data.
    if (!file.seek(0))
        return {};
    QImageReader reader(&file, ext.toLatin1()); // the extension is a hint; the content decides
    reader.setAutoTransform(false);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

} // namespace

// Tries three sources in turn: the program's own reader, a thumbnail from the desktop and a
// preview taken from the file itself. The image stays null when all three fail. fromOwnReader is
// set for the first and the third, and ShowImage turns the picture by its Exif orientation just
// for those.
ViewerPicture LoadViewerPicture(const QString &path, const QSize &screen)
{
    ViewerPicture result;
    result.image = readPictureFile(path);
    if (!result.image.isNull()) {
        result.fromOwnReader = true;
        return result;
    }
    TThumbRequestFormats desktop;
    desktop.AllowIcon = false;
    // The screen size is the size asked of the thumbnail sources; a zero or negative side is
    // raised to 1 so that the request keeps a valid size.
    desktop.Width = qMax(1, screen.width());
    desktop.Height = qMax(1, screen.height());
    if (ExtractThumbnailFromPath(path, desktop)) {
        result.image = desktop.Bitmap;
        return result;
    }
    // Takes over the size and the icon setting of the first request but drops its bitmap, so that
    // nothing the failed attempt left there can pass for a result.
    TThumbRequestFormats own = desktop;
    own.Bitmap = QImage();
    QString sizeText;
    if (ExtractImageFileThumbnail(path, sizeText, own)) {
        result.image = onWhite(own.Bitmap);
        result.fromOwnReader = true;
    }
    return result;
}

// Value 3 is a half turn, done as a mirror in both directions; 6 is a quarter turn clockwise and 8
// a quarter turn the other way. A 4000 by 3000 picture with value 6 comes out as 3000 by 4000.
// Other values, 1 among them, return the picture as it came.
QImage ApplyExifOrientation(QImage image, int orientation)
{
    switch (orientation) {
    case 3: return std::move(image).mirrored(true, true); // in place: no second full-size copy
    case 6: return image.transformed(QTransform().rotate(90));
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

// ---- the frame ---------------------------------------------------------------------------------

QAction *TFrmViewer::addAction(QMenu *menu, const char *name, const QString &text, const QKeySequence &key,
                               void (TFrmViewer::*slot)())
{
    auto *a = new QAction(text, this);
    a->setObjectName(QLatin1String(name));
    // The shortcut works while the focus is in the viewer or in one of its children. For that the
    // action has to belong to the viewer itself, not just to a menu, hence the call to the base
    // class, which this method's own name hides.
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QWidget::addAction(a);
    }
    if (menu)
        menu->addAction(a);
    if (slot)
        connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    m_actions.insert(QLatin1String(name), a);
    return a;
}

// The button does not take the focus, so a click leaves the keyboard in the view being read.
void TFrmViewer::addTool(QAction *action)
{
    auto *button = new QToolButton(toolBar);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::NoFocus);
    button->setVisible(action->isVisible());
    // A tool button does not hide itself along with its action. This connection lets
    // setEmbeddedLook, and the constructor for the PDF and WLX modes, hide a button by hiding its
    // action alone.
    connect(action, &QAction::changed, button, [button, action] { button->setVisible(action->isVisible()); });
    toolBar->layout()->addWidget(button);
}

void TFrmViewer::addToolSeparator()
{
    auto *line = new QFrame(toolBar);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedWidth(9);
    toolBar->layout()->addWidget(line);
}

// The action is checkable so that endMode can show which mode is active. A click toggles the mark
// by itself at first; endMode then clears all the mode buttons and checks the right one.
QAction *TFrmViewer::modeAction(const char *name, const QString &text, const QKeySequence &key,
                                void (TFrmViewer::*slot)())
{
    QAction *a = addAction(nullptr, name, text, key, slot);
    a->setCheckable(true);
    addTool(a);
    return a;
}

TFrmViewer::TFrmViewer(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmViewer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("SpTBXMenuBar"));
    layout->addWidget(menuBar);
    QMenu *file = menuBar->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("SpTBXMenuFile"));
    addAction(file, "SpTBXMenuOpen", tr("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O), &TFrmViewer::SpTBXMenuOpenClick);
    addAction(file, "SpTBXMenuSaveAs", tr("&Save as..."), QKeySequence(Qt::CTRL | Qt::Key_S),
              &TFrmViewer::SpTBXMenuSaveAsClick);
    addAction(file, "SpTBXMenuSaveSelectionAs", tr("Save selection to &file..."), {},
              &TFrmViewer::SpTBXMenuSaveSelectionAsClick);
    addAction(file, "SpTBXMenuExportHTML", tr("E&xport to HTML..."), {}, &TFrmViewer::SpTBXMenuExportHTMLClick)
        ->setEnabled(false);
    file->addSeparator();
    addAction(file, "SpTBXMenuQuit", tr("&Quit"), QKeySequence(Qt::ALT | Qt::Key_F4), nullptr);
    connect(m_actions.value(QStringLiteral("SpTBXMenuQuit")), &QAction::triggered, this, &TFrmViewer::TBXItExitClick);

    SpTBXMenuEdit = menuBar->addMenu(tr("&Edit"));
    SpTBXMenuEdit->setObjectName(QStringLiteral("SpTBXMenuEdit"));
    addAction(SpTBXMenuEdit, "SpTBXpopSelectAll", tr("Select &all"), QKeySequence(Qt::CTRL | Qt::Key_A),
              &TFrmViewer::SpTBXpopSelectAllClick);
    addAction(SpTBXMenuEdit, "SpTBXPopSelectLine", tr("Select &line"), {}, &TFrmViewer::SpTBXPopSelectLineClick);
    addAction(SpTBXMenuEdit, "SpTBXpopSaveSelection", tr("Save &selection to file..."), {},
              &TFrmViewer::SpTBXMenuSaveSelectionAsClick);
    SpTBXMenuEdit->addSeparator();
    addAction(SpTBXMenuEdit, "SpTBXpopCopy", tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), &TFrmViewer::SpTBXpopCopyClick);
    addAction(SpTBXMenuEdit, "SpTBXpopCopyHexVal", tr("Copy &hexa values"), {}, &TFrmViewer::SpTBXpopCopyHexValClick);
    addAction(SpTBXMenuEdit, "SpTBXpopCopyHexaView", tr("Copy hexa &view"), {}, &TFrmViewer::SpTBXpopCopyHexaViewClick);
    SpTBXMenuEdit->addSeparator();
    addAction(SpTBXMenuEdit, "SpTBXpopFind", tr("&Find..."), QKeySequence(Qt::CTRL | Qt::Key_F), nullptr);
    // The slot takes a sender, which the slot type accepted by addAction has no room for, so the
    // connection is made by hand.
    connect(m_actions.value(QStringLiteral("SpTBXpopFind")), &QAction::triggered, this, [this] { SpTBXpopFindClick(this); });
    addAction(SpTBXMenuEdit, "SpTBXpopFindNext", tr("Find &Next"), QKeySequence(Qt::Key_F3), &TFrmViewer::SpTBXpopFindNextClick);
    addAction(SpTBXMenuEdit, "SpTBXpopFindPrev", tr("Find &previous"), QKeySequence(Qt::SHIFT | Qt::Key_F3),
              &TFrmViewer::SpTBXpopFindPrevClick);
    addAction(SpTBXMenuEdit, "SpTBXpopGoto", tr("&Go to"), QKeySequence(Qt::CTRL | Qt::Key_G), &TFrmViewer::SpTBXpopGotoClick);
    SpTBXCodepage = new QMenu(tr("C&ode page: %1").arg(QString()), this);
    SpTBXCodepage->setObjectName(QStringLiteral("SpTBXCodepage"));
    SpTBXMenuEdit->addMenu(SpTBXCodepage);
    // The entries are brought up to date each time the menu is about to open. The context menus
    // pop up the same menu and also make this call themselves beforehand.
    connect(SpTBXMenuEdit, &QMenu::aboutToShow, this, &TFrmViewer::UpdateTextMenuItems);

    toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("SpTBXToolbarModes"));
    new TFlowLayout(toolBar, TFlowLayout::Hint::OneRow, 0, 0);
    layout->addWidget(toolBar);
    modeAction("TBXItModeText", tr("Text"), QKeySequence(Qt::ALT | Qt::Key_T), nullptr);
    // The viewer passes itself as sender to mark a press by the user. Calls from the program pass
    // null, and TBXItModeTextClick uses the difference to decide whether a UTF-8 file may leave
    // the code view.
    connect(m_actions.value(QStringLiteral("TBXItModeText")), &QAction::triggered, this, [this] { TBXItModeTextClick(this); });
    modeAction("TBXItModeBinaire", tr("Binary"), QKeySequence(Qt::ALT | Qt::Key_B), &TFrmViewer::TBXItModeBinaireClick);
    modeAction("TBXItModeHexa", tr("Hexa"), QKeySequence(Qt::ALT | Qt::Key_H), &TFrmViewer::TBXItModeHexaClick);
    modeAction("TBXItModeUnicode", tr("Unicode"), QKeySequence(Qt::ALT | Qt::Key_U), &TFrmViewer::TBXItModeUnicodeClick);
    modeAction("TBXItModeUHex", tr("U-Hex"), QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_U), &TFrmViewer::TBXItModeUHexClick);
    modeAction("TBXItModeRtf", tr("rtf"), QKeySequence(Qt::ALT | Qt::Key_R), &TFrmViewer::TBXItModeRtfClick);
    modeAction("TBXItModeMM", tr("MM"), QKeySequence(Qt::ALT | Qt::Key_M), &TFrmViewer::TBXItModeMMClick);
    modeAction("TBXItModeOLE", tr("Windows"), QKeySequence(Qt::ALT | Qt::Key_O), &TFrmViewer::TBXItModeOLEClick);
    modeAction("TBXItModeWeb", tr("Web"), QKeySequence(Qt::ALT | Qt::Key_E), &TFrmViewer::TBXItModeWebClick);
    // The button is shown only if a document viewer program is found while the window is being
    // built. OpenFile asks for the program again for each file, so routing does not rely on this
    // button.
    modeAction("TBXItModeSumatraPDF", tr("PDF"), QKeySequence(Qt::ALT | Qt::Key_D), &TFrmViewer::TBXItModeSumatraPDFClick)
        ->setVisible(!PdfViewerProgramPath().isEmpty());
    modeAction("TBXItModeWLX", tr("WLX"), QKeySequence(Qt::ALT | Qt::Key_A), &TFrmViewer::TBXItModeWLXClick)->setVisible(false);
    addToolSeparator();
    addAction(nullptr, "TBXItPrev", tr("Prev"), QKeySequence(Qt::ALT | Qt::Key_P), &TFrmViewer::TBXItPrevClick);
    addAction(nullptr, "TBXItNext", tr("Next"), QKeySequence(Qt::ALT | Qt::Key_N), &TFrmViewer::TBXItNextClick);
    addTool(m_actions.value(QStringLiteral("TBXItPrev")));
    addTool(m_actions.value(QStringLiteral("TBXItNext")));
    addToolSeparator();
    QAction *print = addAction(nullptr, "TBXItPrint", tr("Print"), QKeySequence(Qt::CTRL | Qt::Key_P), &TFrmViewer::TBXItPrintClick);
    addTool(print);
    QAction *nonPrint = addAction(nullptr, "TBXItNonPrintable", QStringLiteral("\u00B6"), QKeySequence(Qt::ALT | Qt::Key_V), nullptr);
    QAction *wrap = addAction(nullptr, "TBXItWordWrap", tr("Word wrap"), QKeySequence(Qt::ALT | Qt::Key_W), nullptr);
    for (QAction *a : {nonPrint, wrap}) {
        a->setCheckable(true);
        addTool(a);
    }
    // The choice is stored first, since UpdateViewerSettings comes after it to apply the settings.
    // ViewerIni can still be null here, because it is loaded as late as the first OpenFileList.
    connect(nonPrint, &QAction::toggled, this, [this](bool on) {
        if (ViewerIni)
            ViewerIni->ViTextPrintNonVisible = on;
        UpdateViewerSettings();
    });
    connect(wrap, &QAction::toggled, this, [this](bool on) {
        if (ViewerIni)
            ViewerIni->ViTextWrap = on;
        UpdateViewerSettings();
    });
    addToolSeparator();
    QAction *showInfo = addAction(nullptr, "TBXItShowMetadata", tr("Show/hide info"), {}, nullptr);
    QAction *showPlaylist = addAction(nullptr, "TBXItShowPlaylist", tr("Show/hide playlist"), {}, nullptr);
    for (QAction *a : {showInfo, showPlaylist}) {
        a->setCheckable(true);
        addTool(a);
    }
    // Set before the toggled signal is connected to the pane at the end of the constructor, so it
    // merely records that the info pane starts visible. The playlist action starts unchecked to
    // match its pane, which is hidden below.
    showInfo->setChecked(true);
    addToolSeparator();
    QAction *preferences =
        addAction(nullptr, "TBXItOptions", tr("Preferences"), {}, &TFrmViewer::TBXItOptionsClick);
    preferences->setVisible(HasViewerPreferences());
    addTool(preferences);
    QAction *exit = addAction(nullptr, "TBXItExit", tr("Exit"), {}, nullptr);
    connect(exit, &QAction::triggered, this, &TFrmViewer::TBXItExitClick);
    addTool(exit);

    lblCurFile = new QLabel(this);
    lblCurFile->setObjectName(QStringLiteral("lblCurFile"));
    lblCurFile->setTextFormat(Qt::PlainText);
    lblCurFile->setContentsMargins(4, 2, 4, 2);
    // The path is elided to the label's width: its text never holds the viewer at a width.
    lblCurFile->setMinimumWidth(1);
    lblCurFile->installEventFilter(this);
    edCurFile = new QLineEdit(this);
    edCurFile->setObjectName(QStringLiteral("edCurFile"));
    edCurFile->setReadOnly(true);
    edCurFile->hide();
    edCurFile->installEventFilter(this);
    layout->addWidget(lblCurFile);
    layout->addWidget(edCurFile);

    // One page is visible at a time. lblNothing is the resting page that CloseAllViews returns to;
    // the code view and the media player add their pages later, when they are first needed.
    SpPnlViewers = new QStackedWidget(this);
    SpPnlViewers->setObjectName(QStringLiteral("SpPnlViewers"));
    lblNothing = new QLabel(qbText(QStringLiteral("QBViewNothingToPreview")), SpPnlViewers);
    lblNothing->setAlignment(Qt::AlignCenter);
    ATViewer1 = new TQBATViewer(SpPnlViewers);
    SpPnlViewers->addWidget(lblNothing);
    SpPnlViewers->addWidget(ATViewer1);
    Image32 = new TQBImageView(SpPnlViewers);
    SpPnlViewers->addWidget(Image32);
    FrmPrevHdlr = new TFrmPrevHdlr(SpPnlViewers);
    SpPnlViewers->addWidget(FrmPrevHdlr);
    frmSumatra = new TfrmSumatra(SpPnlViewers);
    SpPnlViewers->addWidget(frmSumatra);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splViewers"));
    split->setChildrenCollapsible(false);
    SpDockPnlPlaylist = new TViewerPlaylistPane(split);
    split->addWidget(SpDockPnlPlaylist);
    split->addWidget(SpPnlViewers);
    // The pane gets a pointer to FMetadataList and not a copy. After the list changes,
    // refreshLines has to be called, as OpenFile does, and the list must outlive the pane, which
    // the destructor sees to.
    dckpnlMetadata = new TViewerInfoPane(&FMetadataList, split);
    split->addWidget(dckpnlMetadata);
    // Only the middle part stretches, so a wider window gives its extra room to the view while the
    // two side panes keep their widths.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 0);
    split->setSizes({180, 600, 260});
    SpDockPnlPlaylist->hide();
    layout->addWidget(split, 1);
    connect(dckpnlMetadata, &TViewerInfoPane::mapClicked, this, &TFrmViewer::ImgMapClick);
    connect(dckpnlMetadata->mapProviderButton(), &QToolButton::clicked, this, &TFrmViewer::btnMapProviderClick);
    // Work for the info pane can wait while the pane is hidden. Becoming visible is the moment to
    // ask for the map and to fill in what was left pending.
    connect(dckpnlMetadata, &TViewerInfoPane::visibilityChanged, this, [this](bool visible) {
        if (visible)
            requestMap();
        fillPendingInfoPane();
    });
    connect(ATViewer1->QBBinHex(), &TQBATBinHex::contentPainted, this, [this] {
        // On the next turn of the loop: the painted text reaches the screen first.
        if (m_infoPending)
            QTimer::singleShot(0, this, &TFrmViewer::fillPendingInfoPane);
    });
    connect(SpDockPnlPlaylist, &TViewerPlaylistPane::openClicked, this, &TFrmViewer::SpItPlaylistOpenClick);
    connect(SpDockPnlPlaylist, &TViewerPlaylistPane::saveClicked, this, &TFrmViewer::SpItPlaylistSaveClick);
    connect(SpDockPnlPlaylist, &TViewerPlaylistPane::addClicked, this, &TFrmViewer::SpItPlaylistAddClick);
    connect(SpDockPnlPlaylist, &TViewerPlaylistPane::removeClicked, this, &TFrmViewer::SpItPlaylistRemoveClick);
    connect(SpDockPnlPlaylist, &TViewerPlaylistPane::rowActivated, this, &TFrmViewer::SpLBPlaylistDblClick);
    connect(SpDockPnlPlaylist, &TViewerPlaylistPane::filesDropped, this, &TFrmViewer::DropFileTargetPlayListDrop);
    connect(ATViewer1->QBBinHex(), &TQBATBinHex::positionChanged, this, &TFrmViewer::BinHexPositionChanged);
    connectSelectionsToEditMenu();
    // A link to a local file replaces the playlist with a list of one. The false matters: the
    // linked file belongs to the user and must not be deleted with temporary files.
    connect(ATViewer1, &TQBATViewer::linkToLocalFile, this, [this](const QString &path) {
        const QStringList one {path};
        OpenFileList(&one, false);
    });
    ATViewer1->QBBinHex()->installEventFilter(this);
    ATViewer1->QBBinHex()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ATViewer1->QBBinHex(), &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        UpdateTextMenuItems();
        SpTBXMenuEdit->popup(ATViewer1->QBBinHex()->mapToGlobal(p));
    });

    // The search pane.
    pnlSearch = new QWidget(this);
    pnlSearch->setObjectName(QStringLiteral("pnlSearch"));
    auto *sl = new QHBoxLayout(pnlSearch);
    sl->setContentsMargins(4, 2, 4, 2);
    auto button = [&](const char *name, const QString &text, const QString &hint) {
        auto *b = new QToolButton(pnlSearch);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(hint);
        sl->addWidget(b);
        return b;
    };
    QToolButton *done = button("btnFindDone", QStringLiteral("\u2715"), tr("Close the search pane"));
    cbFindValue = new QComboBox(pnlSearch);
    cbFindValue->setObjectName(QStringLiteral("cbFindValue"));
    cbFindValue->setEditable(true);
    cbFindValue->setInsertPolicy(QComboBox::NoInsert);
    cbFindValue->setToolTip(tr("Write the expression you want to search"));
    cbFindValue->setMinimumWidth(120);
    cbFindValue->installEventFilter(this);
    sl->addWidget(cbFindValue, 1);
    QToolButton *prev = button("btnFindPrev", QStringLiteral("\u25B2"), tr("Find previous occurence"));
    QToolButton *next = button("btnFindNext", QStringLiteral("\u25BC"), tr("Find next occurence"));
    auto *options = new QWidget(pnlSearch);
    options->setObjectName(QStringLiteral("pnlToScrollBtns"));
    // The options wrap into rows when the viewer is narrow (a pane's "Preview" page).
    auto *ol = new TFlowLayout(options, TFlowLayout::Hint::OneRow, 0, 0);
    // The place in this array is the option number given to setSearchOption, from 0 for
    // hexadecimal to 3 for whole word. The names, the captions and btnFindOptions all share that
    // order, so an option has to be moved in all of them together.
    const char *names[4] = {"btnFindHexa", "btnFindHighlightAll", "btnFindMatchCase", "btnFindWholeWord"};
    const QString captions[4] = {tr("Hexadecimal"), tr("Highlight all"), tr("Match case"), tr("Whole word")};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(options);
        b->setObjectName(QLatin1String(names[i]));
        b->setText(captions[i]);
        b->setCheckable(true);
        ol->addWidget(b);
        btnFindOptions[i] = b;
        connect(b, &QToolButton::clicked, this, [this, i](bool on) { setSearchOption(i, on); });
    }
    sl->addWidget(options);
    layout->addWidget(pnlSearch);
    pnlSearch->hide();
    connect(done, &QToolButton::clicked, this, &TFrmViewer::btnFindDoneClick);
    connect(prev, &QToolButton::clicked, this, &TFrmViewer::SpTBXpopFindPrevClick);
    connect(next, &QToolButton::clicked, this, &TFrmViewer::SpTBXpopFindNextClick);
    // Runs at each change of the text, so the search object has the current expression before
    // either find button is pressed.
    connect(cbFindValue, &QComboBox::editTextChanged, this, [this](const QString &t) {
        LastSearchContent = t;
        ViewerSearch().setSearchValue(t);
    });

    // The status bar.
    pnlStatusBars = new QWidget(this);
    pnlStatusBars->setObjectName(QStringLiteral("pnlStatusBars"));
    // In rows, as the tools: a narrow viewer (a pane's "Preview" page) wraps its status bar
    // instead of growing past its host.
    auto *stb1 = new TFlowLayout(pnlStatusBars, TFlowLayout::Hint::OneRow, 0, 0);
    stb1->setObjectName(QStringLiteral("stb1"));
    auto label = [&](const char *name) {
        auto *l = new QLabel(pnlStatusBars);
        l->setObjectName(QLatin1String(name));
        l->setContentsMargins(4, 1, 8, 1);
        stb1->addWidget(l);
        return l;
    };
    stbRow = label("stb1lbRow");
    stbColumn = label("stb1lbColumn");
    stbOffset = label("stb1lbOffset");
    stbSelLength = label("stb1lbSelLength");
    stbFileSize = label("stb1lbFileSize");
    SpTBXLexers = new QMenu(qbText(QStringLiteral("QBViewLexer")), this);
    SpTBXLexers->setObjectName(QStringLiteral("SpTBXLexers"));
    SpTBXLexersForFile = SpTBXLexers->addMenu(tr("Lexer(s) for this file"));
    SpTBXLexersForFile->setObjectName(QStringLiteral("SpTBXLexersForFile"));
    SpTBXAllLexers = SpTBXLexers->addMenu(tr("All available lexers"));
    SpTBXAllLexers->setObjectName(QStringLiteral("SpTBXAllLexers"));
    SpTBXMenuEditLexers = new QMenu(this);
    SpTBXMenuEditLexers->setObjectName(QStringLiteral("SpTBXMenuEditLexers"));
    // The two lexer submenus hang in two menus at once through their menu actions: the one on the
    // status bar and this one inside the edit menu. Filling a submenu once therefore serves both
    // places.
    SpTBXMenuEditLexers->addAction(SpTBXLexersForFile->menuAction());
    SpTBXMenuEditLexers->addAction(SpTBXAllLexers->menuAction());
    SpTBXMenuEdit->insertMenu(SpTBXCodepage->menuAction(), SpTBXMenuEditLexers);
    stbLexers = new QToolButton(pnlStatusBars);
    stbLexers->setObjectName(QStringLiteral("stb1Lexers"));
    stbLexers->setPopupMode(QToolButton::InstantPopup);
    stbLexers->setMenu(SpTBXLexers);
    stbLexers->setAutoRaise(true);
    stbLexers->hide();
    stb1->addWidget(stbLexers);
    stbCodepage = new QToolButton(pnlStatusBars);
    stbCodepage->setObjectName(QStringLiteral("stb1Codepage"));
    stbCodepage->setPopupMode(QToolButton::InstantPopup);
    stbCodepage->setMenu(SpTBXCodepage);
    stbCodepage->setAutoRaise(true);
    stb1->addWidget(stbCodepage);
    layout->addWidget(pnlStatusBars);
    pnlStatusBars->hide();

    BuildCodepageMenu();
    // Only a flag is set here; no reload happens inside the signal. The test of the path keeps a
    // late signal from adding a file again after the viewer has been left without one.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
        FFileHasChanged = true;
        // An atomic replace removes the watched name: watch the new file under it again.
        if (!m_watcher.files().contains(path) && !FLongFilePath.isEmpty())
            m_watcher.addPath(path);
    });

    // Starting colours come from the palette, so the views are readable before any are set from
    // outside. This stands after the views are made because setColors also passes them on.
    const QPalette pal = palette();
    setColors(pal.color(QPalette::Text), pal.color(QPalette::Base), pal.color(QPalette::HighlightedText),
              pal.color(QPalette::Highlight), pal.color(QPalette::HighlightedText), pal.color(QPalette::Highlight));
    askReload = [](const QString &text) { return AppMessageBox(text, MB_YESNO | MB_ICONINFORMATION); };
    // The first text is the key under which the answer can be remembered, so changing it would
    // make a stored answer no longer apply.
    askKeepRemoved = [](const QString &text) {
        return TaskMessageDlgRemChoice(QStringLiteral("Viewer_FileDeletedWarning"), text,
                                       qbText(QStringLiteral("QBMsgRememberChoice")),
                                       TCommonButtons {cbYes, cbNo}, ticInformation);
    };
    m_actions.value(QStringLiteral("TBXItPrev"))->setEnabled(false);
    m_actions.value(QStringLiteral("TBXItNext"))->setEnabled(false);
    // The functions given to the hook look at frmMMPlayer1 each time they are called, because the
    // player does not exist until a medium is first shown. Without a player they report Stopped,
    // position and duration 0, and no seeking.
    FShellHook = new TViewerShellHook(this);
    FShellHook->onAppCommand = [this](int command) { return WMAppCommand(command); };
    FShellHook->playbackStatus = [this] {
        switch (frmMMPlayer1 ? frmMMPlayer1->PlaybackState() : mmsUninitialized) {
        case mmsPlaying: return QStringLiteral("Playing");
        case mmsPaused: return QStringLiteral("Paused");
        default: return QStringLiteral("Stopped");
        }
    };
    FShellHook->title = [this] { return FLongFileName; };
    FShellHook->positionMSec = [this] {
        const TBaseMMWrapper *e = frmMMPlayer1 ? frmMMPlayer1->engine() : nullptr;
        return e ? e->MediaPositionMSec() : qint64(0);
    };
    FShellHook->durationMSec = [this] {
        const TBaseMMWrapper *e = frmMMPlayer1 ? frmMMPlayer1->engine() : nullptr;
        return e ? e->MediaDurationMSec() : qint64(0);
    };
    FShellHook->canSeek = [this] {
        const TBaseMMWrapper *e = frmMMPlayer1 ? frmMMPlayer1->engine() : nullptr;
        return e && e->CanSeek();
    };
    FShellHook->setPositionMSec = [this](qint64 ms) {
        if (TBaseMMWrapper *e = frmMMPlayer1 ? frmMMPlayer1->engine() : nullptr)
            e->SetMediaPositionMSec(ms);
    };
    // From here on the checked state of the two actions drives the panes. OpenFileList makes use
    // of this: checking the playlist action is enough to show the playlist.
    connect(m_actions.value(QStringLiteral("TBXItShowMetadata")), &QAction::toggled, dckpnlMetadata, &QWidget::setVisible);
    connect(m_actions.value(QStringLiteral("TBXItShowPlaylist")), &QAction::toggled, SpDockPnlPlaylist, &QWidget::setVisible);
    UpdateEditMenus();
}

// Qt deletes the remaining child widgets in the base class destructor, which runs after the
// members of this class are gone. A child that points into a member, as the info pane does with
// FMetadataList, therefore has to be deleted here by hand. The playlist's files are removed just
// when the list was opened with that order.
TFrmViewer::~TFrmViewer()
{
    ATViewer1->close();
    // The info pane's rows are the lines held here: it goes before them.
    delete dckpnlMetadata;
    dckpnlMetadata = nullptr;
    if (GetPlaylistManager().Count() > 0 && FKillFilesOnDestroy)
        DeleteTempFiles(GetPlaylistManager().FilePathList());
}

// For a viewer placed inside another window, which does its own opening, closing and stepping.
// OpenFileList enables Prev and Next again for a list of two or more files, so it is the hiding
// that keeps them out of the toolbar.
void TFrmViewer::setEmbeddedLook()
{
    for (const char *name : {"TBXItExit", "TBXItPrev", "TBXItNext", "SpTBXMenuQuit", "SpTBXMenuOpen"}) {
        m_actions.value(QLatin1String(name))->setVisible(false);
        m_actions.value(QLatin1String(name))->setEnabled(false);
    }
}

// Takes three pairs of text and ground colour: normal, selected, and selected with focus. The
// picture view receives the plain ground at once; UpdateViewerSettings is called after all six
// fields are set, so it does not see a mix of old and new.
void TFrmViewer::setColors(const QColor &fg, const QColor &bg, const QColor &fgSel, const QColor &bgSel,
                           const QColor &fgFoc, const QColor &bgFoc)
{
    FColorForeGround = fg;
    FColorBackGround = bg;
    if (Image32)
        Image32->setBackgroundColor(bg);
    FColorForeGroundSel = fgSel;
    FColorBackGroundSel = bgSel;
    FColorForeGroundFoc = fgFoc;
    FColorBackGroundFoc = bgFoc;
    UpdateViewerSettings();
}

// ---- file list and routing -------------------------------------------------------------------

bool TFrmViewer::OpenFileList(const QStringList *FileList, bool DeleteFilesOnDestroy)
{
    if (!ViewerIni)
        LoadFromIni(QStringLiteral("DummyFile"), QStringLiteral("DummySection"));
    TQBPlaylistManager &pm = GetPlaylistManager();
    // The old files are deleted according to the old flag, so this must come before
    // FKillFilesOnDestroy takes its new value. Otherwise the user's own files could be deleted
    // because the next list is a temporary one.
    if (pm.Count() > 0) {
        if (FKillFilesOnDestroy)
            DeleteTempFiles(pm.FilePathList());
        pm.ClearPlaylist();
    }
    if (!FileList)
        return false;
    const QStringList copy = *FileList;
    FKillFilesOnDestroy = DeleteFilesOnDestroy;
    if (copy.isEmpty()) {
        FLongFilePath.clear();
        FLongFileName.clear();
        CloseAllViews();
        return false;
    }
    FCurrentIdxFromList = 0;
    m_actions.value(QStringLiteral("TBXItShowPlaylist"))->setChecked(copy.size() > 1);
    pm.AssignList(copy);
    // OpenFile loads a playlist file as the list only while this path is empty. Clearing it lets
    // the first file of the new list be such a playlist.
    pm.setPlaylistPath(QString());
    RefreshPlaylistBox();
    m_actions.value(QStringLiteral("TBXItPrev"))->setEnabled(pm.Count() > 1);
    m_actions.value(QStringLiteral("TBXItNext"))->setEnabled(pm.Count() > 1);
    const PQBPlaylistItem item = pm.GetPlayListItem(FCurrentIdxFromList);
    return OpenFile(item ? item->FilePath : QString());
}

// Opens a path from disk or a media address and makes it the current file. State left by the
// previous file is cleared first, then the path is tried as a playlist, as a regular file and as
// an address. A missing file that is no media address brings a message and false.
bool TFrmViewer::OpenFile(const QString &Path)
{
    FShellHook->setActive(false);
    TQBPlaylistManager &pm = GetPlaylistManager();
    if (pm.Count() == 0 && pm.AddPlaylistItemPath(FLongFilePath) >= 0)
        FCurrentIdxFromList = 0;
    if (Path.isEmpty()) {
        FLongFilePath.clear();
        FLongFileName.clear();
        CloseAllViews();
        updatePathLabel();
        return false;
    }
    // Override cursors are stacked, so each way out below has to restore this one exactly once. A
    // new early return needs the same call.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FShowMMError = true;
    FLongFilePath = Path;
    FLongFileName = Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
    // Takes what follows the last dot: "a.tar.gz" gives "gz", ".profile" gives "profile", and a
    // name without a dot gives an empty extension, for which RouteViewerMode skips its extension
    // tests.
    const int dot = FLongFileName.lastIndexOf(QLatin1Char('.'));
    FExtension = dot < 0 ? QString() : FLongFileName.mid(dot + 1).remove(QLatin1Char('.'));
    // The list is emptied before refreshLines, since the pane reads its rows from it. Dropping the
    // pending map and info keeps late work for the previous file from showing up under the new
    // one.
    FMetadataList.clear();
    m_pendingMap.reset();
    m_infoPending = false;
    dckpnlMetadata->refreshLines();
    dckpnlMetadata->mapPanel()->hide();
    Q_EMIT OnFileOpened();
    FRealPlayListPlaying = false;
    bool result = true;
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts as one and is opened, and a
    // link whose target is gone counts as missing.
    const bool exists = ::stat(fileNameToBytes(Path).constData(), &st) == 0;
    // A playlist opened as the file to show becomes the list. An entry of a loaded playlist
    // that is itself a playlist is only shown: loading it could recurse without end.
    // A text or XML file is a playlist only when its text says so; it is then tried silently.
    const bool plainText = FExtension.compare(u"txt", Qt::CaseInsensitive) == 0
                           || FExtension.compare(u"xml", Qt::CaseInsensitive) == 0;
    // The tests go from cheap to costly and LoadPlaylist stands last because it changes the list.
    // Turning detection off blocks this branch, which is how ShowPlaylistFileInMode gets the
    // playlist's own text on screen.
    if (exists && S_ISREG(st.st_mode) && (!ViewerIni || ViewerIni->ViDetectMode)
        && GetPlaylistManager().PlaylistPath().isEmpty()
        && inList(ViewerLists().playlistMasks, QStringLiteral("*.") + FExtension)
        && (!plainText || DetectPlaylistContent(Path) != ptUnk) && LoadPlaylist(Path, plainText)) {
        FRealPlayListPlaying = true;
        updatePathLabel();
        QApplication::restoreOverrideCursor();
        FShowMMError = false;
        return true;
    }
    if (exists && !S_ISDIR(st.st_mode)) {
        if (!S_ISREG(st.st_mode)) {
            // A FIFO, socket or device is never opened: reading it could block or change it.
            CloseAllViews();
            result = false;
        } else {
            FFileSize = st.st_size;
            ViewerRouteInput in;
            in.size = FFileSize;
            in.extension = FExtension;
            in.forcedMode = GetForcedViewMode(FLongFileName);
            in.modeDetect = ViewerIni ? ViewerIni->ViDetectMode : true;
            in.modeToUse = FModeToUse;
            // Worked out at the first regular file and kept while the program runs. Whether a
            // viewer program exists is asked anew for each file, and both must hold for the PDF
            // view.
            static const QStringList pdfReadable = PdfViewerReadableExtensions(ViewerLists().sumatra);
            in.sumatraAvailable = !PdfViewerProgramPath().isEmpty() && inList(pdfReadable, FExtension);
            // detectMode is called just when its answer can count. With a forced mode, detection
            // off or an empty file, RouteViewerMode returns before it looks at this value, so text
            // is only a filler.
            in.detected = in.forcedMode < 0 && in.modeDetect && FFileSize > 0 ? ATViewer1->detectMode(Path)
                                                                               : TQBATViewer::vmodeText;
            FModeToUse = RouteViewerMode(in, ViewerLists());
            // The saved selection and position belong to the previous file. Without this reset
            // showTextPresentation would apply them to the new one.
            FSavSelStart = FSavSelLength = FSavPos = 0;
            // Video does not go through the table below because it also needs FMMFrmwrkUsed reset
            // before the player starts and the shell hook switched on afterwards. The hook was
            // switched off at the top, so other files leave it off.
            if (FModeToUse == vQBmodeVideo) {
                FMMFrmwrkUsed = 0;
                TBXItModeMMClick();
                FShellHook->setActive(true);
            } else switch (DispatchViewerMode(FModeToUse, false, FExtension)) {
            case ViewerDispatch::Text: TBXItModeTextClick(nullptr); break;
            case ViewerDispatch::Binary: TBXItModeBinaireClick(); break;
            case ViewerDispatch::Hex: TBXItModeHexaClick(); break;
            case ViewerDispatch::Unicode: TBXItModeUnicodeClick(); break;
            case ViewerDispatch::UHex: TBXItModeUHexClick(); break;
            case ViewerDispatch::RTF: TBXItModeRtfClick(); break;
            case ViewerDispatch::Web: TBXItModeWebClick(); break;
            case ViewerDispatch::Multimedia: TBXItModeMMClick(); break;
            case ViewerDispatch::Pdf: TBXItModeSumatraPDFClick(); break;
            }
        }
    } else if (exists) {
        CloseAllViews();
    } else if (IsMediaURL(Path)) {
        FMMFrmwrkUsed = 0;
        TBXItModeMMClick();
    } else {
        // The wait cursor is taken away before the message, since the message box holds up the
        // method until the user answers it.
        CloseAllViews();
        QApplication::restoreOverrideCursor();
        AppMessageBox(qbText(QStringLiteral("QBErrItemNotFound")) + QStringLiteral("\r\n") + displayFileName(Path),
                      MB_ICONERROR);
        updatePathLabel();
        return false;
    }
    updatePathLabel();
    QApplication::restoreOverrideCursor();
    FShowMMError = false;
    selectCurrentPlaylistRow();
    return result;
}

// Brings every view back to its empty state and shows lblNothing. The mode methods for pictures,
// PDF and preview call it before they fill their own view, so it must leave FLongFilePath alone.
void TFrmViewer::CloseAllViews()
{
    btnFindDoneClick();
    // Qt prints a warning when removePaths gets an empty list, hence the test.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    FFileHasChanged = FFileDoesntExistButKeepIt = false;
    ATViewer1->close();
    // The lexer is noted before the text is cleared, and just when the code view was the visible
    // page, so a hidden code view does not overwrite the last one used.
    if (frmScintilla) {
        if (codeViewShowing())
            FLastLexerUsed = frmScintilla->CurrentLanguage();
        frmScintilla->clearText();
    }
    closeMediaPlayer();
    Image32->clear();
    FrmPrevHdlr->Close();
    frmSumatra->Close(true);
    SpPnlViewers->setCurrentWidget(lblNothing);
    pnlStatusBars->hide();
    UpdateEditMenus();
}

// True means that the caller should go on and show the file. False means that the request is
// already settled: either there is no file and the views were closed, or a loaded playlist was
// shown in the wanted mode instead. Callers must return without touching a view after false.
bool TFrmViewer::beginMode(TQBViewerMode mode)
{
    if (FLongFilePath.isEmpty()) {
        CloseAllViews();
        return false;
    }
    // Another presentation: the player stops and lets its medium go, so that neither its sound
    // nor its end or error brings it back.
    if (mode != vQBmodeVideo) {
        closeMediaPlayer();
        if (frmMMPlayer1)
            frmMMPlayer1->ForgetFullScreen();
    }
    const QString playlist = GetPlaylistManager().PlaylistPath();
    // While a loaded playlist is in use, a mode button applies to the playlist file and not to an
    // entry. ShowPlaylistFileInMode clears the flag and leads back into the same mode method, and
    // this second pass goes through, so the recursion ends after one round.
    if (FRealPlayListPlaying && !playlist.isEmpty() && QFileInfo(playlist).isFile()) {
        ShowPlaylistFileInMode(mode);
        return false;
    }
    btnFindDoneClick();
    return true;
}

// Makes the player at its first use and hands it the settings that m_mediaPane has held until
// then. Once it exists the same object is returned. A negative visualType means that none was
// chosen, and colours are passed on only if some were set.
TfrmMMPlayer *TFrmViewer::mediaPlayer()
{
    if (frmMMPlayer1)
        return frmMMPlayer1;
    frmMMPlayer1 = new TfrmMMPlayer(SpPnlViewers);
    frmMMPlayer1->RepeatList = m_mediaPane.repeat;
    if (m_mediaPane.visualType >= 0)
        frmMMPlayer1->setAudioVisualType(TVisualType(m_mediaPane.visualType));
    frmMMPlayer1->setAudioVisBeatDropShowPresetName(m_mediaPane.showPresetName);
    if (m_mediaPane.colorsSet) {
        const auto &c = FWaveFFTColors;
        frmMMPlayer1->SetWaveFFTRendererColors(c[0], c[1], c[2], c[3], c[4], c[5], m_mediaPane.colorsAllowNone);
    }
    // Made after the window took its language: its captions come from the window's section.
    TextCatalogue::instance().translateFormPart(window(), frmMMPlayer1);
    SpPnlViewers->addWidget(frmMMPlayer1);
    return frmMMPlayer1;
}

// Prev and Next ask here rather than through mediaPlayer(), so stepping through a list of text
// files does not create a player.
bool TFrmViewer::mediaRepeat() const
{
    return frmMMPlayer1 ? frmMMPlayer1->RepeatList : m_mediaPane.repeat;
}

// The counter goes up even when there is no player yet, so its value differs after each call.
void TFrmViewer::closeMediaPlayer()
{
    ++FMediaViewEpoch;
    if (frmMMPlayer1)
        frmMMPlayer1->Close(true);
}

// Shows the current file in ATViewer1 in one of the text, hexadecimal or rich text forms and puts
// back the saved position and selection. It ends in endMode on success; when the file cannot be
// opened it closes the views and tells why.
void TFrmViewer::showTextPresentation(TQBATViewer::Mode base, TQBViewerMode mode, bool unicodeHex)
{
    // Copied before the view is switched and opened, so that whatever those calls do to the fields
    // does not affect the place restored below.
    const qint64 selStart = FSavSelStart, selLength = FSavSelLength, pos = FSavPos;
    if (base == TQBATViewer::vmodeUnicode) {
        ATViewer1->setMode(TQBATViewer::vmodeText);
        ATViewer1->setMode(TQBATViewer::vmodeUnicode);
    } else {
        ATViewer1->setMode(base);
    }
    const bool opened = ATViewer1->open(FLongFilePath);
    // This second request for Unicode is what sets U-Hex apart from plain Unicode, as both start
    // from the same base mode.
    if (unicodeHex)
        ATViewer1->setMode(TQBATViewer::vmodeUnicode);
    if (!opened) {
        // The error has to be fetched before CloseAllViews, which closes the very object that
        // holds it. Zero means that the system reported no error, and the message then says that
        // it is not a regular file.
        const int err = ATViewer1->QBBinHex()->openError();
        CloseAllViews();
        // A file that cannot be read says why, rather than leaving an empty view.
        AppMessageBox(qbText(QStringLiteral("QBViewErrCannotOpen")).replace(QLatin1String("%s"), displayFileName(FLongFilePath))
                          + QStringLiteral("\r\n") + (err ? fileprim::errorText(err) : qbText(QStringLiteral("QBViewErrNotRegular"))),
                      MB_ICONERROR);
        return;
    }
    SpPnlViewers->setCurrentWidget(ATViewer1);
    TQBATBinHex *bin = ATViewer1->QBBinHex();
    // The rich text and web forms are shown by another widget, so offsets of the text and
    // hexadecimal widget do not apply to them.
    if (base != TQBATViewer::vmodeRTF && base != TQBATViewer::vmodeWeb) {
        // The saved position counts from 1 so that 0 can mean that none was saved: 121 leads to
        // offset 120. The selection comes afterwards, so when there is one it decides what is
        // scrolled into view.
        if (pos > 0)
            bin->setPosOffset(pos - 1);
        if (selLength > 0) {
            bin->scrollToOffset(selStart);
            bin->setSelection(selStart, selLength, false);
        }
        if (base == TQBATViewer::vmodeHex || unicodeHex)
            bin->horizontalScrollBar()->setValue(0);
    }
    UpdateViewerSettings();
    endMode(mode);
}

// Closes a mode change once the view is filled: marks the button, records the mode, watches the
// file, moves the focus if wanted and refreshes what depends on the mode.
void TFrmViewer::endMode(TQBViewerMode mode)
{
    // Indexed by the mode's number, so the order must follow the enumeration and a new mode needs
    // a slot here. The MM button stands in two slots because video and pictures share it.
    static const char *buttons[] = {"TBXItModeText", "TBXItModeBinaire", "TBXItModeHexa", "TBXItModeUnicode",
                                    "TBXItModeUHex", "TBXItModeRtf", "TBXItModeMM", "TBXItModeOLE", "TBXItModeWeb",
                                    "TBXItModeSumatraPDF", "TBXItModeMM", "TBXItModeWLX"};
    for (const char *b : buttons)
        if (b)
            m_actions.value(QLatin1String(b))->setChecked(false);
    if (buttons[mode])
        m_actions.value(QLatin1String(buttons[mode]))->setChecked(true);
    FCurrentMode = mode;
    WatchFile();
    // The focus must go to the widget that is really showing the text: the rich text widget for
    // the RTF and web forms, otherwise the text and hexadecimal one.
    if (ForceFocusInTextMode)
        (ATViewer1->mode() == TQBATViewer::vmodeRTF || ATViewer1->mode() == TQBATViewer::vmodeWeb
             ? static_cast<QWidget *>(ATViewer1->richEdit())
             : ATViewer1->QBBinHex())
            ->setFocus();
    RefreshAfterModeChange();
}

// Prefers the code view and falls back to plain text when TryCodeView turns the file down. A null
// sender marks a call from the program, which leaves that choice to TryCodeView.
void TFrmViewer::TBXItModeTextClick(QObject *sender)
{
    if (!beginMode(vQBmodeText))
        return;
    // "Text" pressed on a UTF-8 file shown as Unicode: the plain text presentation.
    const bool plainWanted = sender && FCurrentMode == vQBmodeUnicode && FFileIsUTF8;
    if (!plainWanted && TryCodeView())
        return;
    showTextPresentation(TQBATViewer::vmodeText, vQBmodeText, false);
}

bool TFrmViewer::codeViewShowing() const
{
    return frmScintilla && SpPnlViewers->currentWidget() == frmScintilla;
}

// An empty name keeps the current language and only renews its styles. With a new name the old
// text is dropped, so the caller has to load the file after this call, as TryCodeView does.
void TFrmViewer::ReloadScintillaStyles(const QString &language)
{
    if (!frmScintilla)
        return;
    if (!language.isEmpty() && language != frmScintilla->CurrentLanguage()) {
        frmScintilla->clearText(); // restyling an old text would cost its whole length
        frmScintilla->setCurrentLanguage(language);
    }
    frmScintilla->setColors(FColorForeGround, FColorBackGround, FColorForeGroundSel, FColorBackGroundSel,
                            FColorForeGroundFoc, FColorBackGroundFoc);
    // The order matters: colours, then a clean start, then the shared style file, then that of the
    // language, so the more specific settings come last.
    frmScintilla->ClearStyles();
    const QString dir = AppDir + QStringLiteral("Lexers/");
    frmScintilla->setStyles(dir + QStringLiteral("_QBSciHighlighter.ini"));
    // The "null" language has no style file of its own. Slashes are taken out of the name because
    // they would otherwise be read as a folder: "A/B" leads to "AB.ini".
    const QString lang = frmScintilla->CurrentLanguage();
    if (lang != QLatin1String("null") && !lang.isEmpty())
        frmScintilla->setStyles(dir + QString(lang).remove(QLatin1Char('/')) + QStringLiteral(".ini"));
}

// Makes the code view once and connects it. If that fails, the reason is logged, the pointer stays
// null and the next call tries again; the caller then uses the ordinary text view.
bool TFrmViewer::EnsureCodeView()
{
    if (!frmScintilla) {
        QString why;
        frmScintilla = CreateCodeView(SpPnlViewers, &why);
        if (!frmScintilla) {
            qWarning("The code view is not available: %s", qPrintable(why));
            return false;
        }
        SpPnlViewers->addWidget(frmScintilla);
        // Clearing or loading text can move the cursor while another page is in front, so the
        // status bar is updated just when the code view is the visible one.
        connect(frmScintilla, &TfrmScintilla::cursorPositionChanged, this, [this] {
            if (codeViewShowing())
                UpdateStatusBar();
        });
        connect(frmScintilla, &TfrmScintilla::selectionChanged, this, &TFrmViewer::CodeViewSelectionChanged);
        frmScintilla->editorWidget()->installEventFilter(this);
        frmScintilla->editorWidget()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(frmScintilla->editorWidget(), &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
            UpdateTextMenuItems();
            SpTBXMenuEdit->popup(frmScintilla->editorWidget()->mapToGlobal(p));
        });
        ReloadScintillaStyles();
        UpdateViewerSettings();
    }
    return true;
}

// Returns true when the code view has taken the file and endMode has run, so the caller has
// nothing left to do. False means the caller must show the file in its own way.
bool TFrmViewer::TryCodeView()
{
    if (!m_codeViewTried) {
        m_codeViewTried = true;
        BuildAllLexersMenu();
    }
    const QStringList lexers = CodeViewLanguagesForFile(FLongFilePath);
    // A real forced lexer is one the user picked other than "null". It makes the code view take a
    // file that has no lexer of its own, and it makes the size limit worth a message.
    const bool forcedReal = FForceLexer && !FForceLexerName.isEmpty() && FForceLexerName != QLatin1String("null");
    bool match = !FForceLexer && !lexers.isEmpty();
    // The code view holds the whole text: above the limit it takes no file at all.
    if (FFileSize > kCodeViewMaxFileSize) {
        if (forcedReal) {
            QString text = qbText(QStringLiteral("QBViewErrSynFileTooBig"));
            // Each round replaces the first "%s" still in the text, so the limit fills the first
            // place and the file size the second. A translated text with fewer places is left as
            // it is rather than cut at position -1.
            for (const double v : {double(kCodeViewMaxFileSize), double(FFileSize)})
                if (const int at = int(text.indexOf(QLatin1String("%s"))); at >= 0)
                    text.replace(at, 2, FormatByteSize(0, v));
            AppMessageBox(text, MB_ICONERROR);
        }
        FForceLexerName = QStringLiteral("null");
        return false;
    }
    TTextEncoding enc = TTextEncoding::Ansi;
    {
        ViewerFileSource src;
        if (src.open(FLongFilePath) != ViewerFileSource::OpenResult::Ok)
            return false;
        // QFile closes the descriptor it is given, so it gets a duplicate and src keeps its own.
        // If the duplicate cannot be opened, the encoding stays Ansi.
        QFile f;
        if (f.open(::dup(src.descriptor()), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            enc = DetectStreamEncoding(f);
    }
    FFileIsUTF8 = enc == TTextEncoding::Utf8;
    // Three things let a file in: a lexer for its name, a lexer the user picked, or UTF-8 text. A
    // UTF-8 "notes.txt" without a lexer is thus shown here with the "null" language, while an Ansi
    // one goes back to the plain view.
    if (!match && !forcedReal && !FFileIsUTF8)
        return false;
    // Made only for a file it takes: its module is loaded then.
    if (!EnsureCodeView())
        return false;
    // The other view lets the file go before this one loads it. If loading fails, the false below
    // sends the caller to showTextPresentation, which opens the file there again.
    ATViewer1->close();
    const QString lang = FForceLexer ? FForceLexerName : lexers.value(0, QStringLiteral("null"));
    ReloadScintillaStyles(lang); // styles first, on an empty document
    if (!frmScintilla->OpenFile(FLongFilePath, enc, false, lang))
        return false;
    SpPnlViewers->setCurrentWidget(frmScintilla);
    frmScintilla->setWordWrap(ViewerIni && ViewerIni->ViTextWrap);
    FLastLexerUsed = lang;
    if (FSavPos > 0)
        frmScintilla->setPosOffset(FSavPos - 1);
    if (ForceFocusInTextMode)
        frmScintilla->editorWidget()->setFocus();
    // The button follows the encoding and not the one pressed: an Ansi source file opened through
    // Unicode, Rtf or Web still marks Text.
    const TQBViewerMode mode = enc == TTextEncoding::Ansi ? vQBmodeText : vQBmodeUnicode;
    endMode(mode);
    return true;
}

// Shows the current file again with the given lexer. The choice holds for this one call, so the
// next file gets its lexer from its name.
void TFrmViewer::ForceLexer(const QString &name)
{
    FForceLexer = true;
    FForceLexerName = name;
    // The clean-up sits in a destructor so that it runs on each way out, an exception included.
    // The refresh comes last, when the forced state is already gone.
    struct Reset {
        TFrmViewer *f;
        ~Reset()
        {
            f->FForceLexer = false;
            f->FForceLexerName.clear();
            f->RefreshAfterModeChange();
        }
    } reset {this};
    // Choosing "null" while the code view is showing means leaving it. These calls go straight to
    // showTextPresentation, because TryCodeView would take a UTF-8 file back at once. UTF-16 text
    // needs the Unicode form to stay readable.
    if ((name != QLatin1String("null") && !name.isEmpty()) || !codeViewShowing())
        TBXItModeTextClick(nullptr);
    else if (frmScintilla->CodePage() == TTextEncoding::Utf16LE || frmScintilla->CodePage() == TTextEncoding::Utf16BE)
        showTextPresentation(TQBATViewer::vmodeUnicode, vQBmodeUnicode, false);
    else
        showTextPresentation(TQBATViewer::vmodeText, vQBmodeText, false);
}

void TFrmViewer::TBXItModeBinaireClick()
{
    if (beginMode(vQBmodeBinary))
        showTextPresentation(TQBATViewer::vmodeBinary, vQBmodeBinary, false);
}

void TFrmViewer::TBXItModeHexaClick()
{
    if (beginMode(vQBmodeHex))
        showTextPresentation(TQBATViewer::vmodeHex, vQBmodeHex, false);
}

void TFrmViewer::TBXItModeUnicodeClick()
{
    // The order of the two tests matters: after a false from beginMode nothing more may be shown,
    // so TryCodeView must not run then.
    if (beginMode(vQBmodeUnicode) && !TryCodeView())
        showTextPresentation(TQBATViewer::vmodeUnicode, vQBmodeUnicode, false);
}

void TFrmViewer::TBXItModeUHexClick()
{
    // The code view is not tried here, because it has no form that shows the hexadecimal values.
    if (beginMode(vQBmodeUHex))
        showTextPresentation(TQBATViewer::vmodeUnicode, vQBmodeUHex, true);
}

void TFrmViewer::TBXItModeRtfClick()
{
    if (beginMode(vQBmodeRTF) && !TryCodeView())
        showTextPresentation(TQBATViewer::vmodeRTF, vQBmodeRTF, false);
}

void TFrmViewer::TBXItModeWebClick()
{
    if (!beginMode(vQBmodeWeb) || TryCodeView())
        return;
    // Pages are read as text: content that is not text (a PDF in the web list) shows as binary.
    if (FExtension.compare(QLatin1String("gif"), Qt::CaseInsensitive) != 0
        && TQBATViewer::contentLooksBinary(FLongFilePath)) {
        showTextPresentation(TQBATViewer::vmodeBinary, vQBmodeBinary, false);
        return;
    }
    showTextPresentation(TQBATViewer::vmodeWeb, vQBmodeWeb, false);
}

// Returns true when the picture is on screen. If no source can decode the file, it is shown as
// binary, and that path records its own mode.
bool TFrmViewer::ShowImage()
{
    btnFindDoneClick();
    CloseAllViews();
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // A screen may be missing, for example while displays are being changed; the fixed size then
    // serves as the size for thumbnail requests.
    const QSize screenSize = screen ? screen->size() : QSize(1920, 1080);
    ViewerPicture picture = LoadViewerPicture(FLongFilePath, screenSize);
    if (picture.image.isNull()) {
        TBXItModeBinaireClick();
        return false;
    }
    if (picture.fromOwnReader) {
        // FillInfoPane comes before the orientation is asked for, because the record is taken from
        // the ExifTool object's current file. The name is compared as well, so a record that
        // belongs to another file does not turn this picture.
        FillInfoPane(true);
        const TDescValNum orientation = GetExifToolStayOpen().GetExifInfoRecord(QStringLiteral("Image"),
                                                                                QStringLiteral("Orientation"));
        if (orientation.Exists && orientation.HasNumericValue
            && GetExifToolStayOpen().CurrentFilename() == FLongFilePath)
            picture.image = ApplyExifOrientation(std::move(picture.image), orientation.NumericValue.toInt());
    }
    Image32->setPicture(std::move(picture.image));
    SpPnlViewers->setCurrentWidget(Image32);
    FCurrentMode = vQBmodeImage;
    return true;
}

// The playlist file itself, shown in `Mode` (its entries stay the list).
void TFrmViewer::ShowPlaylistFileInMode(TQBViewerMode Mode)
{
    CloseAllViews();
    TQBPlaylistManager &pm = GetPlaylistManager();
    const bool detect = ViewerIni ? ViewerIni->ViDetectMode : true;
    const QString playlist = pm.PlaylistPath();
    if (ViewerIni)
        ViewerIni->ViDetectMode = false;
    FModeToUse = Mode;
    FRealPlayListPlaying = false;
    // The user's detection setting must come back even if opening throws; otherwise it would stay
    // off for the files that follow.
    try {
        OpenFile(playlist);
    } catch (...) {
        if (ViewerIni)
            ViewerIni->ViDetectMode = detect;
        throw;
    }
    if (ViewerIni)
        ViewerIni->ViDetectMode = detect;
}

QWidget *TFrmViewer::currentView() const
{
    return SpPnlViewers->currentWidget();
}

void TFrmViewer::TBXItModeOLEClick()
{
    if (!beginMode(vQBmodeOLE))
        return;
    CloseAllViews();
    SpPnlViewers->setCurrentWidget(FrmPrevHdlr);
    FrmPrevHdlr->Open(FLongFilePath);
    endMode(vQBmodeOLE);
}

// The page is brought to the front before the program is started, so the panel that may take in
// the viewer's window is already the visible one.
void TFrmViewer::TBXItModeSumatraPDFClick()
{
    if (!beginMode(vQBmodeSumatra))
        return;
    CloseAllViews();
    SpPnlViewers->setCurrentWidget(frmSumatra);
    frmSumatra->open(FLongFilePath, PdfViewerProgramPath(), FJobHandle);
    // The setting is switched off just around endMode, which would otherwise give the focus to the
    // text widget, and then put back as it was.
    const bool focus = ForceFocusInTextMode;
    ForceFocusInTextMode = false; // the PDF viewer keeps the focus it takes
    endMode(vQBmodeSumatra);
    ForceFocusInTextMode = focus;
}

void TFrmViewer::TBXItModeWLXClick()
{
    TBXItModeTextClick(nullptr);
}

// Steps back through the playlist. At the first entry it stops, or with repeat on goes to the
// last: in a list of three, index 0 leads to 2. The index is changed before OpenFile, which
// selects the matching row from it.
void TFrmViewer::TBXItPrevClick()
{
    TQBPlaylistManager &pm = GetPlaylistManager();
    if (pm.Count() == 0)
        return;
    const bool repeat = mediaRepeat();
    if (FCurrentIdxFromList <= 0) {
        if (!repeat)
            return;
        FCurrentIdxFromList = pm.Count() - 1;
    } else {
        --FCurrentIdxFromList;
    }
    OpenFile(pm.GetPlayListItem(FCurrentIdxFromList)->FilePath);
}

// Steps forward in the same manner: in a list of three, index 2 leads to 0 with repeat on and
// otherwise leaves the file as it is. With a single entry and repeat on, that entry is opened
// again.
void TFrmViewer::TBXItNextClick()
{
    TQBPlaylistManager &pm = GetPlaylistManager();
    if (pm.Count() == 0)
        return;
    const bool repeat = mediaRepeat();
    if (FCurrentIdxFromList >= pm.Count() - 1) {
        if (!repeat)
            return;
        FCurrentIdxFromList = 0;
    } else {
        ++FCurrentIdxFromList;
    }
    OpenFile(pm.GetPlayListItem(FCurrentIdxFromList)->FilePath);
}

} // namespace qb
