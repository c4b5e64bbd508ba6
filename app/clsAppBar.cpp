// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/clsAppBar.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"
#include "common/QuillbarrowSetting.h"
#include "common/WhenPathsAnswer.h"
#include "common/libFileFolderFcts.h"
#include "common/libQBPIDLFcts.h"
#include "common/libShellExecute.h"
#include "common/libShellLink.h"
#include "fileops/OperationCommandFile.h"
#include "platform/DesktopApplications.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/IconRegistry.h"
#include "platform/ImageFileFormat.h"
#include "platform/IniDocument.h"
#include "platform/TextCatalogue.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <utility>

namespace qb {

namespace {

const CatalogueTexts clsAppBarTexts{
    {"frmAppBarPath", "Path:"},
    {"frmAppBarParams", "Params:"},
    {"frmAppBarStartDir", "Start folder:"},
    {"frmAppBarRunAs", "Will run after a prompt to set other credentials (Run As command)"},
    {"frmAppBarSendTo", "Send to:"},
    {"frmAppBarSendToHint", ".::Drop files on this item to execute the action::."},
    {"frmAppBarErrBrokenExec", "The command line of this launcher cannot be read:\r\n%s"},
    {"frmAppBarErrSave", "The application launcher could not be saved:\r\n%s"},
    {"QBIniErrWriteTitle", "Error writing settings"},
    {"QBIniErrWriteCaption", "The settings cannot be written in the folder %s"},
};

// Takes the place of a line break inside a PersonalHint in the ini file, where a value has to stay
// on one line. LoadFromIni and SaveToIni must agree on it.
const QChar PersonalHintBreak(0x01);
const QString SeparatorText = QStringLiteral("#");

// Builds the numbered keys of a record: keyOf("Hint", 3) gives "Hint3".
QString keyOf(const char *word, int index)
{
    return QLatin1String(word) + QString::number(index);
}

// Icon files that are their own icon location.
bool isIconFileName(const QString &path)
{
    static const QStringList exts{".ico", ".png", ".svg", ".svgz", ".xpm", ".bmp", ".cur"};
    for (const QString &e : exts)
        if (path.endsWith(e, Qt::CaseInsensitive))
            return true;
    return false;
}

bool isLauncherFile(const QString &path)
{
    return path.endsWith(QLatin1String(".desktop"));
}

// Fits an image into a square without distorting it; the rest stays transparent. For size 16, a 32
// x 16 image is scaled to 16 x 8 and drawn from row (16 - 8) / 2 = 4. A null image is returned as
// it is, so callers can still test for it.
QImage resizedIcon(const QImage &image, int size)
{
    if (image.isNull() || (image.width() == size && image.height() == size))
        return image;
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < scaled.height(); ++y)
        for (int x = 0; x < scaled.width(); ++x)
            square.setPixelColor(x + (size - scaled.width()) / 2, y + (size - scaled.height()) / 2,
                                 scaled.pixelColor(x, y));
    return square;
}

} // namespace

// Puts pkexec and the environment prefix in front of the command, with the program replaced by
// what findProgram returns for it. The remaining arguments keep their order, and an empty command
// stays empty.
QStringList ElevatedLaunchArguments(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return {};
    QStringList args{QStringLiteral("pkexec")};
    args << elevatedEnvironmentPrefix();
    args << findProgram(arguments.first()) << arguments.mid(1);
    return args;
}

// The tool bar may be null: the records then work without buttons, which is why the methods below
// test FTBXBar before using it. The icons of entry 0 must go in before any others, because a
// LocalIconID of 0 means the unknown-file icon throughout this class.
TAppBar::TAppBar(QToolBar *toolbar, QObject *parent) : QObject(parent), FTBXBar(toolbar)
{
    // Entry 0 of each list: the unknown-file icon, for buttons without an icon of their own.
    FImageList.InsertGlyphInImgl(IconRegistry::instance().image(IconRegistry::UnknownFile, FImageList.Width()));
    FImageListLarge.InsertGlyphInImgl(
        IconRegistry::instance().image(IconRegistry::UnknownFile, FImageListLarge.Width()));
    if (FTBXBar) {
        FTBXBar->setIconSize(QSize(FImageList.Width(), FImageList.Height()));
        FTBXBar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(FTBXBar, &QWidget::customContextMenuRequested, this, &TAppBar::showContextMenu);
    }
}

TAppBar::~TAppBar() = default;

// Gives null for an index outside the list, so callers can pass index - 1, Count() or -1 without a
// test of their own.
TRecAppBar *TAppBar::Rec(int index) const
{
    return index >= 0 && index < Count() ? FRecords[size_t(index)].get() : nullptr;
}

// Both image lists hold the same button at the same index, so changing the size only means drawing
// from the other list; no icon is read again.
void TAppBar::SetUseLargeIcons(bool large)
{
    if (FLargeIcons == large)
        return;
    FLargeIcons = large;
    if (FTBXBar) {
        const TQBImageList &list = large ? FImageListLarge : FImageList;
        FTBXBar->setIconSize(QSize(list.Width(), list.Height()));
    }
    RebuildBar();
}

// ---- The [AppBar] section ----

