// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer frame's settings (section "QuickView"), its path label and the keys of its search
// box, and the deletion of the temporary copies it was handed.
#include "viewer/frmViewer.h"

#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkins.h"
#include "common/libFileFolderFcts.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FontFamilies.h"
#include "platform/IniDocument.h"
#include "platform/PrivateTempFolder.h"
#include "viewer/FullScreenFormUnit.h"
#include "viewer/PlaylistFormats.h"
#include "viewer/QBATBinHex.h"
#include "viewer/frmDSci.h"
#include "viewer/frmBeatDrop.h"
#include "viewer/frmMMPlayerDS.h"
#include "viewer/frmViewerIni.h"

#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTextBrowser>
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace qb {
using namespace fileprim;

namespace {

// Whether `path` lies below the private temporary folder (at any depth), judged on the real
// path of its folder, so that a link cannot lead the deletion elsewhere.
bool liesInPrivateTempFolder(const QString &path)
{
    // Without a private temporary folder nothing counts as lying in it, so DeleteTempFiles then
    // deletes nothing.
    const QString temp = privateTempFolder();
    if (temp.isEmpty())
        return false;
    // Only the folder part is resolved, not the last name, so a link as the last name is judged by
    // where the link itself lies. If either folder cannot be resolved, for instance because it no
    // longer exists, the answer is no.
    char resolvedTemp[PATH_MAX], resolvedDir[PATH_MAX];
    const QString dir = path.left(path.lastIndexOf(QLatin1Char('/')));
    if (!::realpath(fileNameToBytes(temp).constData(), resolvedTemp)
        || !::realpath(fileNameToBytes(dir.isEmpty() ? QStringLiteral("/") : dir).constData(), resolvedDir))
        return false;
    const QByteArray t(resolvedTemp), d(resolvedDir);
    // The added slash keeps a sibling with the same beginning out: with /tmp/qb as the temporary
    // folder, /tmp/qb/a passes and /tmp/qb2 does not.
    return d == t || d.startsWith(t + '/');
}

// The path as the label shows it: a stream's address without its password.
QString pathLabelText(const QString &path)
{
    return IsMediaURL(path) ? PlaylistDisplayText(path) : displayFileName(path);
}

} // namespace

// Each path is checked on its own and paths that fail are passed over silently. Only the folder of
// the first accepted path is remembered, so the folders of later paths stay even when they end up
// empty.
void TFrmViewer::DeleteTempFiles(const QStringList &list)
{
    // Only copies handed over for deletion that lie in the private temporary folder; their
    // folder only when it is left empty.
    QString folder;
    for (const QString &path : list) {
        if (!liesInPrivateTempFolder(path))
            continue;
        removeFile(path);
        if (folder.isEmpty())
            folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    }
    // liesInPrivateTempFolder judges the parent of what it is given, so the made-up name "/x"
    // makes it judge the folder itself. The temporary folder passes that check too, hence the
    // separate comparison that keeps it from being removed.
    if (!folder.isEmpty() && liesInPrivateTempFolder(folder + QStringLiteral("/x")) && folder != privateTempFolder()
        && folderIsEmpty(folder))
        removeFolder(folder);
}

// ---- settings ----------------------------------------------------------------------------------

void TFrmViewer::LoadFromIni(const QString &IniFile, const QString &IniSection)
{
    // Each call starts from a new settings object. The name "DummyFile" stands for no file: the
    // document stays empty here, and SaveToIni refuses to write for it.
    ViewerIni = std::make_unique<TFrmViewerIni>();
    ViewerIni->FileName = IniFile;
    IniDocument ini;
    if (IniFile != QLatin1String("DummyFile"))
        ini.load(IniFile);
    ViewerIni->Load(ini, IniSection);
    UpdateViewerSettings();
    // The section name is captured by value, so the function stays usable after this call has
    // returned.
    m_savedSettings.start(IniFile, ini, [this, IniSection](IniDocument &doc) { SaveToIniDocument(doc, IniSection); });
}

// Passes the loaded settings on to the views, the menu items, the search options and the media
// pane. It can run again at any time, and does nothing until both the settings and the text view
// exist.
void TFrmViewer::UpdateViewerSettings()
{
    if (!ViewerIni || !ATViewer1)
        return;
    TFrmViewerIni &v = *ViewerIni;
    // A fixed mode counts only when detection is off. The stored number is brought into 0 to 11
    // before the cast, so a damaged entry such as 40 becomes 11 instead of a mode that does not
    // exist.
    if (!v.ViDetectMode)
        FModeToUse = TQBViewerMode(std::clamp(v.ViModeToUse, 0, 11));
    TQBATBinHex *bin = ATViewer1->QBBinHex();
    bin->setTextWrap(v.ViTextWrap);
    bin->setTextWidth(v.ViTextWidth);
    bin->setNonPrintable(v.ViTextPrintNonVisible);
    // The code view may not exist yet; when it does, it follows the same wrap and non-printable
    // switches as the text view.
    if (frmScintilla) {
        frmScintilla->setWordWrap(v.ViTextWrap);
        frmScintilla->setShowNonPrintable(v.ViTextPrintNonVisible);
    }
    for (auto [name, on] : {std::pair {"TBXItWordWrap", v.ViTextWrap}, {"TBXItNonPrintable", v.ViTextPrintNonVisible}}) {
        QAction *a = m_actions.value(QLatin1String(name));
        // The setting has already been applied above, so the item only has to show it; unblocked,
        // setChecked would emit toggled as if the user had clicked.
        const QSignalBlocker block(a);
        a->setChecked(on);
    }
    // "COURIER NEW" is seldom installed here: the font configuration's substitute for it (a
    // metric-compatible clone) is asked for by name, so that Qt does not search every installed
    // font for a fallback, and the system's fixed font stands in when there is no fixed one.
    const QString family = InstalledFontFamilyFor(v.ViANSIFontName);
    QFont font(family.isEmpty() ? v.ViANSIFontName : family, std::max(1, v.ViANSIFontSize));
    if (family.isEmpty() || !QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(std::max(1, v.ViANSIFontSize + 2));
    }
    font.setBold(v.ViANSIFontBold);
    font.setItalic(v.ViANSIFontItalic);
    bin->setTextFont(font);
    // A real RTF file is shown black on white whatever the skin, because its own text colours
    // expect paper. Both conditions must hold: the rich text mode and the RTF extension.
    const bool rtfFile = ATViewer1->mode() == TQBATViewer::vmodeRTF && FExtension.toUpper() == QLatin1String("RTF");
    const QColor fg = rtfFile ? QColor(Qt::black) : FColorForeGround;
    const QColor bg = rtfFile ? QColor(Qt::white) : FColorBackGround;
    bin->setColors(fg, bg, FColorForeGroundSel, FColorBackGroundSel);
    // The property remembers the background the styles were last loaded for. It is unset at first
    // and then yields an invalid colour, which differs from a real one, so the first pass loads
    // the styles and later passes do so only after a change of background.
    if (frmScintilla && frmScintilla->property("qbColors").value<QColor>() != FColorBackGround) {
        frmScintilla->setProperty("qbColors", FColorBackGround);
        ReloadScintillaStyles();
    }
    QPalette rp = ATViewer1->richEdit()->palette();
    rp.setColor(QPalette::Base, bg);
    rp.setColor(QPalette::Text, fg);
    ATViewer1->richEdit()->setPalette(rp);
    // clWindow as the stored hexa background means the viewer's own background, so the dump
    // follows the skin until another colour is chosen.
    const QColor hexBack = v.ViTextColorHexBack == clWindow ? FColorBackGround : TColorToQColor(v.ViTextColorHexBack);
    QColor hex1 = TColorToQColor(v.ViTextColorHex), hex2 = TColorToQColor(v.ViTextColorHex2);
    // The stored colours suit a light background; on a dark one they are shown inverted.
    if (ColorBrightness(hexBack) <= 128) {
        // Each colour is judged by itself: one that is already bright is kept, since inverting it
        // would make it dark on dark.
        hex1 = ColorBrightness(hex1) <= 128 ? InvertColor(hex1) : hex1;
        hex2 = ColorBrightness(hex2) <= 128 ? InvertColor(hex2) : hex2;
    }
    bin->setHexColors(hex1, hex2, hexBack);
    bin->setMaxLineLength(std::max(1, v.ViTextMaxLineLength));
    ATViewer1->setExtensionLists(v.ViATViewerOptionsExtText, v.ViATViewerOptionsExtRTF, v.ViATViewerOptionsExtWeb);
    SetBinaryExtensions(v.ViPEExtensions);
    LastSearchWholeWord = v.ViFindWholeWord;
    LastSearchCaseSensitive = v.ViFindCaseSensitive;
    LastSearchHexa = v.ViFindHexa;
    LastSearchHighlightAll = v.ViFindHighlightAll;
    m_mediaPane.repeat = v.ViMMRepeat;
    // The number is brought into the range of TVisualType first, because it is cast to that type
    // below and written back by SaveToIniDocument.
    m_mediaPane.visualType = std::clamp(v.ViMMAudioVisualizer, int(vtNone), int(vtAudioVisualizer));
    m_mediaPane.showPresetName = v.ViMMAudioVisShowPresetName;
    // A running player takes the values at once. Without one they stay in m_mediaPane, where
    // SaveToIniDocument finds them.
    if (frmMMPlayer1) {
        frmMMPlayer1->RepeatList = m_mediaPane.repeat;
        frmMMPlayer1->setAudioVisualType(TVisualType(m_mediaPane.visualType));
        frmMMPlayer1->setAudioVisBeatDropShowPresetName(m_mediaPane.showPresetName);
    }
}

bool TFrmViewer::SaveToIni(const QString &IniSection)
{
    if (!ViewerIni || ViewerIni->FileName == QLatin1String("DummyFile"))
        return false;
    // Only the keys of this section changed here go to the file as it is now: settings other
    // windows wrote since this viewer started stay.
    return m_savedSettings.save(ViewerIni->FileName,
                                [this, &IniSection](IniDocument &doc) { SaveToIniDocument(doc, IniSection); });
}

void TFrmViewer::SaveToIniDocument(IniDocument &ini, const QString &IniSection)
{
    if (!ViewerIni)
        return;
    // The state gathers what ViewerIni does not hold up to date itself. The player's current
    // choices win; without a player the visual type comes from m_mediaPane, and a negative value
    // there, meaning none was set, is saved as vtAudioVisualizer.
    TFrmViewerIni::SaveState st;
    st.extInternet = ATViewer1->extWeb();
    st.extRTF = ATViewer1->extRTF();
    st.binaryExtensions = BinaryExtensions();
    st.engineOrder = ViewerIni->ViMMFrameworkOrder;
    st.showMetadataPane = ViewerIni->ViMMShowMetadataPane;
    // The player's own choices, as the user left them.
    st.audioVisualType = frmMMPlayer1              ? int(frmMMPlayer1->AudioVisualType())
                         : m_mediaPane.visualType >= 0 ? m_mediaPane.visualType
                                                       : int(vtAudioVisualizer);
    st.audioVisShowPresetName =
        frmMMPlayer1 ? frmMMPlayer1->AudioVisBeatDropShowPresetName() : m_mediaPane.showPresetName;
    st.repeat = mediaRepeat();
    ViewerIni->Save(ini, IniSection, st);
}

// ---- path label --------------------------------------------------------------------------------

void TFrmViewer::updatePathLabel()
{
    const QString shown = pathLabelText(FLongFilePath);
    // The middle is cut out, so the start of the path and the file name stay readable. A label 300
    // wide leaves 292 for the text; a very narrow one is still given 40. The tooltip carries the
    // uncut text.
    lblCurFile->setText(lblCurFile->fontMetrics().elidedText(shown, Qt::ElideMiddle,
                                                             std::max(40, lblCurFile->width() - 8)));
    lblCurFile->setToolTip(shown);
}

void TFrmViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The shortened text depends on the label's width, so it is worked out again after a resize.
    updatePathLabel();
}

