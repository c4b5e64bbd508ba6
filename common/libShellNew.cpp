// The "New" items: built-in kinds and the files of the templates folder.
#include "common/libShellNew.h"

#include "common/clsQBImageList.h"
#include "common/frmNewShortcut.h"
#include "platform/IconRegistry.h"
#include "platform/TextCatalogue.h"
#include "platform/XdgUserDirs.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <memory>

namespace qb {

static const CatalogueTexts texts{
    {"QBCommSimpleFile", "Simple file"},
    {"QBCommFolder", "Folder"},
    {"QBCommShortcut", "Shortcut"},
    {"QBCommTextFile", "Text file"},
    {"QBCommNewFile", "New File"},
    {"QBCommNewFolder", "New Folder"},
    {"QBCommNewShortcut", "New Shortcut"},
    {"QBCommNew", "New"},
};

namespace {

struct TypesState {
    QVector<TFileNew> types;
    bool loaded = false;
    QString folder;
    QDateTime folderTime;
};

TypesState &state()
{
    static TypesState s;
    return s;
}

// Private image lists made for menus and combos; they live as long as the program.
std::vector<std::unique_ptr<TQBImageList>> &NewItemImageLists()
{
    static std::vector<std::unique_ptr<TQBImageList>> lists;
    return lists;
}

bool itemExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link still takes the name
}

void checkPlainName(const QString &name)
{
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QChar(0)))
        throw TNewItemError("not a plain file name: " + name.toStdString());
}

QString candidate(const QString &folder, const QString &base, const QString &ext, int n)
{
    const QString name = n <= 1 ? base + ext : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
    return QDir(folder).filePath(name);
}

// The first number from `n` on whose name is free.
int freeNumber(const QString &folder, const QString &base, const QString &ext, int n)
{
    while (itemExists(candidate(folder, base, ext, n)))
        ++n;
    return n;
}

// Makes an item under the first free name with `make`, which answers false when the name was
// taken meanwhile (then the next number is tried) and throws on any other failure.
template <typename Make>
QString createNumbered(const QString &folder, const QString &base, const QString &ext, Make make)
{
    if (!QFileInfo(folder).isDir())
        throw TNewItemError("no such folder: " + folder.toStdString());
    for (int n = freeNumber(folder, base, ext, 1);; n = freeNumber(folder, base, ext, n + 1)) {
        const QString path = candidate(folder, base, ext, n);
        if (make(path))
            return path;
    }
}

[[noreturn]] void fail(const QString &what, const QString &path)
{
    throw TNewItemError((what + QStringLiteral(": ") + path).toStdString());
}

// Creates a file exclusively and writes `data`, or the contents of `source` when it is given.
bool makeFile(const QString &path, const QByteArray &data, QFile *source = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (itemExists(path))
            return false;
        fail(file.errorString(), path);
    }
    bool ok = file.write(data) == data.size();
    while (ok && source && !source->atEnd()) {
        const QByteArray chunk = source->read(1 << 16);
        ok = !chunk.isEmpty() && file.write(chunk) == chunk.size();
    }
    ok = ok && file.flush();
    if (!ok) {
        const QString error = file.errorString();
        file.remove();
        fail(error, path);
    }
    if (source)
        file.setPermissions(source->permissions() | QFile::WriteOwner | QFile::ReadOwner);
    return true;
}

TFileNew builtInTextFile()
{
    TFileNew text;
    text.Extension = QStringLiteral(".txt");
    text.FileType = qbText(QStringLiteral("QBCommTextFile"));
    text.IconeIndex = GetSysIconIndexOfExt(text.Extension);
    text.CreationMode = cmNullFile;
    text.RegistryKey = QStringLiteral("built-in");
    return text;
}