void TAppBar::LoadFromIni(Defaults defaults)
{
    // A new load cancels default buttons still pending from an earlier one.
    m_defaultsPending = false;
    const IniDocument ini(FIniPath);
    FRecords.clear();
    m_pendingSystemIcons.clear();
    // While this is set, addSystemIcon only notes the record. It must be cleared before
    // askPendingSystemIcons below, or icons added later would be noted and not looked up.
    m_systemIconsLater = true;
    const QString section = FIniSection;
    // Records are numbered from 0 without gaps, and the first index with no PIDL text ends the
    // list: if PIDL3 is missing, PIDL4 is not read.
    for (int i = 0;; ++i) {
        const QString pidlKey = keyOf("PIDL", i);
        const QString text = ReadPIDLTextPieces(ini, section, pidlKey);
        if (text.isEmpty())
            break;
        if (text == SeparatorText) {
            // Of several separators in a row only the first is kept; one at the very start is kept
            // too.
            if (Count() == 0 || !FRecords.back()->IsSeparator) {
                auto sep = std::make_unique<TRecAppBar>();
                sep->IsSeparator = true;
                sep->ShowCmd = -1;
                FRecords.push_back(std::move(sep));
            }
            continue;
        }
        auto rec = std::make_unique<TRecAppBar>();
        const PIDL pidl = TextToPIDL(text);
        if (pidl.isNull()) {
            // Nothing to run: the button only beeps, and its text is written back unchanged.
            rec->UnreadPidlText = text;
        } else {
            rec->FullPidl = pidl;
            IShellFolder parent;
            PIDL child;
            if (SUCCEEDED(BindToParentOfPIDL(pidl, ShellFolder::desktop(), parent, child))) {
                rec->ShellFolder = parent;
                rec->SimplePIDL = child;
            }
        }
        // The variables are expanded here, before the path is used to name the cache file.
        // ExtractAndSaveIcon expands them before naming the file as well, so both arrive at the
        // same name.
        rec->IconFilePath = ExpandEnvironmentVars(ini.readString(section, keyOf("IconFilePath", i)));
        rec->SysIconID = ini.readInteger(section, keyOf("SysIconID", i), -1);
        rec->ShowCmd = ini.readInteger(section, keyOf("ShowCmd", i), 1);
        rec->FileOp = ini.readString(section, keyOf("FileOp", i));
        rec->Parameters = ini.readString(section, keyOf("Parameters", i));
        rec->Hint = ini.readString(section, keyOf("Hint", i));
        rec->StartDir = ini.readString(section, keyOf("StartDir", i));
        rec->Path = ini.readString(section, keyOf("Path", i));
        rec->PersonalHint =
            ini.readString(section, keyOf("PersonalHint", i)).replace(PersonalHintBreak, QLatin1String("\r\n"));
        // An item whose text could not be turned into a PIDL is not clickable, whatever the ini
        // says; runRecord then beeps.
        rec->Clickable = ini.readBool(section, keyOf("Clickable", i), true) && !pidl.isNull();
        rec->RunAs = ini.readBool(section, keyOf("RunAs", i), false);
        rec->IsExecutable = ini.readBool(section, keyOf("IsExecutable", i), false);
        // LocalIconID has to be a valid list index afterwards, so a failed lookup falls back to
        // entry 0.
        if (!pidl.isNull() && !LoadIconFromDiskAndApply(*rec))
            rec->LocalIconID = 0;
        if (pidl.isNull())
            rec->LocalIconID = 0;
        FRecords.push_back(std::move(rec));
    }
    m_systemIconsLater = false;
    askPendingSystemIcons();
    // Only a bar without any record gets the default buttons. A saved bar that holds just a
    // separator counts as filled.
    if (FRecords.empty()) {
        if (defaults == Defaults::Now)
            fillDefaultButtons();
        else
            m_defaultsPending = true;
    }
    RebuildBar();
}

// Completes a load that postponed the default buttons. The flag is taken and cleared in one step,
// so a second call does nothing, and buttons added in the meantime keep the defaults out.
void TAppBar::AddPendingDefaultButtons()
{
    if (!std::exchange(m_defaultsPending, false) || !FRecords.empty())
        return;
    fillDefaultButtons();
    RebuildBar();
}

bool TAppBar::SaveToIni(QString *error)
{
    IniDocument ini(FIniPath);
    const QString section = FIniSection;
    // The old section has to go first. If a bar of five records shrank to three, the left-over
    // PIDL3 and PIDL4 would otherwise come back as buttons at the next load.
    ini.eraseSection(section);
    for (int i = 0; i < Count(); ++i) {
        const TRecAppBar &rec = *FRecords[size_t(i)];
        const QString pidlKey = keyOf("PIDL", i);
        if (rec.IsSeparator) {
            // A separator needs only this one key, for instance "PIDL3-1" for record 3; none of
            // the other values is written for it.
            ini.writeString(section, pidlKey + QLatin1String("-1"), SeparatorText);
            continue;
        }
        // A text that could not be read is written back unchanged, so saving does not destroy an
        // item that this run could not resolve.
        WritePIDLTextPieces(ini, section, pidlKey,
                            rec.FullPidl.isNull() ? rec.UnreadPidlText : PIDLToText(rec.FullPidl));
        ini.writeString(section, keyOf("IconFilePath", i), rec.IconFilePath);
        ini.writeInteger(section, keyOf("SysIconID", i), rec.SysIconID);
        ini.writeInteger(section, keyOf("ShowCmd", i), rec.ShowCmd);
        ini.writeString(section, keyOf("FileOp", i), rec.FileOp);
        ini.writeString(section, keyOf("Parameters", i), rec.Parameters);
        ini.writeString(section, keyOf("Hint", i), rec.Hint);
        ini.writeString(section, keyOf("StartDir", i), rec.StartDir);
        ini.writeString(section, keyOf("Path", i), rec.Path);
        // The order of the replacements matters: "\r\n" goes first so that it becomes one marker.
        // "a\r\nb\nc" is stored as a, marker, b, marker, c; after loading, both breaks are "\r\n".
        QString personal = rec.PersonalHint;
        personal.replace(QLatin1String("\r\n"), PersonalHintBreak);
        // A bare line break would end the ini line: it travels as the same marker.
        personal.replace(QLatin1Char('\n'), PersonalHintBreak).remove(QLatin1Char('\r'));
        ini.writeString(section, keyOf("PersonalHint", i), personal);
        // LoadFromIni switched Clickable off only because the item could not be read. Writing true
        // here lets the button work again if a later load can read it.
        ini.writeBool(section, keyOf("Clickable", i), rec.FullPidl.isNull() ? true : rec.Clickable);
        ini.writeBool(section, keyOf("RunAs", i), rec.RunAs);
        ini.writeBool(section, keyOf("IsExecutable", i), rec.IsExecutable);
    }
    QString why;
    if (ini.save(&why))
        return true;
    if (error) // the caller tells it, with whatever else failed beside it
        *error = why;
    else
        ShowErrorDlg(qbText(QStringLiteral("frmAppBarErrSave")).replace(QLatin1String("%s"), why));
    return false;
}