// Handles three widgets in turn: the path label, the edit box that takes its place, and the search
// box. Returning true ends the event here; the edit box's events go on to the widget after the
// swap.
bool TFrmViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lblCurFile && event->type() == QEvent::MouseButtonPress && !FLongFilePath.isEmpty()) {
        lblCurFile->hide();
        // The box gets the same text as the label, so a stream's password does not show up here
        // for copying either.
        edCurFile->setText(pathLabelText(FLongFilePath).trimmed());
        edCurFile->show();
        edCurFile->selectAll();
        edCurFile->setFocus();
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            // The caller owns the menu made here, and popup returns at once, so the menu has to
            // delete itself when it closes.
            QMenu *menu = edCurFile->createStandardContextMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(mouse->globalPosition().toPoint());
        }
        return true;
    }
    if (watched == edCurFile
        && ((event->type() == QEvent::FocusOut // not for its own context menu
             && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            || (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape))) {
        edCurFile->hide();
        lblCurFile->show();
    }
    if (watched == cbFindValue && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Escape closes the search pane, Enter looks for the next match. In both cases the
            // focus then goes to the text in front, from where findNextOnEnter takes further
            // presses of Enter.
            if (key == Qt::Key_Escape)
                btnFindDoneClick();
            else
                SpTBXpopFindNextClick();
            if (codeViewShowing())
                frmScintilla->editorWidget()->setFocus();
            else if (SpPnlViewers->currentWidget() == ATViewer1)
                ATViewer1->QBBinHex()->setFocus();
            // The key is used up here; passed on, the combo box would handle it as well.
            return true;
        }
    }
    if (findNextOnEnter(watched, event))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Lets Enter in the text repeat the search while the pane is open and holds something to look for.