QVector<TFileNew> readTemplates(const QString &folder)
{
    QVector<TFileNew> result;
    if (folder.isEmpty())
        return result;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &info : files) {
        if (info.fileName().endsWith(QLatin1Char('~')))
            continue; // editor backups
        TFileNew entry;
        entry.Extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        entry.FileType = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
        entry.IconeIndex = IconRegistry::instance().indexOfPath(info.absoluteFilePath());
        entry.CreationMode = cmFileName;
        entry.CreationMedium = info.absoluteFilePath();
        entry.RegistryKey = info.absoluteFilePath();
        result.append(entry);
    }
    return result;
}

// Names the new item of a kind: the wanted name, else the template's own name, else "New <kind>".
QString defaultBase(const TFileNew &kind)
{
    if (kind.CreationMode == cmFileName)
        return kind.FileType;
    return qbText(QStringLiteral("QBCommNew")) + QLatin1Char(' ') + kind.FileType;
}

int fixedIcon(int tag)
{
    switch (tag) {
    case NewItemFolder:
        return IconRegistry::ClosedFolder;
    case NewItemShortcut:
        return IconRegistry::Shortcut;
    default:
        return IconRegistry::UnknownFile;
    }
}

TQBImageList &newPrivateList(int iconSize)
{
    auto list = std::make_unique<TQBImageList>(false, ilsLarge);
    list->SetSize(iconSize, iconSize);
    NewItemImageLists().push_back(std::move(list));
    return *NewItemImageLists().back();
}

} // namespace

QString FreeNewItemPath(const QString &folder, const QString &base, const QString &extension, int startAt)
{
    return candidate(folder, base, extension, freeNumber(folder, base, extension, startAt));
}