// Each group of types adds at most one button, for the first type in it that has a default
// application: the http and html types are asked only when https has none. An application already
// added for text is not added again for the web. The closing separator is added even if no
// application was found, so the bar is not empty afterwards.
void TAppBar::fillDefaultButtons()
{
    // No Send To folder here: the desktop's default applications for text and web addresses.
    QStringList seen;
    for (const QStringList &types : {QStringList{QStringLiteral("text/plain")},
                                     QStringList{QStringLiteral("x-scheme-handler/https"),
                                                 QStringLiteral("x-scheme-handler/http"),
                                                 QStringLiteral("text/html")}}) {
        for (const QString &type : types) {
            const DesktopEntry app = defaultApplicationFor(type);
            if (!app.isValid() || app.filePath.isEmpty())
                continue;
            if (!seen.contains(app.filePath)) {
                seen << app.filePath;
                // CreateRecFromPath answers a path it cannot resolve with a separator record,
                // hence the IsSeparator test.
                if (auto rec = CreateRecFromPath(app.filePath); rec && !rec->IsSeparator) {
                    rec->Hint = app.name.isEmpty() ? rec->Hint : app.name;
                    rec->PersonalHint = qbText(QStringLiteral("frmAppBarSendToHint"));
                    FRecords.push_back(std::move(rec));
                }
            }
            break;
        }
    }
    auto sep = std::make_unique<TRecAppBar>();
    sep->IsSeparator = true;
    sep->ShowCmd = -1;
    FRecords.push_back(std::move(sep));
}

// ---- Adding and removing ----

bool TAppBar::canAppendSeparatorAt(int index) const
{
    const TRecAppBar *before = Rec(index - 1);
    const TRecAppBar *at = Rec(index);
    return !(before && before->IsSeparator) && !(at && at->IsSeparator);
}

// An empty PIDL stands for a separator, here and in InsertIntoBar; it is silently refused next to
// another one.
void TAppBar::AppendAppToBar(const PIDL &fullPidl, bool updateButtons)
{
    if (fullPidl.isNull() && !canAppendSeparatorAt(Count()))
        return;
    AppendRecord(CreateRecFromPIDL(fullPidl), updateButtons);
}

void TAppBar::InsertIntoBar(const PIDL &fullPidl, int index)
{
    // An index out of range is moved to the nearest end: in a bar of four records, -1 inserts at 0
    // and 9 appends.
    index = qBound(0, index, Count());
    if (fullPidl.isNull() && !canAppendSeparatorAt(index))
        return;
    FRecords.insert(FRecords.begin() + index, CreateRecFromPIDL(fullPidl));
    RebuildBar();
}

// Takes ownership of a finished record. Separators are tested again because such a record does not
// pass through AppendAppToBar. With updateButtons false the tool bar lags behind the records, and
// the caller has to call RebuildBar before buttons are used by index.
void TAppBar::AppendRecord(std::unique_ptr<TRecAppBar> rec, bool updateButtons)
{
    if (!rec)
        return;
    if (rec->IsSeparator && Count() > 0 && FRecords.back()->IsSeparator)
        return;
    FRecords.push_back(std::move(rec));
    if (updateButtons)
        RebuildBar();
}

void TAppBar::RemoveAppFromBar(int index, bool clearCache)
{
    TRecAppBar *rec = Rec(index);
    if (!rec)
        return;
    // The cache file is named after the icon location, not the record, so two buttons with the
    // same location and index share it. If the other button stays, LoadIconFromDiskAndApply makes
    // the file again at the next load.
    if (clearCache && !rec->IsSeparator && !rec->IconFilePath.isEmpty()) {
        for (bool large : {false, true}) {
            const QString file = IconCacheFile(*rec, large);
            if (pathExists(file))
                QFile::remove(file);
        }
    }
    FRecords.erase(FRecords.begin() + index);
    RebuildBar();
}

void TAppBar::ClearAppBar(bool clearCache)
{
    // FIsUpdating suppresses a rebuild for each removal. The previous value is restored rather
    // than false, so that a caller who is already updating in bulk is not interrupted; the
    // RebuildBar below then does nothing either.
    const bool updating = FIsUpdating;
    FIsUpdating = true;
    // Runs from the end so that removing a record does not shift those still to be removed.
    for (int i = Count() - 1; i >= 0; --i)
        RemoveAppFromBar(i, clearCache);
    FIsUpdating = updating;
    RebuildBar();
}

bool TAppBar::IsAlrearyInAppBar(const PIDL &fullPidl) const
{
    if (fullPidl.isNull())
        return false;
    for (const auto &rec : FRecords)
        if (ILIsEqual(rec->FullPidl, fullPidl))
            return true;
    return false;
}

QString TAppBar::GetAppDir(int index) const
{
    const TRecAppBar *rec = Rec(index);
    return rec ? ExtractFilePath(rec->Path) : QString();
}

