// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer frame's text commands: Edit menu, copy and save, go-to, search pane, code pages
// and the status bar.
#include "viewer/frmViewer.h"
#include "viewer/ExifTool/ExifTool.h"
#include "viewer/InfoPaneMap.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libFileFolderFcts.h"
#include "common/DialogRunner.h"
#include "platform/FileName.h"
#include "platform/FileOpPrimitives.h"
#include "platform/TextCatalogue.h"
#include "viewer/QBPlayListsMngr.h"
#include "viewer/QBViewerSearch.h"
#include "viewer/ViewerFileSource.h"
#include "viewer/frmDSci.h"
#include "viewer/modules/printing/PrintingModule.h"
#include "common/modules/pdf/PdfPageModule.h"
#include "viewer/frmSumatra.h"
#include "platform/EngineModule.h"

#include <Qsci/qsciscintillabase.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextBrowser>
#include "common/SpTBXSkins.h"
#include <QMenu>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {
using namespace fileprim;

namespace {

// The places marked %s are filled from left to right, so their order is part of the contract with
// the callers: in the offset text the first is the decimal number and the second the hexadecimal
// one, in the file size the plain count comes before the rounded size.
const CatalogueTexts frmViewerTextTexts {
    {"QBViewCodepage", "Codepage type"},
    {"QBViewPosRow", "Row: %s"},
    {"QBViewPosColumn", "Column: %s"},
    {"QBViewPosOffset", "Offset: %s (0x%s)"},
    {"QBViewPosSelLength", "Selection length: %s"},
    {"QBViewPosFileSize", "File size: %s (%s)"},
    {"QBViewErrUnsupportedFormat", "Unsupported format"},
    {"QBDialogFiltersAllFiles", "All Files"},
    {"QBViewErrSaveFailed", "The file could not be written:\r\n%s"},
    {"QBViewErrSelectionTooBig", "The selection is too big to be copied (at most %s). Save it to a file instead."},
};

// Each argument takes the first %s still left: "Offset: %s (0x%s)" with "17" and "00000011" gives
// "Offset: 17 (0x00000011)". Arguments without a place are dropped, so a translation that lacks a
// %s does no harm.
QString fill(QString text, std::initializer_list<QString> args)
{
    for (const QString &a : args) {
        const int at = text.indexOf(QLatin1String("%s"));
        if (at < 0)
            break;
        text.replace(at, 2, a);
    }
    return text;
}

// write may take fewer bytes than offered, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated. A size of 0 succeeds without writing, which lets callers
// pass empty parts.
bool writeAll(int fd, const char *data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes a file whole or not at all: `fill` writes its content (false, with errno, when it
// cannot), into a hidden file beside `path` that takes the name at the end.
bool writeWholeFileWith(const QString &path, const std::function<bool(int fd)> &fill, QString *error)
{
    // The temporary file must lie in the target's own folder, because a rename cannot cross file
    // systems. The slash is kept: "/home/a/b.txt" gives "/home/a/", and a bare name gives an empty
    // string, replaced by "./".
    const QString dir = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString temp = createUniqueTempFile(dir.isEmpty() ? QStringLiteral("./") : dir, QStringLiteral(".qbsave-"));
    if (temp.isEmpty()) {
        *error = errorText(errno);
        return false;
    }
    const int fd = openPath(temp, O_WRONLY | O_TRUNC);
    bool ok = fd >= 0;
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the file gets 0666 & ~022 = 0644.
    if (ok) {
        // the unique file starts private; a saved copy gets the usual permissions
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    ok = ok && fill(fd);
    // close may change errno, so the reason why `fill` failed is taken before it.
    const int err = errno;
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    // The target is replaced only after the content was written, synced and closed. On any failure
    // before that the temporary file is removed and a file already at `path` keeps its old
    // content.
    if (!ok || renameReplace(temp, path) != 0) {
        *error = errorText(ok ? errno : err);
        removeFile(temp);
        return false;
    }
    return true;
}

bool writeWholeFile(const QString &path, std::initializer_list<QByteArray> parts, QString *error)
{
    // The parts are written one after the other, so a mark and a body need not be joined in memory
    // first. The first part that fails ends the write.
    return writeWholeFileWith(path, [&parts](int fd) {
        for (const QByteArray &part : parts)
            if (!writeAll(fd, part.constData(), part.size()))
                return false;
        return true;
    }, error);
}

// `size` bytes of `source` from `from`, a piece at a time (a file of any size needs no more
// memory than one piece); a file that shrank meanwhile ends where it ends now.
bool copyBytes(int source, qint64 from, qint64 size, int fd)
{
    // One piece is 1 MiB. pread takes its own position and leaves the descriptor's alone, so the
    // view's open file can be read here without disturbing the view.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (qint64 at = 0; at < size;) {
        const ssize_t n = ::pread(source, piece.data(), size_t(std::min<qint64>(piece.size(), size - at)), from + at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // Nothing more to read counts as success: the copy is then shorter than `size`, but no
        // error is reported.
        if (n == 0)
            break;
        if (!writeAll(fd, piece.constData(), n))
            return false;
        at += n;
    }
    return true;
}

} // namespace

// The dump of "Copy hexa view".
QString HexViewDump(const QByteArray &bytes, qint64 start, bool unicodeHex, bool bigEndian)
{
    // `end` is the offset just past the dump and decides the width of the addresses, which grows
    // by two digits at a time up to 16. An end of 0xFF needs 2 digits; an end of 300 exceeds 0xFF
    // but not 0xFFFF and gives 4. Thus the addresses of one dump line up.
    const qint64 end = start + bytes.size();
    int digits = 2;
    for (quint64 limit = 0xFF; limit < quint64(end) && digits < 16; limit = (limit << 8) | 0xFF)
        digits += 2;
    QString out;
    if (!unicodeHex) {
        for (qsizetype i = 0; i < bytes.size(); i += 16) {
            // Addresses count from `start`, not from a multiple of 16: a dump from offset 0x12
            // labels its rows 12, 22, 32.
            QString line = QStringLiteral("%1: | ").arg(start + i, digits, 16, QLatin1Char('0')).toUpper();
            // The characters are gathered apart from the numbers, because toUpper on them would
            // turn the text into capitals.
            QString chars;
            const qsizetype n = std::min<qsizetype>(16, bytes.size() - i);
            for (qsizetype k = 0; k < n; ++k) {
                const uchar b = uchar(bytes[i + k]);
                line += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0')).toUpper();
                chars += b < 0x20 || b == 0x7F ? QChar(QLatin1Char('.')) : QChar(QLatin1Char(char(b)));
            }
            // A short last row is padded so that its second bar stands under the others. Each byte
            // takes 3 places, so 5 bytes leave 3 * 11 = 33 blanks.
            line += QString(int(3 * (16 - n)), QLatin1Char(' '));
            out += line + QStringLiteral("| ") + chars + QStringLiteral("\r\n");
        }
        return out;
    }
    // Here a row holds eight units of two bytes. A single byte left at the end makes no unit and
    // is not shown: 17 bytes give one full row and nothing more.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 16) {
        QString line = QStringLiteral("%1: | ").arg(start + i, digits, 16, QLatin1Char('0')).toUpper();
        QString chars;
        int n = 0;
        for (qsizetype k = i; k + 1 < bytes.size() && k < i + 16; k += 2, ++n) {
            const uchar first = uchar(bytes[k]), second = uchar(bytes[k + 1]);
            // The byte order decides which byte is the high one: the bytes 41 00 are 0x0041 in
            // little endian and 0x4100 in big endian.
            const char16_t u = bigEndian ? char16_t(first << 8 | second) : char16_t(first | second << 8);
            line += QStringLiteral("%1 ").arg(u, 4, 16, QLatin1Char('0')).toUpper();
            // U+202D, the left-to-right override, goes before each character so that Hebrew or
            // Arabic letters do not reorder the column.
            chars += QChar(0x202D);
            chars += u < 0x20 || u == 0x7F ? QChar(QLatin1Char('.')) : QChar(u);
        }
        // A unit takes 5 places, so a row of 3 units is padded with 5 * 5 = 25 blanks.
        line += QString(5 * (8 - n), QLatin1Char(' '));
        out += line + QStringLiteral("| ") + chars + QStringLiteral("\r\n");
    }
    return out;
}

// Bytes per character in the current mode. Positions and sizes are kept in bytes throughout, so
// this is what tells whether a file holds at least one whole character.
int TFrmViewer::CharSizeOfMode() const
{
    return FCurrentMode == vQBmodeUnicode || FCurrentMode == vQBmodeUHex ? 2 : 1;
}

// Brings the menus, the status bar and the info pane into line with the mode now shown. The status
// bar must come before the Edit menu as well, because UpdateTextMenuItems copies the captions of
// both stbLexers and stbCodepage.
void TFrmViewer::RefreshAfterModeChange()
{
    BuildFileLexersMenu(); // first: the Edit menu's lexer item takes its caption
    UpdateStatusBar();
    UpdateEditMenus();
    // The interface language goes on to ExifTool's descriptions and the PDF viewer.
    const InfoPaneLanguages languages = LanguagesForInterface(TextCatalogue::instance().languageId());
    // ExifTool is given a language only when the interface language has one for it; otherwise it
    // keeps the one it had.
    if (languages.ExifTool)
        GetExifToolStayOpen().setLanguage(*languages.ExifTool);
    SetSumatraPDFSetting(QStringLiteral("UiLanguage"), languages.PdfViewer);
    // The comparison relies on the order of the mode values: those up to vQBmodeUHex are the ones
    // the text view shows. Reading metadata is put off so that it does not delay the first
    // painting of the text.
    const bool shownAsText = FCurrentMode <= vQBmodeUHex && ATViewer1->isVisible();
    if (FMetadataList.isEmpty() && shownAsText && !ATViewer1->QBBinHex()->contentPaintedOnce()) {
        m_infoPending = true; // filled once the text is on screen and the pane shows
        return;
    }
    FillInfoPane(false);
}

// Refills the list of lexers fitting the current file and puts the current language on the button.
// The button stays hidden until the code view exists or has been tried; after a try without a code
// view the language reads "null".
void TFrmViewer::BuildFileLexersMenu()
{
    SpTBXLexersForFile->clear();
    if (!frmScintilla && !m_codeViewTried) {
        stbLexers->hide();
        return;
    }
    const QString language = frmScintilla ? frmScintilla->CurrentLanguage() : QStringLiteral("null");
    const QString caption = qbText(QStringLiteral("QBViewLexer")) + QStringLiteral(" - ") + language;
    SpTBXLexers->setTitle(caption);
    stbLexers->setText(caption);
    stbLexers->show();
    const QStringList lexers = CodeViewLanguagesForFile(FLongFilePath);
    // The name is captured by value, since the item is clicked long after this loop has ended.
    for (const QString &name : lexers)
        connect(SpTBXLexersForFile->addAction(name), &QAction::triggered, this, [this, name] { ForceLexer(name); });
    // With no fitting lexer the menu still gets one entry, which forces "null", so it does not
    // open empty.
    if (lexers.isEmpty())
        connect(SpTBXLexersForFile->addAction(qbText(QStringLiteral("QBNone"))), &QAction::triggered, this,
                [this] { ForceLexer(QStringLiteral("null")); });
}

// Sorts the languages into submenus by first letter. A new submenu starts whenever the letter
// differs from the one before, so the list must keep names with the same letter together;
// otherwise a letter would appear twice.
void TFrmViewer::BuildAllLexersMenu()
{
    SpTBXAllLexers->clear();
    QMenu *group = nullptr;
    QChar previous;
    for (const CodeViewLanguage &language : CodeViewLanguages()) {
        const QString name = QString::fromLatin1(language.name);
        // Empty names have to go before name.at(0) is read below.
        if (name.isEmpty() || name == QLatin1String("null"))
            continue;
        if (!group || name.at(0) != previous) {
            previous = name.at(0);
            group = SpTBXAllLexers->addMenu(QString(previous));
        }
        connect(group->addAction(name), &QAction::triggered, this, [this, name] { ForceLexer(name); });
    }
}

// Works only on the code view and on a file that still exists. The dialog suggests the file's full
// name with .html added, so "a.cpp" becomes "a.cpp.html", and the HTML filter is selected although
// all files come first.
void TFrmViewer::SpTBXMenuExportHTMLClick()
{
    if (!codeViewShowing() || FFileDoesntExistButKeepIt)
        return;
    const QString fileName = FLongFilePath.mid(FLongFilePath.lastIndexOf(QLatin1Char('/')) + 1);
    QFileDialog dialog(this, QString(), FLongFilePath + QStringLiteral(".html"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters{qbText(QStringLiteral("QBDialogFiltersAllFiles")) + QStringLiteral(" (*)"),
                              qbText(QStringLiteral("QBDialogFiltersHTMLFiles")) + QStringLiteral(" (*.html)")};
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.at(1));
    if (ShowHiddenSystem)
        dialog.setFilter(dialog.filter() | QDir::Hidden | QDir::System);
    if (runModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    ExportHTMLTo(dialog.selectedFiles().first(), displayFileName(fileName));
}

// The caller must make sure that the code view exists. The whole page is built in memory before
// the target is touched, and a failure is told to the user here, so callers need only the result.
bool TFrmViewer::ExportHTMLTo(const QString &path, const QString &title)
{
    QString error;
    if (!writeWholeFile(path, {frmScintilla->ExportHTML(title)}, &error)) {
        AppMessageBox(qbText(QStringLiteral("QBViewErrSaveFailed")).replace(QLatin1String("%s"), error), MB_ICONERROR);
        return false;
    }
    return true;
}

// Remembers selection and position in bytes, with negative values taken as 0, and then refreshes
// what depends on them. Changes of position come through here as well.
void TFrmViewer::BinHexSelectionChanged()
{
    FSavSelStart = std::max<qint64>(0, ATViewer1->selStart());
    FSavSelLength = std::max<qint64>(0, ATViewer1->selLength());
    FSavPos = std::max<qint64>(0, ATViewer1->PosOffset());
    UpdateStatusBar();
    UpdateTextMenuItems();
}

void TFrmViewer::CodeViewSelectionChanged()
{
    // Signals the code view sends while another view is in front must not disturb that view's
    // status bar and menu.
    if (!codeViewShowing())
        return;
    UpdateStatusBar();
    UpdateTextMenuItems();
}

// Ctrl+C and Ctrl+A act through their menu items: those follow every presentation's selection
// at once, not only when the menu opens.
void TFrmViewer::connectSelectionsToEditMenu()
{
    connect(ATViewer1->QBBinHex(), &TQBATBinHex::selectionChanged, this, &TFrmViewer::BinHexSelectionChanged);
    connect(ATViewer1->richEdit(), &QTextEdit::selectionChanged, this, &TFrmViewer::UpdateTextMenuItems);
    // The rich text's own menu is the Edit menu too.
    auto *rich = ATViewer1->richEdit();
    // With this policy Qt sends a signal instead of opening its own menu. The point it carries is
    // relative to the viewport, hence the mapping through the viewport and not through the widget.
    rich->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(rich, &QWidget::customContextMenuRequested, this, [this, rich](const QPoint &p) {
        UpdateTextMenuItems();
        SpTBXMenuEdit->popup(rich->viewport()->mapToGlobal(p));
    });
}

void TFrmViewer::BinHexPositionChanged()
{
    // Positions are kept in bytes in every presentation, so nothing is halved here.
    BinHexSelectionChanged();
}

// Enables the commands according to the view in front, then leaves those depending on the
// selection to UpdateTextMenuItems. The actions are looked up by name and used without a check, so
// a name changed here must change in m_actions too.
void TFrmViewer::UpdateEditMenus()
{
    const bool textShown = SpPnlViewers->currentWidget() == ATViewer1 || codeViewShowing();
    m_actions.value(QStringLiteral("SpTBXMenuSaveSelectionAs"))->setEnabled(textShown);
    m_actions.value(QStringLiteral("SpTBXMenuExportHTML"))->setEnabled(codeViewShowing() && !FFileDoesntExistButKeepIt);
    SpTBXMenuEdit->setEnabled(textShown);
    m_actions.value(QStringLiteral("TBXItNonPrintable"))->setEnabled(textShown);
    m_actions.value(QStringLiteral("TBXItWordWrap"))->setEnabled(textShown);
    m_actions.value(QStringLiteral("TBXItPrint"))->setEnabled(textShown || pdfShown());
    UpdateTextMenuItems();
}

// Sets visibility and enabling of the Edit menu's items for the view in front. It runs on every
// change of selection, because a disabled item also disables its shortcut.
void TFrmViewer::UpdateTextMenuItems()
{
    const bool code = codeViewShowing();
    // With neither the text nor the code view in front the size counts as 0, which switches the
    // commands off.
    const qint64 size = SpPnlViewers->currentWidget() == ATViewer1 || code ? FFileSize : 0;
    const int cs = CharSizeOfMode();
    // A file must hold one whole character to count as not empty: a single byte shown as UTF-16
    // does not.
    const bool notEmpty = size >= cs;
    // Despite its name this is a number of bytes, rounded down to whole characters: 7 bytes in
    // UTF-16 give 6, the most that can be selected.
    const qint64 sizeInChars = cs == 2 ? size & ~qint64(1) : size;
    const bool rich = ATViewer1->mode() == TQBATViewer::vmodeRTF || ATViewer1->mode() == TQBATViewer::vmodeWeb;
    // Rich text counts in characters, and Qt includes the paragraph end that closes a document,
    // which cannot be selected; hence the 1 taken off.
    bool allSelected = ATViewer1->selStart() == 0 && ATViewer1->selLength() >= (rich ? ATViewer1->richEdit()->document()->characterCount() - 1 : sizeInChars);
    bool hasSelection = ATViewer1->selLength() > 0;
    // The code view keeps its own selection, so both answers are replaced by the editor's.
    if (code) {
        const TfrmScintilla *e = frmScintilla;
        const qint64 selLen = e->send(QsciScintillaBase::SCI_GETSELECTIONEND)
                              - e->send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        hasSelection = selLen > 0;
        allSelected = e->send(QsciScintillaBase::SCI_GETSELECTIONSTART) == 0 && selLen >= e->textLength();
    }
    const bool hexMode = !rich && !code && (FCurrentMode == vQBmodeHex || FCurrentMode == vQBmodeUHex);
    auto set = [&](const char *name, bool visible, bool enabled) {
        QAction *a = m_actions.value(QLatin1String(name));
        a->setVisible(visible);
        a->setEnabled(enabled);
    };
    set("SpTBXpopSelectAll", true, notEmpty && !allSelected);
    set("SpTBXPopSelectLine", !rich, notEmpty);
    set("SpTBXpopCopy", true, notEmpty && hasSelection);
    set("SpTBXpopCopyHexaView", hexMode, notEmpty && hasSelection);
    set("SpTBXpopCopyHexVal", hexMode, notEmpty && hasSelection);
    set("SpTBXpopFind", true, notEmpty);
    set("SpTBXpopFindNext", true, notEmpty);
    set("SpTBXpopFindPrev", true, notEmpty);
    set("SpTBXpopGoto", notEmpty, notEmpty);
    // The captions come from the status bar's buttons, which must therefore be up to date before
    // this runs.
    SpTBXMenuEditLexers->setTitle(tr("Le&xers: %1").arg(stbLexers->text()));
    SpTBXMenuEditLexers->menuAction()->setVisible(frmScintilla && notEmpty);
    SpTBXMenuEditLexers->menuAction()->setEnabled(notEmpty);
    SpTBXCodepage->menuAction()->setVisible(!rich && !code && notEmpty);
    SpTBXCodepage->menuAction()->setEnabled(notEmpty);
    SpTBXCodepage->setTitle(tr("C&ode page: %1").arg(stbCodepage->text()));
}

// Fills the status bar from the view in front. The code view is handled first and returns; of the
// text view's modes five have a status bar, and for the others, such as the web mode, it is
// hidden.
void TFrmViewer::UpdateStatusBar()
{
    if (codeViewShowing()) {
        const TfrmScintilla *e = frmScintilla;
        int line = 0, index = 0;
        // The editor counts lines, columns and offsets from 0, the status bar from 1, hence the
        // additions below.
        e->getCursorPosition(&line, &index);
        QString cp = qbText(QStringLiteral("QBViewCodepage"));
        switch (frmScintilla->CodePage()) {
        case TTextEncoding::Ansi: cp += QStringLiteral(" - ANSI"); break;
        case TTextEncoding::Utf16LE: cp += QStringLiteral(" - Unicode (LE)"); break;
        case TTextEncoding::Utf16BE: cp += QStringLiteral(" - Unicode (BE)"); break;
        case TTextEncoding::Utf8: cp += QStringLiteral(" - UTF8"); break;
        }
        const qint64 offset = frmScintilla->PosOffset() + 1;
        const qint64 sel = e->send(QsciScintillaBase::SCI_GETSELECTIONEND)
                           - e->send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        stbCodepage->setText(cp);
        // The code page menu acts on the text view, so it is taken off the button while the code
        // view shows, and is put back further down for the other views.
        stbCodepage->setMenu(nullptr);
        stbCodepage->show();
        stbRow->setText(fill(qbText(QStringLiteral("QBViewPosRow")), {QString::number(line + 1)}));
        stbColumn->setText(fill(qbText(QStringLiteral("QBViewPosColumn")), {QString::number(index + 1)}));
        stbOffset->setText(fill(qbText(QStringLiteral("QBViewPosOffset")),
                                {QString::number(offset), QStringLiteral("%1").arg(offset, 8, 16, QLatin1Char('0')).toUpper()}));
        stbSelLength->setText(fill(qbText(QStringLiteral("QBViewPosSelLength")), {QString::number(sel)}));
        stbFileSize->setText(fill(qbText(QStringLiteral("QBViewPosFileSize")),
                                  {QString::number(FFileSize), FormatByteSize(0, double(FFileSize))}));
        pnlStatusBars->show();
        return;
    }
    stbCodepage->setMenu(SpTBXCodepage);
    const bool textShown = SpPnlViewers->currentWidget() == ATViewer1;
    const auto m = ATViewer1->mode();
    if (!textShown || !(m == TQBATViewer::vmodeText || m == TQBATViewer::vmodeBinary || m == TQBATViewer::vmodeHex
                        || m == TQBATViewer::vmodeUnicode || m == TQBATViewer::vmodeRTF)) {
        pnlStatusBars->hide();
        return;
    }
    pnlStatusBars->show();
    qint64 offset, row, column;
    qint64 selection = ATViewer1->selLength();
    if (m == TQBATViewer::vmodeRTF) {
        // Rich text has no bytes to point at, so positions are characters. With the cursor at 12
        // and no selection, in a paragraph starting at 10, the offset is 13 and the column 13 - 10
        // = 3.
        const QTextCursor c = ATViewer1->richEdit()->textCursor();
        offset = c.selectionStart() + 1;
        row = c.blockNumber() + 1;
        column = offset - c.block().position();
        stbCodepage->hide();
    } else {
        const TQBATBinHex *bin = ATViewer1->QBBinHex();
        offset = bin->CaretPositionOffset();
        row = bin->CaretRowNumber();
        column = bin->CaretColumnNumber();
        // A dump's row is the row on screen, not the line of the text.
        if (m == TQBATViewer::vmodeHex || FCurrentMode == vQBmodeUHex)
            row = offset > 0 ? (offset - 1) / TQBATBinHex::HexBytesPerRow + 1 : row;
        stbCodepage->show();
        // Bytes become characters while the count still starts at 1: byte offsets 1, 3 and 5 give
        // 1, 2 and 3. The row is worked out above from the byte offset, so this must come after
        // it.
        if (FCurrentMode == vQBmodeUnicode || FCurrentMode == vQBmodeUHex) {
            offset = offset / 2 + 1;
            column = column / 2 + 1;
            selection /= 2;
        }
    }
    // The text is set even when the button is hidden, because the Edit menu takes its code page
    // caption from it.
    stbCodepage->setText(qbText(QStringLiteral("QBViewCodepage")) + QStringLiteral(" - ")
                         + ATViewer1->QBBinHex()->decoder().name());
    const QString dashes = QStringLiteral("--");
    // A row or column that is not known comes as 0 or less and is shown as dashes.
    stbRow->setText(fill(qbText(QStringLiteral("QBViewPosRow")), {row > 0 ? QString::number(row) : dashes}));
    stbColumn->setText(fill(qbText(QStringLiteral("QBViewPosColumn")), {column > 0 ? QString::number(column) : dashes}));
    stbOffset->setText(fill(qbText(QStringLiteral("QBViewPosOffset")),
                            {QString::number(offset), QStringLiteral("%1").arg(offset, 8, 16, QLatin1Char('0')).toUpper()}));
    stbSelLength->setText(fill(qbText(QStringLiteral("QBViewPosSelLength")), {QString::number(selection)}));
    stbFileSize->setText(fill(qbText(QStringLiteral("QBViewPosFileSize")),
                              {QString::number(FFileSize), FormatByteSize(0, double(FFileSize))}));
}

// Builds the menu once; later calls find it filled and return. The tag of an item says what it
// does: 0 and up is an index into viewerCodepages(), -1 is UTF-16 little endian and -2 big endian.
void TFrmViewer::BuildCodepageMenu()
{
    if (!SpTBXCodepage->isEmpty())
        return;
    auto *group = new QActionGroup(this);
    auto addItem = [&](QMenu *menu, const QString &caption, int tag, bool enabled) {
        QAction *a = menu->addAction(caption);
        a->setCheckable(true);
        a->setData(tag);
        a->setEnabled(enabled);
        // One group spans the submenus too, so checking an item in one of them clears the mark in
        // another.
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, tag] {
            TQBATBinHex *bin = ATViewer1->QBBinHex();
            if (tag < 0)
                bin->setUnicodeBigEndian(tag == -2);
            else
                bin->setCodepage(tag);
            // A new decoder changes the status bar's caption and with it the Edit menu, so both
            // are refreshed.
            RefreshAfterModeChange();
        });
    };
    // These captions must equal the names the decoder gives itself: the marks of the two items are
    // set by comparing the texts when the menu opens.
    addItem(SpTBXCodepage, QStringLiteral("Unicode (UTF-16 LE)"), -1, true);
    addItem(SpTBXCodepage, QStringLiteral("Unicode (UTF-16 BE)"), -2, true);
    QMenu *current = nullptr;
    QString currentGroup;
    for (int i = 0; i < viewerCodepageCount(); ++i) {
        const ViewerCodepage &cp = viewerCodepages()[i];
        const QString g = QString::fromLatin1(cp.group);
        QMenu *target = SpTBXCodepage;
        if (!g.isEmpty()) {
            // A new submenu starts when the group's name differs from the last one, so the table
            // must keep the entries of a group together. Entries without a group go straight into
            // the menu.
            if (g != currentGroup || !current) {
                current = SpTBXCodepage->addMenu(g);
                currentGroup = g;
            }
            target = current;
        }
        addItem(target, QString::fromLatin1(cp.name), i, true);
    }
    // Which code pages the system converts is asked when the menu first opens: each answer
    // loads a conversion module, which a viewer whose menu is never opened does not need.
    connect(SpTBXCodepage, &QMenu::aboutToShow, this, [this, checked = false]() mutable {
        // The flag lives inside the lambda, which is why that is mutable, so availability is asked
        // once for each menu. The tags of the two UTF-16 items are negative and are skipped, since
        // they are no index into the table.
        if (!checked) {
            checked = true;
            for (QAction *a : SpTBXCodepage->actions())
                for (QAction *item : a->menu() ? a->menu()->actions() : QList<QAction *>{a})
                    if (item->data().toInt() >= 0)
                        item->setEnabled(viewerCodepageAvailable(item->data().toInt()));
        }
        // The menu offers what makes sense in the current mode: the two byte orders in the UTF-16
        // modes, the code pages elsewhere.
        const bool unicode = FCurrentMode == vQBmodeUnicode || FCurrentMode == vQBmodeUHex;
        const TQBATBinHex *bin = ATViewer1->QBBinHex();
        for (QAction *a : SpTBXCodepage->actions()) {
            if (a->menu()) {
                // Items inside submenus are marked here, because the loop does not go down into
                // them otherwise; the submenu is hidden as a whole.
                a->setVisible(!unicode);
                for (QAction *sub : a->menu()->actions())
                    sub->setChecked(!unicode && sub->data().toInt() == bin->decoder().codepage());
                continue;
            }
            const int tag = a->data().toInt();
            a->setVisible(unicode ? tag < 0 : tag >= 0);
            a->setChecked(tag >= 0 ? !unicode && tag == bin->decoder().codepage()
                                   : a->text() == bin->decoder().name());
        }
    });
}

// ---- copy, select, save ------------------------------------------------------------------------

// The text view copies at most this much of its file: a larger selection is refused with a word,
// never copied cut short.
constexpr qint64 kCopyLimit = qint64(64) << 20;

// Checks the selection before a copy and tells the user when it is too big, so callers just return
// on false. The limit is 64 MiB, or 67108864 bytes, and a selection of exactly that size still
// passes. Rich text is exempt, since what is copied there does not come from the binary view.
bool TFrmViewer::selectionFitsClipboard()
{
    const bool rich = ATViewer1->mode() == TQBATViewer::vmodeRTF || ATViewer1->mode() == TQBATViewer::vmodeWeb;
    if (rich || ATViewer1->QBBinHex()->selLength() <= kCopyLimit)
        return true;
    AppMessageBox(qbText(QStringLiteral("QBViewErrSelectionTooBig")).replace(QLatin1String("%s"), FormatByteSize(0, double(kCopyLimit))),
                  MB_ICONERROR);
    return false;
}

void TFrmViewer::SpTBXpopCopyClick()
{
    if (codeViewShowing()) {
        frmScintilla->copySelection();
        return;
    }
    if (SpPnlViewers->currentWidget() != ATViewer1 || !selectionFitsClipboard())
        return;
    QApplication::clipboard()->setText(ATViewer1->TextSelTextW());
}

// Copies the selected bytes as pairs of capital hexadecimal digits with blanks between them: "Az"
// gives "41 7A". In the code view it copies the text itself.
void TFrmViewer::SpTBXpopCopyHexValClick()
{
    if (codeViewShowing()) {
        frmScintilla->copySelection();
        return;
    }
    if (SpPnlViewers->currentWidget() != ATViewer1 || !selectionFitsClipboard())
        return;
    const QByteArray bytes = ATViewer1->QBBinHex()->selectedBytes(kCopyLimit);
    QApplication::clipboard()->setText(QString::fromLatin1(bytes.toHex(' ').toUpper()));
}

void TFrmViewer::SpTBXpopCopyHexaViewClick()
{
    if (SpPnlViewers->currentWidget() != ATViewer1 || (FCurrentMode != vQBmodeHex && FCurrentMode != vQBmodeUHex)
        || !selectionFitsClipboard())
        return;
    TQBATBinHex *bin = ATViewer1->QBBinHex();
    // The start of the selection is passed along so that the addresses in the dump are those of
    // the file and do not begin at 0.
    QApplication::clipboard()->setText(HexViewDump(bin->selectedBytes(kCopyLimit), bin->selStart(), FCurrentMode == vQBmodeUHex,
                                                        bin->unicodeBigEndian()));
}

void TFrmViewer::SpTBXpopSelectAllClick()
{
    if (codeViewShowing()) {
        frmScintilla->selectAllText();
        return;
    }
    // Rich text and web pages live in a widget of their own, with a selection separate from the
    // binary view's.
    if (ATViewer1->mode() == TQBATViewer::vmodeRTF || ATViewer1->mode() == TQBATViewer::vmodeWeb)
        ATViewer1->richEdit()->selectAll();
    else
        ATViewer1->QBBinHex()->SelectAll();
}

void TFrmViewer::SpTBXPopSelectLineClick()
{
    if (codeViewShowing()) {
        TfrmScintilla *e = frmScintilla;
        const int line = frmScintilla->PosLine();
        const long start = e->send(QsciScintillaBase::SCI_POSITIONFROMLINE, ulong(line));
        // Scintilla's line length includes the characters that end the line, so the selection
        // takes in the line break.
        const long len = e->send(QsciScintillaBase::SCI_LINELENGTH, ulong(line));
        e->send(QsciScintillaBase::SCI_SETSEL, ulong(start), start + len);
        return;
    }
    ATViewer1->QBBinHex()->SelectLine();
}

// Saves the selection in one of two ways: the code view and rich text hold decoded text, which is
// written as UTF-8, while the text view's bytes are copied unchanged from the file. The user is
// told of a failure here.
bool TFrmViewer::SaveSelectionTo(const QString &path)
{
    const bool code = codeViewShowing();
    if (!code && SpPnlViewers->currentWidget() != ATViewer1) {
        AppMessageBox(qbText(QStringLiteral("QBViewErrUnsupportedFormat")), MB_ICONERROR);
        return false;
    }
    const bool rich = !code && (ATViewer1->mode() == TQBATViewer::vmodeRTF || ATViewer1->mode() == TQBATViewer::vmodeWeb);
    QString error;
    bool ok = false;
    if (code || rich) {
        // The text as the view holds it, in UTF-8 with its mark.
        const QByteArray body = (code ? frmScintilla->selectedText() : ATViewer1->TextSelTextW()).toUtf8();
        const QByteArray bom("\xEF\xBB\xBF");
        // A text that already starts with the mark gets an empty first part, so the mark is not
        // written twice.
        ok = writeWholeFile(path, {body.startsWith(bom) ? QByteArray() : bom, body}, &error);
    } else {
        // The selection as the file holds it, copied a piece at a time.
        const TQBATBinHex *bin = ATViewer1->QBBinHex();
        // The descriptor belongs to the view and must not be closed here.
        const int source = bin->fileDescriptor();
        const qint64 from = bin->selStart(), length = bin->selLength();
        // UTF-16 keeps its order, told by its mark (unless the selection starts with it).
        const QByteArray mark = bin->unicodeBigEndian() ? "\xFE\xFF" : "\xFF\xFE";
        // Outside the two UTF-16 modes the marker stays empty and the file gets exactly the
        // selected bytes. In them the first two bytes of the selection are compared with the mark:
        // a little endian selection starting with FF FE is copied as it is, another one gets FF FE
        // in front.
        QByteArray marker;
        if ((FCurrentMode == vQBmodeUnicode || FCurrentMode == vQBmodeUHex)
            && !preadRange(source, from, std::min<qint64>(length, 2)).startsWith(mark))
            marker = mark;
        ok = writeWholeFileWith(path, [&](int fd) {
            return writeAll(fd, marker.constData(), marker.size()) && copyBytes(source, from, length, fd);
        }, &error);
    }
    if (!ok)
        AppMessageBox(qbText(QStringLiteral("QBViewErrSaveFailed")).replace(QLatin1String("%s"), error), MB_ICONERROR);
    return ok;
}

// Asks for a target, starting from the current file's path. An empty result means that the user
// cancelled.
QString TFrmViewer::AskSaveFileName()
{
    QStringList filters {qbText(QStringLiteral("QBDialogFiltersAllFiles")) + QStringLiteral(" (*)")};
    // The code view's language offers its own kinds of file beside all files.
    const QString language = codeViewShowing() ? frmScintilla->CurrentLanguage() : QString();
    if (!language.isEmpty() && language != QLatin1String("null"))
        for (const CodeViewLanguage &l : CodeViewLanguages())
            if (language == QLatin1String(l.name) && l.masks && *l.masks) {
                // Masks are stored with semicolons, but Qt's filters want blanks: "*.c;*.h"
                // becomes "(*.c *.h)".
                const QString masks = QString::fromLatin1(l.masks).split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
                filters << language + QStringLiteral(" (") + masks + QLatin1Char(')');
                break;
            }
    QFileDialog dialog(this, QString(), FLongFilePath);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    // All files stays the first choice even when the language has added its own filter.
    dialog.selectNameFilter(filters.first());
    if (ShowHiddenSystem)
        dialog.setFilter(dialog.filter() | QDir::Hidden | QDir::System);
    if (runModalDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void TFrmViewer::SpTBXMenuSaveSelectionAsClick()
{
    const QString name = AskSaveFileName();
    if (!name.isEmpty())
        SaveSelectionTo(name);
}

// Copies the whole file as it is on disk, whichever view shows it. The copy is written beside the
// target and renamed at the end, so choosing the file's own name does not overwrite it while it is
// being read.
void TFrmViewer::SpTBXMenuSaveAsClick()
{
    if (FLongFilePath.isEmpty())
        return;
    QString name = AskSaveFileName();
    if (name.isEmpty())
        return;
    const QString base = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (!base.contains(QLatin1Char('.')) && !FExtension.isEmpty())
        name += QLatin1Char('.') + FExtension;
    ViewerFileSource src;
    QString error;
    // An error number of 0 would not describe a failure, so EINVAL stands in for it.
    if (src.open(FLongFilePath) != ViewerFileSource::OpenResult::Ok)
        error = errorText(src.lastError() ? src.lastError() : EINVAL); // nothing is copied, and the user hears why
    else
        writeWholeFileWith(name, [&src](int fd) { return copyBytes(src.descriptor(), 0, src.size(), fd); }, &error);
    // The text doubles as the result: writeWholeFileWith sets it only when it fails, so an empty
    // one means the copy was made.
    if (!error.isEmpty())
        AppMessageBox(qbText(QStringLiteral("QBViewErrSaveFailed")).replace(QLatin1String("%s"), error), MB_ICONERROR);
}

void TFrmViewer::SpTBXMenuOpenClick()
{
    // The folder of the current file keeps its slash; without a file the string is empty and the
    // dialog chooses where to start.
    const QString dir = FLongFilePath.left(FLongFilePath.lastIndexOf(QLatin1Char('/')) + 1);
    QFileDialog dialog(this, QString(), dir, qbText(QStringLiteral("QBDialogFiltersAllFiles")) + QStringLiteral(" (*)"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (ShowHiddenSystem)
        dialog.setFilter(dialog.filter() | QDir::Hidden | QDir::System);
    if (runModalDialog(dialog) != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    OpenFileList(&files, false);
}

bool TFrmViewer::pdfShown() const
{
    // The comparison comes first, so frmSumatra is not used while another view is in front.
    return SpPnlViewers->currentWidget() == frmSumatra && !frmSumatra->filePath().isEmpty();
}

// A PDF goes to printPdf. For the text view the printing module is fetched only now, and the rest
// happens in the function it calls with the printer. When the module is not available, the reason
// goes to the log and nothing is printed.
void TFrmViewer::TBXItPrintClick()
{
    if (pdfShown())
        return printPdf();
    if (SpPnlViewers->currentWidget() != ATViewer1)
        return;
    QString why;
    const auto *printing = engineModuleApi<TPrintingModule>("printing", "qbPrintingModule", &why);
    if (!printing) {
        qWarning("Printing is not available: %s", qPrintable(why));
        return;
    }
    printing->print(this, [this](QPagedPaintDevice &printer, int resolution) {
        if (ATViewer1->mode() == TQBATViewer::vmodeRTF || ATViewer1->mode() == TQBATViewer::vmodeWeb) {
            ATViewer1->richEdit()->document()->print(&printer);
            return;
        }
        // The selection when there is one, else the rows from the top of the view, page after page.
        TQBATBinHex *bin = ATViewer1->QBBinHex();
        QPainter p(&printer);
        p.setFont(bin->font());
        const int lh = QFontMetrics(bin->font(), &printer).height();
        const QRect page = printer.pageLayout().paintRectPixels(resolution);
        // Printing starts at the beginning of the row that holds the selection's start, and rows
        // are drawn whole, so the first and last row may show text beside the selection.
        qint64 pos = bin->selLength() > 0 ? bin->rowStartOf(bin->selStart()) : bin->topOffset();
        const qint64 end = bin->selLength() > 0 ? bin->selStart() + bin->selLength() : bin->fileSize();
        // drawText places the baseline, so the first row goes one line height down; at 0 it would
        // lie above the page.
        int y = lh;
        while (pos < end) {
            const TQBATBinHex::Row r = bin->layoutRow(pos);
            p.drawText(0, y, r.text);
            y += lh;
            // A row that does not move forward would keep the loop running for ever.
            if (r.next <= pos)
                break;
            pos = r.next;
            // With rows 20 high on a page of 100, the fifth is drawn at 100 and the next would be
            // at 120, so a new page starts. The second condition avoids an empty page after the
            // last row.
            if (y > page.height() && pos < end) {
                printer.newPage();
                y = lh;
            }
        }
    });
}

// The PDF shown, page after page, each fitted to the printer's page (the document viewer in the
// view prints through its own toolkit's dialog, which is not the program's).
void TFrmViewer::printPdf()
{
    const QString path = frmSumatra->filePath();
    const auto refuse = [&path](const QString &why) {
        ShowInfoOrErrorDlg(tr("\"%1\" cannot be printed: %2").arg(path, why), true);
    };
    QString why;
    const auto *pdf = engineModuleApi<TPdfPageModule>("pdf", "qbPdfPageModule", &why);
    // The printing module is asked for only when the PDF module is there, so `why` keeps the
    // reason of the one that failed first.
    const auto *printing = pdf ? engineModuleApi<TPrintingModule>("printing", "qbPrintingModule", &why) : nullptr;
    if (!printing)
        return refuse(why);
    ViewerFileSource src;
    QFile file;
    // QFile gets a duplicate of the descriptor and closes that one itself; the source goes on
    // owning the original, so neither is closed twice.
    if (src.open(path) != ViewerFileSource::OpenResult::Ok
        || !file.open(::dup(src.descriptor()), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return refuse(tr("it cannot be read"));
    // Stays 0 when the function below is never run, so a print that does not take place is not
    // reported as an unreadable document.
    int pages = 0;
    printing->print(this, [&](QPagedPaintDevice &printer, int resolution) {
        QPainter p(&printer);
        const QRect area = printer.pageLayout().paintRectPixels(resolution);
        // The resolution bounds the size of each picture: on a printer of 1200 dpi a page is still
        // rendered at 300 and enlarged when drawn.
        const double dpi = std::clamp(resolution, 72, 300);
        bool first = true;
        pages = pdf->renderPages(&file, dpi, [&](const QImage &picture, const QSizeF &) {
            // The printer begins on its first page, so a new one is asked for only from the second
            // picture on.
            if (!first && !printer.newPage())
                return false;
            first = false;
            // The page fills the area as far as its proportions allow. A picture of 1000 by 2000
            // on an area of 2000 by 2800 becomes 1400 by 2800 and is drawn (2000 - 1400) / 2 = 300
            // from the left, at the top.
            const QSize size = picture.size().scaled(area.size(), Qt::KeepAspectRatio);
            p.drawImage(QRect(QPoint((area.width() - size.width()) / 2, 0), size), picture);
            return p.isActive();
        });
    });
    if (pages < 0)
        refuse(tr("it is not a readable PDF document"));
}

// ---- go to -------------------------------------------------------------------------------------

void TFrmViewer::SpTBXpopGotoClick()
{
    if (SpPnlViewers->currentWidget() != ATViewer1 && !codeViewShowing()) {
        QApplication::beep();
        return;
    }
    TGotoRecord rec;
    // A stored mode outside 0 to 3 is replaced by 0, which goes to a line; 1 is a percentage, and
    // 2 and 3 are both offsets once the dialog has turned the input into a number.
    rec.Mode = quint8(ViewerIni && ViewerIni->ViGotoMode <= 3 && ViewerIni->ViGotoMode >= 0 ? ViewerIni->ViGotoMode : 0);
    if (ShowGotoDialog(this, rec) != 1)
        return;
    const qint64 n = rec.Value;
    if (codeViewShowing()) {
        switch (rec.Mode) {
        // The user counts lines from 1, the editor from 0. The value is clamped before the cast,
        // so 0 goes to the first line and a huge number does not overflow int.
        case 0: frmScintilla->setPosLine(int(std::clamp<qint64>(n - 1, 0, INT_MAX))); break;
        case 1: frmScintilla->setPosPercent(int(std::clamp<qint64>(n, 0, 100))); break;
        default: frmScintilla->setPosOffset(n - 1); break;
        }
        if (ViewerIni)
            ViewerIni->ViGotoMode = rec.Mode;
        return;
    }
    switch (rec.Mode) {
    case 0: ATViewer1->setPosLine(n); break;
    case 1: ATViewer1->setPosPercent(int(std::clamp<qint64>(n, 0, 100))); break;
    default:
        // The number typed counts characters from 1, the view wants bytes from 0: in UTF-16
        // character 5 begins at byte 2 * 5 - 2 = 8, elsewhere at byte 4.
        ATViewer1->setPosOffset(ATViewer1->mode() == TQBATViewer::vmodeUnicode ? 2 * n - 2 : n - 1);
        break;
    }
    // The mode is remembered only after a completed jump, so cancelling the dialog keeps the
    // former choice.
    if (ViewerIni)
        ViewerIni->ViGotoMode = rec.Mode;
}

// ---- search pane -------------------------------------------------------------------------------

void TFrmViewer::SpTBXpopFindClick(QObject *sender)
{
    const bool code = codeViewShowing();
    if (SpPnlViewers->currentWidget() != ATViewer1 && !code)
        return;
    layOutSearchOptions();
    TQBViewerSearch &s = ViewerSearch();
    s.setViewerObject(nullptr);
    s.setViewerObject(code ? static_cast<QObject *>(frmScintilla) : ATViewer1);
    pnlSearch->show();
    cbFindValue->setFocus();
    const QString value = sender ? QString() : LastSearchContent;
    QByteArray probe;
    // The hexa option survives only if the last value can be read as bytes; otherwise the button
    // would be on with a value that does not fit it.
    const bool hexa = LastSearchHexa && TQBViewerSearch::hexToBytes(value.trimmed(), probe);
    LastSearchHexa = hexa;
    // Marking every match is left off for files of 524288000 bytes (500 MiB) and more. The user's
    // choice in LastSearchHighlightAll is not touched, so it applies again to a smaller file.
    const bool highlight = LastSearchHighlightAll && FFileSize < 524288000;
    {
        // Refilling the list changes the text of the box, which must not pass for typing.
        const QSignalBlocker block(cbFindValue);
        cbFindValue->clear();
        cbFindValue->addItems(ContentStringsMRU);
    }
    // Options first: they must not start searches of their own before the value is set.
    s.setSearchValue(QString());
    s.setCaseSensitive(LastSearchCaseSensitive);
    s.setWholeWordOnly(LastSearchWholeWord);
    s.setValueIsHexa(hexa);
    s.setHighlightAll(highlight);
    s.setSearchValue(value);
    s.setHighlightColor(FColorBackGroundSel);
    s.Init(sender != nullptr || value.isEmpty());
    {
        const QSignalBlocker block(cbFindValue);
        // The value is read back from the search and not taken from `value`, because Init may have
        // put a word from the text there.
        cbFindValue->setEditText(s.SearchValue());
    }
    // Selected, so that typing replaces the word taken from the text.
    if (QLineEdit *edit = cbFindValue->lineEdit())
        edit->selectAll();
    // The order is that of the buttons and of the numbers setSearchOption understands: hexa,
    // highlight, case, whole word.
    const bool flags[4] = {hexa, highlight, LastSearchCaseSensitive, LastSearchWholeWord};
    for (int i = 0; i < 4; ++i)
        btnFindOptions[i]->setChecked(flags[i]);
    // Hooked up only now, so that the steps above do not colour the box.
    s.setOnFindResultFeedback([this](bool v) { FindResultFeedback(v); });
    // The text view's search starts at the selection, or else at the caret, whose offset counts
    // from 1 while the search counts from 0.
    if (!code)
        s.setViewerObjectCurrentPosition(ATViewer1->selLength() > 0 ? ATViewer1->selStart() : ATViewer1->PosOffset() - 1);
    s.SearchNext();
}

// The option buttons share one width: the widest caption's (and its image's), at most 150.
void TFrmViewer::layOutSearchOptions()
{
    // isHidden is asked and not isVisible, because the pane itself is not shown yet when this runs
    // and isVisible would be false for its buttons. The start is the second button's present
    // width, so a repeated call does not make the buttons narrower.
    int width = btnFindOptions[1]->width();
    for (const QToolButton *b : btnFindOptions)
        if (!b->isHidden())
            width = std::max(width, b->fontMetrics().horizontalAdvance(b->text()) + DPIScaled(16)
                                        + (b->icon().isNull() ? 0 : b->iconSize().width()));
    width = std::min(width, DPIScaled(150));
    for (QToolButton *b : btnFindOptions)
        if (!b->isHidden())
            b->setFixedWidth(width);
}

void TFrmViewer::SpTBXpopFindNextClick()
{
    if (SpPnlViewers->currentWidget() != ATViewer1 && !codeViewShowing())
        return;
    TQBViewerSearch &s = ViewerSearch();
    if (!pnlSearch->isVisible()) {
        // Opening the pane searches once; a second search here would skip the first match.
        SpTBXpopFindClick(nullptr);
        return;
    }
    // A new search starts from the caret, unless the last one ran to the end and is about to wrap
    // around; moving the position then would undo the wrap. The code view's offset counts from 0
    // already, the text view's from 1.
    if (!s.SearchIsStarted() && !s.WrapsAround(false))
        s.setViewerObjectCurrentPosition(codeViewShowing() ? frmScintilla->PosOffset() : ATViewer1->PosOffset() - 1);
    s.SearchNext();
    if (!s.SearchValue().trimmed().isEmpty()) {
        // The text is taken before clear() empties the box. The list is then rebuilt so that the
        // new entry shows, and the value is put back with signals blocked so that this starts no
        // search.
        const QString text = cbFindValue->currentText();
        AddContentStringMRU(text);
        const QSignalBlocker block(cbFindValue);
        cbFindValue->clear();
        cbFindValue->addItems(ContentStringsMRU);
        cbFindValue->setEditText(s.SearchValue());
    }
}

void TFrmViewer::SpTBXpopFindPrevClick()
{
    if (SpPnlViewers->currentWidget() != ATViewer1 && !codeViewShowing())
        return;
    TQBViewerSearch &s = ViewerSearch();
    // Unlike Find Next this goes on after opening the pane: the search made there runs forward,
    // and the one below then looks back from it.
    if (!pnlSearch->isVisible())
        SpTBXpopFindClick(nullptr);
    if (!s.SearchIsStarted() && !s.WrapsAround(true))
        s.setViewerObjectCurrentPosition(codeViewShowing() ? frmScintilla->PosOffset() : ATViewer1->PosOffset() - 1);
    s.SearchPrev();
}

// Takes the position of a button in btnFindOptions. The choice is stored for the next opening of
// the pane as well as given to the running search; it reaches the settings when the pane is
// closed.
void TFrmViewer::setSearchOption(int which, bool on)
{
    TQBViewerSearch &s = ViewerSearch();
    if (!codeViewShowing())
        s.setViewerObject(ATViewer1);
    switch (which) {
    case 0: LastSearchHexa = on; s.setValueIsHexa(on); break;
    case 1: LastSearchHighlightAll = on; s.setHighlightAll(on); break;
    case 2: LastSearchCaseSensitive = on; s.setCaseSensitive(on); break;
    case 3: LastSearchWholeWord = on; s.setWholeWordOnly(on); break;
    }
}

// Shows in the search box whether something was found: the viewer's colours for true, the failure
// colour for false.
void TFrmViewer::FindResultFeedback(bool Value)
{
    QPalette pal = cbFindValue->palette();
    if (Value) {
        pal = palette();
        pal.setColor(QPalette::Base, FColorBackGround);
        pal.setColor(QPalette::Text, FColorForeGround);
    } else {
        const QColor fail = TColorToQColor(ViewerIni ? ViewerIni->ViFindFailColor : 16751001);
        pal.setColor(QPalette::Base, fail);
        // The text is chosen to stand out from the stored colour: 384 is about half of the highest
        // sum, 765. Pure red gives 255 and white text, a pale red of 255, 200, 200 gives 655 and
        // black text.
        pal.setColor(QPalette::Text, fail.red() + fail.green() + fail.blue() <= 384 ? Qt::white : Qt::black);
    }
    cbFindValue->setPalette(pal);
    // The line edit inside the combo box is given the palette too, since it is the part that shows
    // the text.
    if (cbFindValue->lineEdit())
        cbFindValue->lineEdit()->setPalette(pal);
}

// Closes the pane and keeps its state for the next time. Nothing happens when it is not open, so a
// second call cannot overwrite the last value with an empty one.
void TFrmViewer::btnFindDoneClick()
{
    if (!pnlSearch || !pnlSearch->isVisible())
        return;
    TQBViewerSearch &s = ViewerSearch();
    // Must be read before the value is cleared below; SpTBXpopFindClick offers it again.
    LastSearchContent = s.SearchValue();
    if (ViewerIni) {
        ViewerIni->ViFindWholeWord = LastSearchWholeWord;
        ViewerIni->ViFindCaseSensitive = LastSearchCaseSensitive;
        ViewerIni->ViFindHexa = LastSearchHexa;
        ViewerIni->ViFindHighlightAll = LastSearchHighlightAll;
    }
    // The callback goes first, so that clearing the value does not colour the box as a failed
    // search.
    s.setOnFindResultFeedback({});
    s.setSearchValue(QString());
    {
        // highlight off without a new search
        const bool was = s.HighlightAll();
        if (was) {
            // The view is detached before the switch. LastSearchHighlightAll is left alone, so the
            // highlight is back when the pane is opened again.
            s.setViewerObject(nullptr);
            s.setHighlightAll(false);
        }
    }
    pnlSearch->hide();
    s.CloseSearch();
    FindResultFeedback(true);
    // The focus moves to the text only if that was asked for; when Enter or Escape was pressed in
    // the search box, eventFilter moves it in any case.
    if (ForceFocusInTextMode && codeViewShowing())
        frmScintilla->editorWidget()->setFocus();
    else if (ForceFocusInTextMode && SpPnlViewers->currentWidget() == ATViewer1)
        ATViewer1->QBBinHex()->setFocus();
}

} // namespace qb