void LoadShellNewTypes()
{
    TypesState &s = state();
    const QString folder = xdgTemplatesDir();
    const QDateTime time = folder.isEmpty() ? QDateTime() : QFileInfo(folder).lastModified();
    if (s.loaded && s.folder == folder && s.folderTime == time)
        return;
    QVector<TFileNew> types = readTemplates(folder);
    types.append(builtInTextFile());
    std::stable_sort(types.begin(), types.end(), [](const TFileNew &a, const TFileNew &b) {
        const int c = a.Extension.compare(b.Extension, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.FileType.compare(b.FileType, Qt::CaseInsensitive) < 0;
    });
    s.types = types;
    s.loaded = true;
    s.folder = folder;
    s.folderTime = time;
}

const QVector<TFileNew> &FileNewTypes()
{
    return state().types;
}

QString NewItemCaption(int tag)
{
    switch (tag) {
    case NewItemSimpleFile:
        return qbText(QStringLiteral("QBCommSimpleFile"));
    case NewItemFolder:
        return qbText(QStringLiteral("QBCommFolder"));
    case NewItemShortcut:
        return qbText(QStringLiteral("QBCommShortcut"));
    default:
        break;
    }
    if (tag < 0 || tag >= FileNewTypes().size())
        return {};
    const TFileNew &kind = FileNewTypes().at(tag);
    return kind.FileType + QStringLiteral(" [") + kind.Extension + QLatin1Char(']');
}

bool FillNewItemCombo(QComboBox *Combo, const TQBImageList &SysList, int iconSize)
{
    LoadShellNewTypes();
    Combo->clear();
    TQBImageList &images = newPrivateList(iconSize);
    Combo->setIconSize(QSize(iconSize, iconSize));
    auto add = [&](int tag, int sysIndex) {
        const int idx = SysList.CopyFromSysToImgList(sysIndex, images);
        Combo->addItem(QIcon(images.Pixmap(idx)), NewItemCaption(tag), tag);
    };
    for (int tag : {NewItemSimpleFile, NewItemFolder, NewItemShortcut})
        add(tag, fixedIcon(tag));
    for (int i = 0; i < FileNewTypes().size(); ++i)
        add(i, FileNewTypes().at(i).IconeIndex);
    return true;
}

bool FillNewItemSubmenu(QMenu *Submenu, const TQBImageList &SysList, int iconSize,
                        const std::function<void(int tag)> &OnClick)
{
    LoadShellNewTypes();
    Submenu->clear();
    TQBImageList &images = newPrivateList(iconSize);
    auto add = [&](int tag, int sysIndex) {
        const int idx = SysList.CopyFromSysToImgList(sysIndex, images);
        QAction *action = Submenu->addAction(QIcon(images.Pixmap(idx)), NewItemCaption(tag));
        action->setData(tag);
        if (OnClick)
            QObject::connect(action, &QAction::triggered, Submenu, [OnClick, tag] { OnClick(tag); });
    };
    for (int tag : {NewItemSimpleFile, NewItemFolder, NewItemShortcut})
        add(tag, fixedIcon(tag));
    Submenu->addSeparator()->setData(int(NewItemSeparator));
    for (int i = 0; i < FileNewTypes().size(); ++i)
        add(i, FileNewTypes().at(i).IconeIndex);
    return true;
}

void CreateNewItem(QWidget *ParentWnd, int Index, const QString &DestFolder, QString &CreatedPath,
                   const QString &NameWanted, const QString &ShortcutTarget)
{
    LoadShellNewTypes();
    CreatedPath.clear();
    if (!NameWanted.isEmpty())
        checkPlainName(NameWanted);
    auto base = [&](const char *key) { return NameWanted.isEmpty() ? qbText(QLatin1String(key)) : NameWanted; };

    switch (Index) {
    case NewItemSimpleFile:
        CreatedPath = createNumbered(DestFolder, base("QBCommNewFile"), {}, [](const QString &p) { return makeFile(p, {}); });
        return;
    case NewItemFolder:
        // Any item of the name counts as taken, so a file named "New Folder" moves the number on.
        CreatedPath = createNumbered(DestFolder, base("QBCommNewFolder"), {}, [](const QString &p) {
            if (QDir().mkdir(p))
                return true;
            if (itemExists(p))
                return false;
            fail(QStringLiteral("cannot create the folder"), p);
        });
        return;
    case NewItemShortcut: {
        if (ShortcutTarget.isEmpty()) {
            // The user says what the shortcut points to and what it is called.
            CreatedPath = NewShortcutHere(ParentWnd, DestFolder);
            return;
        }
        const bool address = IsShortcutAddress(ShortcutTarget);
        const QString ext = address ? QStringLiteral(".desktop") : QString();
        const QString path = FreeNewItemPath(DestFolder, base("QBCommNewShortcut"), ext);
        QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        name.chop(ext.size());
        QString error;
        if (!CreateShortcutTo(DestFolder, ShortcutTarget, name, CreatedPath, &error))
            throw TNewItemError(error.toStdString());
        return;
    }
    default:
        break;
    }
    if (Index < 0 || Index >= FileNewTypes().size())
        return;
    const TFileNew kind = FileNewTypes().at(Index);
    const QString name = NameWanted.isEmpty() ? defaultBase(kind) : NameWanted;
    switch (kind.CreationMode) {
    case cmNullFile:
    case cmDataData:
    case cmDataString: {
        const QByteArray data = kind.CreationMode == cmNullFile ? QByteArray()
                                : kind.CreationMode == cmDataData ? kind.CreationData
                                                                  : kind.CreationMedium.toLatin1();
        CreatedPath = createNumbered(DestFolder, name, kind.Extension, [&](const QString &p) { return makeFile(p, data); });
        return;
    }
    case cmFileName: {
        QFile source(kind.CreationMedium);
        if (!source.open(QIODevice::ReadOnly))
            return; // the template has gone: nothing is made
        CreatedPath = createNumbered(DestFolder, name, kind.Extension, [&](const QString &p) {
            source.seek(0);
            return makeFile(p, {}, &source);
        });
        return;
    }
    case cmCommand:
    case cmUnknown:
        return;
    }
}

} // namespace qb