// ---- Records ----

void TAppBar::fillRecordFromPidl(TRecAppBar &rec, const PIDL &fullPidl) const
{
    rec.FullPidl = fullPidl;
    IShellFolder parent;
    PIDL child;
    if (SUCCEEDED(BindToParentOfPIDL(fullPidl, ShellFolder::desktop(), parent, child))) {
        rec.ShellFolder = parent;
        rec.SimplePIDL = child;
        rec.Path = parent->getDisplayNameOf(child, SHGDN_FORPARSING);
    }
    if (!rec.Path.isEmpty() && isFilePath(rec.Path))
        rec.Hint = GetFileDescription(rec.Path);
    if (rec.Hint.isEmpty() && rec.ShellFolder)
        rec.Hint = rec.ShellFolder->getDisplayNameOf(rec.SimplePIDL, SHGDN_INFOLDER);
}

// Makes a complete record, or a separator for an empty PIDL. The steps build on one another: the
// path comes first, then a shortcut's own working folder and description, then the icon, and the
// default start folder only if the shortcut gave none.
std::unique_ptr<TRecAppBar> TAppBar::CreateRecFromPIDL(const PIDL &fullPidl)
{
    auto rec = std::make_unique<TRecAppBar>();
    if (fullPidl.isNull()) {
        rec->IsSeparator = true;
        rec->ShowCmd = -1;
        return rec;
    }
    fillRecordFromPidl(*rec, fullPidl);
    QImage smallIcon, largeIcon;
    // A shortcut with a working folder or description of its own (a .desktop link) lends them.
    TShellLinkInfo link;
    if (!rec->Path.isEmpty() && isLauncherFile(rec->Path) && GetShellLinkInfo(rec->Path, link)) {
        rec->StartDir = link.WorkingDirectory;
        if (!link.Description.isEmpty())
            rec->Hint = link.Description;
    }
    ResolveIconLocation(*rec, &smallIcon, &largeIcon);
    // A program at /opt/tool/run starts in /opt/tool. Names beginning with "::{" are shell items
    // without a folder on disk and get no start folder.
    if (rec->StartDir.isEmpty() && !rec->Path.startsWith(QLatin1String("::{")))
        rec->StartDir = ExcludeTrailingPathDelimiter(ExtractFilePath(rec->Path));
    rec->Clickable = true;
    rec->ShowCmd = SW_SHOWNORMAL;
    rec->RunAs = false;
    rec->IsExecutable = false;
    if (!smallIcon.isNull()) {
        rec->LocalIconID = qMax(addIcons(smallIcon, largeIcon), 0);
        // Only an icon with a location of its own is cached; for a theme icon ResolveIconLocation
        // leaves IconFilePath empty.
        if (!rec->IconFilePath.isEmpty())
            ExtractAndSaveIcon(*rec, smallIcon, largeIcon);
    } else {
        rec->LocalIconID = 0;
    }
    return rec;
}

// An empty, missing or unresolvable path does not give null but a separator record, because the
// empty PIDL means that to CreateRecFromPIDL. Callers who want a button have to test IsSeparator.
std::unique_ptr<TRecAppBar> TAppBar::CreateRecFromPath(const QString &path)
{
    PIDL pidl;
    if (path.isEmpty() || !pathExists(path) || FAILED(ShellFolder::pidlOfPath(path, pidl)))
        pidl = PIDL();
    return CreateRecFromPIDL(pidl);
}

// ---- Icons ----

QImage TAppBar::IconOfLocation(const QString &file, int index, int size)
{
    if (file.isEmpty() || index < 0)
        return {};
    if (isLauncherFile(file) || file.endsWith(QLatin1String("/.directory"))) {
        if (index != 0)
            return {};
        const QString icon = IconRegistry::desktopFileIconName(file);
        if (icon.isEmpty())
            return {};
        if (icon.startsWith(QLatin1Char('/')))
            return isLauncherFile(icon) ? QImage() : resizedIcon(readImageFile(icon), size);
        if (icon.contains(QLatin1Char('/')))
            return {};
        return IconRegistry::instance().image(IconRegistry::instance().indexOfIconNames({icon}), size);
    }
    return resizedIcon(readImageFile(file, index), size);
}

// Tries the places an icon can come from and stores the first that yields an image: the item
// itself if it is an icon file or a launcher, then a folder's .directory file. If none does,
// IconFilePath is emptied, which tells the callers that a theme icon is shown and nothing can be
// cached.
void TAppBar::ResolveIconLocation(TRecAppBar &rec, QImage *smallIcon, QImage *largeIcon) const
{
    const int small = FImageList.Width(), large = FImageListLarge.Width();
    // The record is changed only after the small image has been read, so a failed attempt leaves
    // it ready for the next one.
    auto take = [&](const QString &file, int index) {
        const QImage s = IconOfLocation(file, index, small);
        if (s.isNull())
            return false;
        rec.IconFilePath = file;
        rec.SysIconID = index;
        if (smallIcon)
            *smallIcon = s;
        if (largeIcon)
            *largeIcon = IconOfLocation(file, index, large);
        return true;
    };
    const QString path = rec.Path;
    if (!path.isEmpty() && !path.startsWith(QLatin1String("::{"))) {
        if (isIconFileName(path) && take(path, 0))
            return;
        if (isLauncherFile(path) && take(path, 0))
            return;
        if (isFolderPath(path)) {
            const QString directory = IncludeTrailingPathDelimiter(path) + QLatin1String(".directory");
            if (isFilePath(directory)) {
                // An absolute icon path becomes the location itself. With a theme name the
                // .directory file is the location, and IconOfLocation looks the name up there each
                // time.
                const QString icon = IconRegistry::desktopFileIconName(directory);
                if (icon.startsWith(QLatin1Char('/')) && take(icon, 0))
                    return;
                if (!icon.isEmpty() && take(directory, 0))
                    return;
            }
        }
    }
    // No icon location: the item's own theme icon (its type's icon, else the unknown file).
    rec.IconFilePath.clear();
    rec.SysIconID = 0;
    int index = rec.FullPidl.isNull() ? int(IconRegistry::UnknownFile) : GetSysIconIndexOfPIDL(rec.FullPidl);
    if (index < 0)
        index = IconRegistry::UnknownFile;
    if (smallIcon)
        *smallIcon = IconRegistry::instance().image(index, small);
    if (largeIcon)
        *largeIcon = IconRegistry::instance().image(index, large);
}