// Otherwise the key keeps its usual meaning in the view.
bool TFrmViewer::findNextOnEnter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !pnlSearch->isVisible()
        || cbFindValue->currentText().trimmed().isEmpty())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Enter on the number pad carries KeypadModifier and must still count, so that modifier is
    // masked out; Shift+Enter or Ctrl+Enter is left to the view.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier)
        return false;
    const bool fromView = watched == ATViewer1->QBBinHex()
                          || (frmScintilla && watched == frmScintilla->editorWidget());
    if (!fromView)
        return false;
    SpTBXpopFindNextClick();
    return true;
}

void TFrmViewer::SetWaveFFTRendererColors(const QColor &background, const QColor &right, const QColor &left,
                                          const QColor &middle, const QColor &peaks, const QColor &difference,
                                          bool allowNone)
{
    // The colours are kept in the order background, right, left, middle, peaks, difference, and
    // colorsSet records that they were given, so they are not lost when no player exists yet.
    FWaveFFTColors = {background, right, left, middle, peaks, difference};
    m_mediaPane.colorsSet = true;
    m_mediaPane.colorsAllowNone = allowNone;
    if (frmMMPlayer1)
        frmMMPlayer1->SetWaveFFTRendererColors(background, right, left, middle, peaks, difference, allowNone);
}

void TFrmViewer::LanguageChanged()
{
    // The descriptions were fetched in the former language. Emptying the list first also lets
    // RefreshAfterModeChange put off the refill when the text has not been painted yet.
    FMetadataList.clear();
    RefreshAfterModeChange(); // gives ExifTool the language, then fills the pane again
}

void TFrmViewer::TBXItExitClick()
{
    // In full screen the first Exit only returns to the normal window; the next one asks the
    // program to quit.
    if (frmMMPlayer1 && frmMMPlayer1->PlayingFullScreen())
        frmMMPlayer1->PlayNormalScreen();
    else
        Q_EMIT quitRequested();
}

} // namespace qb