// Both lists must grow together, because LocalIconID indexes either of them. If there is no large
// image the small one goes into the large list, so the indexes stay in step.
int TAppBar::addIcons(const QImage &smallIcon, const QImage &largeIcon)
{
    const int index = FImageList.InsertGlyphInImgl(smallIcon);
    FImageListLarge.InsertGlyphInImgl(largeIcon.isNull() ? smallIcon : largeIcon);
    return index;
}

int TAppBar::addSystemIcon(const TRecAppBar &rec)
{
    if (m_systemIconsLater && !rec.FullPidl.isNull()) {
        // Finding an item's icon may ask the item itself: while the bar loads, that is done on a
        // worker, and the button shows entry 0 until the answer comes.
        m_pendingSystemIcons.push_back(&rec);
        return 0;
    }
    int index = rec.FullPidl.isNull() ? int(IconRegistry::UnknownFile) : GetSysIconIndexOfPIDL(rec.FullPidl);
    return addIconsOfIndex(index);
}

// Returns -1 when the registry has no image for the index; callers that need a usable entry turn
// that into 0.
int TAppBar::addIconsOfIndex(int index)
{
    if (index < 0)
        index = IconRegistry::UnknownFile;
    const QImage s = IconRegistry::instance().image(index, FImageList.Width());
    const QImage l = IconRegistry::instance().image(index, FImageListLarge.Width());
    return s.isNull() ? -1 : addIcons(s, l);
}

// Looks up the icons noted during a load, without holding up the GUI thread. The list is emptied
// first, so no record is asked about twice.
void TAppBar::askPendingSystemIcons()
{
    for (const TRecAppBar *rec : std::exchange(m_pendingSystemIcons, {})) {
        // Each item on its own worker: an item that does not answer holds no other one.
        runOffGui(this, [pidl = rec->FullPidl] { return GetSysIconIndexOfPIDL(pidl); },
                  [this, rec, pidl = rec->FullPidl](int index) {
                      for (int i = 0; i < Count(); ++i) {
                          TRecAppBar &r = *FRecords[size_t(i)];
                          if (&r != rec || !ILIsEqual(r.FullPidl, pidl) || r.LocalIconID != 0)
                              continue;
                          r.LocalIconID = qMax(addIconsOfIndex(index), 0);
                          // During a bulk update the buttons may not match the records. Storing
                          // LocalIconID is enough then, as the next RebuildBar draws from it.
                          if (QAction *button = ButtonAction(i); button && !FIsUpdating) {
                              const TQBImageList &list = FLargeIcons ? FImageListLarge : FImageList;
                              button->setIcon(QIcon(list.Pixmap(r.LocalIconID)));
                          }
                          return;
                      }
                  });
    }
}

// The name is the upper-case MD5 hex of "path,index", taken over the UTF-16 text with the low byte
// first: "A" is hashed as 41 00. The hash only serves to make a file name. Any change to the text
// or the byte order makes the existing cache files unfindable.
QString TAppBar::IconCacheName(const QString &iconFilePath, int sysIconId)
{
    const QString text = iconFilePath + QLatin1Char(',') + QString::number(sysIconId);
    QByteArray utf16le;
    utf16le.reserve(text.size() * 2);
    for (QChar c : text) {
        utf16le.append(char(c.unicode() & 0xFF));
        utf16le.append(char(c.unicode() >> 8));
    }
    return QString::fromLatin1(QCryptographicHash::hash(utf16le, QCryptographicHash::Md5).toHex().toUpper());
}

QString TAppBar::IconCacheFolder(bool large)
{
    return IncludeTrailingPathDelimiter(DataDir) + QLatin1String("Resources/AppBarIcons/") +
           (large ? QLatin1String("Large/") : QLatin1String("Small/"));
}

QString TAppBar::IconCacheFile(const TRecAppBar &rec, bool large) const
{
    return IconCacheFolder(large) + IconCacheName(rec.IconFilePath, rec.SysIconID) + QLatin1String(".ico");
}

// Writes both sizes of the icon to the cache. Without a small image it first resolves the location
// again, which may change the record. False means that nothing, or only part, was written; the
// button can still show the images it already has.
bool TAppBar::ExtractAndSaveIcon(TRecAppBar &rec, QImage smallIcon, QImage largeIcon)
{
    if (!QDir().mkpath(IconCacheFolder(false)) || !QDir().mkpath(IconCacheFolder(true))) {
        TaskMessageDlg(qbText(QStringLiteral("QBIniErrWriteCaption")).replace(QLatin1String("%s"), DataDir),
                       qbText(QStringLiteral("QBIniErrWriteTitle")), {cbOK}, ticError);
        return false;
    }
    if (smallIcon.isNull()) {
        rec.IconFilePath.clear();
        ResolveIconLocation(rec, &smallIcon, &largeIcon);
    }
    // Items shown with their theme icon have no icon file to name a cache entry by.
    if (smallIcon.isNull() || rec.IconFilePath.isEmpty())
        return false;
    // The path has to be expanded before IconCacheFile hashes it, since LoadFromIni looks for the
    // name of the expanded path.
    rec.IconFilePath = ExpandEnvironmentVars(rec.IconFilePath);
    QString error;
    bool ok = writeFileAtomically(IconCacheFile(rec, false),
                                  iconFileOf(resizedIcon(smallIcon, FImageList.Width())), true, &error);
    if (ok && !largeIcon.isNull())
        ok = writeFileAtomically(IconCacheFile(rec, true),
                                 iconFileOf(resizedIcon(largeIcon, FImageListLarge.Width())), true, &error);
    return ok;
}

// Tries the cache first, then the record's own icon location by way of the cache, and last the
// system icon. -1 marks "nothing yet" between these steps. During a load the last step returns 0
// at once, which counts as success, and the real icon follows later.
bool TAppBar::LoadIconFromDiskAndApply(TRecAppBar &rec)
{
    rec.LocalIconID = -1;
    if (!rec.IconFilePath.isEmpty()) {
        const QString smallFile = IconCacheFile(rec, false), largeFile = IconCacheFile(rec, true);
        // Both sizes must be present; if one is missing, both are made again.
        if (!isFilePath(smallFile) || !isFilePath(largeFile)) {
            // The cache was lost: it is made again from the record's own icon location, so that an
            // icon the user chose stays chosen (the record itself is left as it was read).
            const QImage s = IconOfLocation(rec.IconFilePath, rec.SysIconID, FImageList.Width());
            if (!s.isNull())
                ExtractAndSaveIcon(rec, s, IconOfLocation(rec.IconFilePath, rec.SysIconID, FImageListLarge.Width()));
        }
        const QImage s = readImageFile(smallFile);
        if (!s.isNull())
            rec.LocalIconID = addIcons(s, readImageFile(largeFile));
    }
    if (rec.LocalIconID == -1)
        rec.LocalIconID = addSystemIcon(rec);
    return rec.LocalIconID != -1;
}

// ---- The tool bar ----

QString TAppBar::HintOf(const TRecAppBar &rec) const
{
    QString hint = rec.Hint;
    if (hint.isEmpty() && rec.ShellFolder)
        hint = rec.ShellFolder->getDisplayNameOf(rec.SimplePIDL, SHGDN_INFOLDER);
    if (!rec.PersonalHint.isEmpty())
        hint += QLatin1String("\r\n") + rec.PersonalHint;
    if (!rec.Path.startsWith(QLatin1String("::{"))) {
        hint += QLatin1String("\r\n\r\n") + qbText(QStringLiteral("frmAppBarPath")) + QLatin1Char(' ') + rec.Path;
        hint += QLatin1String("\r\n") + qbText(QStringLiteral("frmAppBarParams")) + QLatin1Char(' ') + rec.Parameters;
        hint += QLatin1String("\r\n") + qbText(QStringLiteral("frmAppBarStartDir")) + QLatin1Char(' ') + rec.StartDir;
    }
    if (rec.RunAs)
        hint += QLatin1String("\r\n") + qbText(QStringLiteral("frmAppBarRunAs"));
    return hint;
}

// A negative itemIndex renews the hints of all buttons, otherwise only the one given. Separators
// have none.
void TAppBar::CreateHints(int itemIndex)
{
    for (int i = 0; i < Count(); ++i) {
        if (itemIndex >= 0 && i != itemIndex)
            continue;
        if (QAction *action = ButtonAction(i); action && !FRecords[size_t(i)]->IsSeparator) {
            QString hint = HintOf(*FRecords[size_t(i)]);
            action->setToolTip(hint.replace(QLatin1String("\r\n"), QLatin1String("\n")));
        }
    }
}

// Relies on the bar holding exactly one action per record, separators included, in the same order.
// RebuildBar establishes this; an action added to the tool bar elsewhere would shift the indexes.
QAction *TAppBar::ButtonAction(int index) const
{
    if (!FTBXBar || index < 0)
        return nullptr;
    const QList<QAction *> actions = FTBXBar->actions();
    return index < actions.size() ? actions[index] : nullptr;
}

// Makes the tool bar match the records again and has to follow every change to their number or
// order. It clears the bar and creates all actions anew, so an action pointer kept from before
// must not be used afterwards. Without a tool bar only the positions and flags are renewed, and
// barRebuilt is not emitted.
void TAppBar::RebuildBar()
{
    if (FIsUpdating)
        return;
    for (int i = 0; i < Count(); ++i)
        FRecords[size_t(i)]->PositionInBar = quint32(i);
    refreshExecutableFlags();
    if (!FTBXBar)
        return;
    FTBXBar->setUpdatesEnabled(false);
    FTBXBar->clear();
    const TQBImageList &list = FLargeIcons ? FImageListLarge : FImageList;
    for (int i = 0; i < Count(); ++i) {
        const TRecAppBar &rec = *FRecords[size_t(i)];
        if (rec.IsSeparator) {
            // A separator gets an action too, so that later buttons keep the index of their
            // record.
            FTBXBar->addSeparator()->setData(1);
            continue;
        }
        QAction *action = FTBXBar->addAction(ExtractFileName(rec.Path));
        action->setData(1);
        action->setIcon(QIcon(list.Pixmap(qMax(rec.LocalIconID, 0))));
        action->setObjectName(QStringLiteral("AppBarButton%1").arg(i));
        // The index is looked up at the click from the action's place in the bar, rather than
        // fixed when the button is made.
        connect(action, &QAction::triggered, this, [this, action] {
            RunWhenAnswering(int(FTBXBar->actions().indexOf(action)));
        });
    }
    CreateHints(-1);
    FTBXBar->setUpdatesEnabled(true);
    Q_EMIT barRebuilt();
}

// Finds out on a worker which items are programs, since testing a file may block. The flags keep
// their old values until the answer arrives, so code that runs right after RebuildBar must not
// expect fresh ones.
void TAppBar::refreshExecutableFlags()
{
    std::vector<const TRecAppBar *> asked;
    QStringList paths;
    for (const auto &rec : FRecords) {
        if (rec->IsSeparator || rec->Path.isEmpty() || rec->Path.startsWith(QLatin1String("::{")))
            continue;
        asked.push_back(rec.get());
        paths << rec->Path;
    }
    if (asked.empty())
        return;
    // A launcher file counts as a program whatever its bits (its Exec= is what runs).
    constexpr int FlagsTimeoutMs = 5000;
    runOffGuiWithin<QList<bool>>(
        this, FlagsTimeoutMs,
        [paths] {
            QList<bool> programs;
            for (const QString &path : paths)
                programs << (isLauncherFile(path) || IsRunnableFile(path));
            // The ticket belongs to this request. If RebuildBar has asked again since, the older
            // answer is dropped, so a slow reply cannot overwrite newer flags.
            return programs;
        },
        [this, asked = std::move(asked), paths, ticket = m_flagChecks.ask()](std::optional<QList<bool>> programs) {
            if (!programs || !m_flagChecks.isLatest(ticket))
                return; // no answer: the flags stay as they were read or made
            bool changed = false;
            for (size_t i = 0; i < asked.size(); ++i) {
                // A record may have been removed while the files were examined. Its address is
                // only compared, and the path must match as well, in case a new record has taken
                // the same address or the item was changed.
                const auto it = std::find_if(FRecords.begin(), FRecords.end(),
                                             [&](const auto &rec) { return rec.get() == asked[i]; });
                if (it == FRecords.end() || (*it)->Path != paths[int(i)])
                    continue;
                TRecAppBar &rec = **it;
                const bool program = programs->value(int(i));
                // Running under other credentials applies to programs only, so RunAs is cleared
                // when the file turns out not to be one.
                const bool runAs = rec.RunAs && program;
                changed = changed || rec.IsExecutable != program || rec.RunAs != runAs;
                rec.IsExecutable = program;
                rec.RunAs = runAs;
            }
            if (changed)
                CreateHints(-1);
        });
}

// A click beside the buttons reports index -1, so the handler can still offer a menu for the bar
// itself.
void TAppBar::showContextMenu(const QPoint &pos)
{
    if (!OnContextMenu || !FTBXBar)
        return;
    QAction *action = FTBXBar->actionAt(pos);
    const int index = action ? int(FTBXBar->actions().indexOf(action)) : -1;
    OnContextMenu(index, FTBXBar->mapToGlobal(pos));
}

// ---- Running ----

bool TAppBar::IsFolderItem(const TRecAppBar &rec, PIDL *target) const
{
    if (rec.FullPidl.isNull())
        return false;
    if (!rec.Path.isEmpty() && !rec.Path.startsWith(QLatin1String("::{"))) {
        if (!isFolderPath(rec.Path)) {
            // A launcher of Type=Link to a folder counts as that folder.
            if (isLauncherFile(rec.Path)) {
                DesktopEntry entry;
                if (readDesktopEntry(rec.Path, entry) && entry.type == QLatin1String("Link")) {
                    const PIDL linked = GetShellLinkTargetPIDL(rec.Path);
                    if (!linked.isNull() && PIDLIsFolder(linked)) {
                        if (target)
                            *target = linked;
                        return true;
                    }
                }
            }
            return false;
        }
        if (target) {
            *target = rec.FullPidl;
            if (isSymbolicLink(rec.Path)) {
                const PIDL linked = GetShellLinkTargetPIDL(rec.Path);
                if (!linked.isNull())
                    *target = linked;
            }
        }
        return true;
    }
    if (!PIDLIsFolder(rec.FullPidl))
        return false;
    if (target)
        *target = rec.FullPidl;
    return true;
}

// Has three outcomes: a command to start, a document to open (opensAsDocument is true and the list
// holds just the path), or an empty list with `error` set when a launcher's command line cannot be
// used. Parameters and dropped files have no effect on a document.
QStringList TAppBar::LaunchArguments(const TRecAppBar &rec, const QStringList &dropped, QString &workDir,
                                     bool &opensAsDocument, QString *error) const
{
    opensAsDocument = false;
    workDir = isFolderPath(rec.StartDir) ? rec.StartDir : QString();
    // splitCommand only separates and unquotes; no shell is involved. The text -a "b c" becomes
    // the two arguments -a and b c.
    const QStringList params = rec.Parameters.trimmed().isEmpty() ? QStringList()
                                                                  : QProcess::splitCommand(rec.Parameters);
    if (isLauncherFile(rec.Path)) {
        DesktopEntry entry;
        if (readDesktopEntry(rec.Path, entry) && entry.type == QLatin1String("Application")) {
            QStringList args = execArguments(entry, dropped);
            if (args.isEmpty()) {
                if (error)
                    *error = qbText(QStringLiteral("frmAppBarErrBrokenExec")).replace(QLatin1String("%s"), entry.exec);
                return {};
            }
            // The launcher's own working folder takes precedence over the button's StartDir, but
            // only if it exists.
            if (!entry.workingDirectory.isEmpty() && isFolderPath(entry.workingDirectory))
                workDir = entry.workingDirectory;
            return args + params;
        }
        opensAsDocument = true;
        return {rec.Path};
    }
    if (IsRunnableFile(rec.Path)) {
        if (workDir.isEmpty())
            workDir = ExcludeTrailingPathDelimiter(ExtractFilePath(rec.Path));
        // For a program the dropped files come after the button's parameters. With a launcher
        // execArguments receives them first, and the parameters are put at the end.
        return QStringList{rec.Path} + params + dropped;
    }
    opensAsDocument = true;
    return {rec.Path};
}

// Common end of all ways to run a button; true means the start was accepted. Folders are dealt
// with first, then items without a path, documents and finally programs, so RunAs affects only
// this last group.
bool TAppBar::runRecord(const TRecAppBar &rec, const QStringList &dropped)
{
    if (!rec.Clickable || rec.FullPidl.isNull() || rec.IsSeparator) {
        QApplication::beep();
        return false;
    }
    PIDL folder;
    if (IsFolderItem(rec, &folder)) {
        if (FOnFolderToBrowse)
            FOnFolderToBrowse(folder, PIDL());
        else
            return ShellExecutePIDL(nullptr, folder, QString(), SW_SHOWNORMAL) > 32;
        return true;
    }
    if (rec.Path.isEmpty() || rec.Path.startsWith(QLatin1String("::{")))
        return ShellExecutePIDL(nullptr, rec.FullPidl, QString(), SW_SHOWNORMAL) > 32;
    QString workDir, error;
    bool asDocument = false;
    QStringList args = LaunchArguments(rec, dropped, workDir, asDocument, &error);
    if (asDocument)
        return ShellExecuteFile(nullptr, rec.Path, QString(), SW_SHOWNORMAL) > 32;
    if (args.isEmpty()) {
        ShowErrorDlg(error);
        return false;
    }
    // Elevation is added last, so it wraps the complete command with its parameters and dropped
    // files.
    if (rec.RunAs)
        args = ElevatedLaunchArguments(args);
    int code = 0;
    if (startProgram(args, workDir, &error, &code))
        return true;
    // Missing files and missing permission are reported with the shell's own messages; any other
    // failure shows the text from startProgram.
    if (code == ENOENT)
        ReportShellExecuteError(SE_ERR_FNF);
    else if (code == EACCES)
        ReportShellExecuteError(SE_ERR_ACCESSDENIED);
    else
        ShowErrorDlg(error);
    return false;
}

bool TAppBar::ExecuteApp(int index)
{
    const TRecAppBar *rec = Rec(index);
    if (!rec)
        return false;
    return runRecord(*rec, {});
}

// Runs `act` once the item's path has answered, so an unresponsive disk does not freeze the bar.
// For items with nothing to wait for, including those that cannot run, `act` is called before this
// method returns. Otherwise it comes later, with the index the button has by then, or not at all
// if the button is gone.
void TAppBar::whenItemAnswers(int index, std::function<void(int index)> act)
{
    const TRecAppBar *rec = Rec(index);
    if (!rec)
        return;
    if (!rec->Clickable || rec->FullPidl.isNull() || rec->IsSeparator || rec->Path.isEmpty() ||
        rec->Path.startsWith(QLatin1String("::{"))) {
        act(index); // nothing on a disk to wait for
        return;
    }
    // The button may have moved or gone while its item was looked at: it is found again by its
    // record and its item.
    whenPathsAnswer(this, m_runs, {rec->Path}, [this, rec, pidl = rec->FullPidl, act = std::move(act)] {
        for (int i = 0; i < Count(); ++i)
            if (FRecords[size_t(i)].get() == rec && ILIsEqual(rec->FullPidl, pidl))
                return act(i);
    });
}

// ExecuteApp reads RunAs from the record, so a one-time request is set there for the duration of
// the call and then taken back. The record is looked up again before that, because running it may
// have changed the bar.
void TAppBar::RunWhenAnswering(int index, bool runAs)
{
    whenItemAnswers(index, [this, runAs](int at) {
        TRecAppBar *r = Rec(at);
        const bool saved = r->RunAs;
        r->RunAs = saved || runAs;
        ExecuteApp(at);
        if (Rec(at) == r)
            r->RunAs = saved;
    });
}

// `intoFolder` is called only when the button is a folder; placing the dropped files there is then
// left to it. For other buttons the drop has already been dealt with.
void TAppBar::DropWhenAnswering(int index, const QStringList &droppedPaths,
                                std::function<void(const PIDL &folder)> intoFolder)
{
    whenItemAnswers(index, [this, droppedPaths, intoFolder = std::move(intoFolder)](int at) {
        const PIDL folder = ExecuteAppWithParams(at, droppedPaths);
        if (!folder.isNull() && intoFolder)
            intoFolder(folder);
    });
}

// A PIDL that is not null means that the button is a folder and nothing was started: the caller
// has to carry out the drop. An empty one means the drop was handled or the index was invalid.
PIDL TAppBar::ExecuteAppWithParams(int index, const QStringList &droppedPaths, const QMimeData *dataObject)
{
    const TRecAppBar *rec = Rec(index);
    if (!rec)
        return {};
    if (IsFolderItem(*rec))
        return rec->FullPidl;
    // The item's own drop handler is asked only for a plain button. Parameters, another window
    // state or RunAs would be lost on that way, so such buttons are always started with the
    // dropped paths as arguments, as is a button whose handler declines.
    if (dataObject && rec->Parameters.trimmed().isEmpty() && rec->ShowCmd == SW_SHOWNORMAL && rec->ShellFolder &&
        !rec->RunAs) {
        quint32 effect = DROPEFFECT_COPY;
        if (DropOnItemWithDropHandler(dataObject, rec->ShellFolder, rec->SimplePIDL, effect))
            return {};
    }
    runRecord(*rec, droppedPaths);
    return {};
}

} // namespace qb
