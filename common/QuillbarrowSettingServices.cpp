// SPDX-License-Identifier: GPL-3.0-or-later
// The settings services: the packer registry, window placements, remembered answers, editors,
// forced view modes and the document viewer's settings.
#include "common/QuillbarrowSetting.h"
#include "common/QuillbarrowSettingDetail.h"

#include "common/NameMaskMatcher.h"
#include "common/SettingsChanges.h"
#include "common/SpTBXSkins.h"
#include "common/libShellExecute.h"
#include "platform/FileOpPrimitives.h"
#include "platform/FileSystem.h"
#include "platform/IniDocument.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMargins>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QVariant>
#include <QWidget>

// ---------------------------------------------------------------------------------------
// Settings services
// ---------------------------------------------------------------------------------------

namespace qb {

using namespace settingsDetail;

QList<TNonWinFSIniRecord> NonWinFSIniRecords;

namespace {

std::unique_ptr<IniDocument> g_nonWinFSIni; // the packer registry's file, once loaded

QString iniInUse()
{
    return IniFileInUse.isEmpty() ? IniFilePath : IniFileInUse;
}

// A whole-name wildcard match ("*", "?", "[set]"), without regard to case; a mask that is
// not a valid pattern matches nothing.
bool wildcardMatch(const QString &name, const QString &mask)
{
    return NameMaskMatcher(mask).matches(name);
}

TNonWinFSIniRecord parseRegistryLine(const QString &key, const QString &rawValue)
{
    TNonWinFSIniRecord record;
    record.Extensions = key.trimmed().toLower();
    const QString value = rawValue.left(264);
    const qsizetype comma = value.indexOf(u',');
    if (comma < 0)
        return record;
    bool ok = false;
    record.Capabilities = value.left(comma).trimmed().toInt(&ok);
    if (!ok)
        throw std::invalid_argument(QStringLiteral("'%1' is not a valid integer value").arg(value.left(comma).trimmed()).toStdString());
    const QString path = value.mid(comma + 1).left(260);
    const QString extension = QFileInfo(path).suffix().toUpper();
    record.PackerPath = path.trimmed();
    record.PIType = extension == u"WCX" ? 1 : extension == u"QBX" ? 2 : 0;
    return record;
}

} // namespace

void LoadNonWinFSIniRecords(const QString &IniFileName, const QString &Section)
{
    if (g_nonWinFSIni)
        return;
    g_nonWinFSIni = std::make_unique<IniDocument>(IniFileName);
    NonWinFSIniRecords.clear();
    QList<QPair<QString, QString>> lines = g_nonWinFSIni->sectionValues(Section);
    if (lines.isEmpty()) {
        const QString def = QLatin1String(DefaultNonWinFSLine);
        const qsizetype eq = def.indexOf(u'=');
        lines << qMakePair(def.left(eq), def.mid(eq + 1));
    }
    for (const auto &[key, value] : lines)
        NonWinFSIniRecords << parseRegistryLine(key, value);
}

bool SaveNonWinFSIniRecords(const QString &Section, QString *error)
{
    if (!g_nonWinFSIni)
        return true;
    // Onto the file as it is now, so that what other units wrote in the meantime survives.
    return UpdateSettingsFile(g_nonWinFSIni->fileName(), [&Section](IniDocument &ini) {
        ini.eraseSection(Section);
        for (const TNonWinFSIniRecord &record : std::as_const(NonWinFSIniRecords))
            ini.writeString(Section, record.Extensions, QString::number(record.Capabilities) + u',' + record.PackerPath);
        *g_nonWinFSIni = ini;
    }, error);
}

void ResetNonWinFSIniRecords()
{
    g_nonWinFSIni.reset();
    NonWinFSIniRecords.clear();
}

namespace {

// The margins of the last framed window seen: the best guess for a window not framed yet.
QMargins g_lastFrameMargins;

// The frame's margins around the client area, as the window manager has them now (none for a
// window that is not shown, or without a window manager).
QMargins frameMargins(const QWidget *form)
{
    const QRect frame = form->frameGeometry(), client = form->geometry();
    const QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
    if (form->isVisible() && !m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0)
        g_lastFrameMargins = m;
    return m;
}

// Where the margins of a window in its normal state are kept while it is maximised (a window
// manager may take the borders off a maximised window).
constexpr const char *NormalMarginsProperty = "qbNormalFrameMargins";

// Follows a window's frame margins in the normal state.
class NormalMarginsWatch : public QObject
{
public:
    static void watch(QWidget *form)
    {
        if (!form->property(NormalMarginsProperty).isValid())
            form->installEventFilter(new NormalMarginsWatch(form));
        note(form);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::WindowStateChange)
            note(static_cast<QWidget *>(watched));
        return false;
    }

private:
    explicit NormalMarginsWatch(QWidget *form)
    {
        connect(form, &QObject::destroyed, this, &QObject::deleteLater);
    }

    static void note(QWidget *form)
    {
        const QRect frame = form->frameGeometry(), client = form->geometry();
        const QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                         frame.bottom() - client.bottom());
        const bool normal = !(form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
        if (normal && form->isVisible() && !m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0)
            form->setProperty(NormalMarginsProperty, QVariant::fromValue(m));
        else if (!form->property(NormalMarginsProperty).isValid())
            form->setProperty(NormalMarginsProperty, QVariant::fromValue(QMargins()));
    }
};

bool knownMargins(const QMargins &m)
{
    return !m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0;
}

// Brings a window placed before it was framed to its frame's place and size once the window
// manager has framed it; then goes.
class FrameSizeKeeper : public QObject
{
public:
    // Not a child of the window: a window's children are its layout's business.
    FrameSizeKeeper(QWidget *form, const QRect &frame) : m_form(form), m_frame(frame)
    {
        forget(form);
        form->setProperty(PropertyName, QVariant::fromValue<QObject *>(this));
        connect(form, &QObject::destroyed, this, &QObject::deleteLater);
        form->installEventFilter(this);
    }

    // Ends the keeper that waits for `form`, when one does.
    static void forget(QWidget *form)
    {
        if (QObject *old = form->property(PropertyName).value<QObject *>()) {
            form->removeEventFilter(old);
            form->setProperty(PropertyName, QVariant());
            old->deleteLater();
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (watched == m_form && (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show)) {
            const QMargins m = frameMargins(m_form);
            if (m_form->isVisible() && knownMargins(m)) {
                QWidget *form = m_form;
                const QRect frame = m_frame;
                forget(form);
                if (!(form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
                    form->resize(frame.size().shrunkBy(m).expandedTo(QSize(1, 1)));
                    // A framed window's position is its frame's.
                    if (form->frameGeometry().topLeft() != frame.topLeft())
                        form->move(frame.topLeft());
                }
            }
        }
        return false;
    }

private:
    static constexpr const char *PropertyName = "qbFrameSizeKeeper";
    QWidget *m_form;
    QRect m_frame;
};

} // namespace

QRect NormalFrameGeometry(const QWidget *Form)
{
    const bool enlarged = Form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (!enlarged)
        return Form->frameGeometry();
    // Enlarged, the frame may have lost its borders: the margins it had in the normal state,
    // else the title bar's height, which stays.
    const QMargins normalMargins = Form->property(NormalMarginsProperty).value<QMargins>();
    const QMargins now = frameMargins(Form);
    const QMargins m = knownMargins(normalMargins) ? normalMargins
                       : knownMargins(now)
                           ? QMargins(qMax(now.left(), 0), now.top(), qMax(now.right(), 0), qMax(now.bottom(), 0))
                           : QMargins();
    const QRect normal = Form->normalGeometry().isValid() ? Form->normalGeometry() : Form->geometry();
    return normal.marginsAdded(m);
}

QRect FrameOnDesktop(QRect Frame, const QRect &Desktop)
{
    if (Frame.top() < Desktop.top() || Frame.top() + Frame.height() > Desktop.top() + Desktop.height())
        Frame.moveTop(Desktop.top());
    if (Frame.left() < Desktop.left() || Frame.left() + Frame.width() > Desktop.left() + Desktop.width())
        Frame.moveLeft(Desktop.left());
    return Frame;
}

void ApplyFrameGeometry(QWidget *Form, const QRect &Frame)
{
    NormalMarginsWatch::watch(Form);
    FrameSizeKeeper::forget(Form);
    const QMargins m = frameMargins(Form);
    if (Form->isVisible() && knownMargins(m)) {
        Form->resize(Frame.size().shrunkBy(m).expandedTo(QSize(1, 1)));
        Form->move(Frame.topLeft()); // a framed window moves by its frame
        return;
    }
    if (!Form->testAttribute(Qt::WA_WState_Created)) {
        // Qt asks the window manager to put the frame there, and sizes the client area to the
        // frame until the frame's margins are known.
        Form->resize(Frame.size());
        Form->move(Frame.topLeft());
    } else {
        // A window made already is placed by its client area: where the frame leaves it, as far
        // as margins seen before tell, put right once it is framed.
        const QMargins guess = g_lastFrameMargins;
        Form->resize(Frame.size().shrunkBy(guess).expandedTo(QSize(1, 1)));
        Form->move(Frame.topLeft() + QPoint(guess.left(), guess.top()));
    }
    new FrameSizeKeeper(Form, Frame);
}

bool SaveFormPlacement(const QString &Section, const QWidget *Form, IniDocument *Ini)
{
    if (!Form || !Form->windowHandle())
        return true;
    const auto writePlacement = [&](IniDocument &ini) {
        const QRect r = NormalFrameGeometry(Form);
        ini.writeBool(Section, QStringLiteral("WinMaximized"), Form->isMaximized());
        ini.writeInteger(Section, QStringLiteral("WinTop"), ScaleTo96(r.top()));
        ini.writeInteger(Section, QStringLiteral("WinLeft"), ScaleTo96(r.left()));
        ini.writeInteger(Section, QStringLiteral("WinWidth"), ScaleTo96(r.width()));
        ini.writeInteger(Section, QStringLiteral("WinHeight"), ScaleTo96(r.height()));
    };
    if (!Ini)
        return UpdateSettingsFile(IniFilePath, writePlacement);
    writePlacement(*Ini);
    return true;
}

void LoadFormPlacement(const QString &Section, int &Left, int &Top, int &Width, int &Height, bool &Maximized,
                       const IniDocument *Ini)
{
    std::unique_ptr<IniDocument> own;
    if (!Ini) {
        own = std::make_unique<IniDocument>(IniFilePath);
        Ini = own.get();
    }
    Maximized = Ini->readBool(Section, QStringLiteral("WinMaximized"), false);
    Top = ScaleFrom96(Ini->readInteger(Section, QStringLiteral("WinTop"), 0));
    Left = ScaleFrom96(Ini->readInteger(Section, QStringLiteral("WinLeft"), 0));
    Width = ScaleFrom96(Ini->readInteger(Section, QStringLiteral("WinWidth"), 0));
    Height = ScaleFrom96(Ini->readInteger(Section, QStringLiteral("WinHeight"), 0));
}

bool RestoreFormPlacement(const QString &Section, QWidget *Form, const IniDocument *Ini)
{
    int left = 0, top = 0, width = 0, height = 0;
    bool maximized = false;
    LoadFormPlacement(Section, left, top, width, height, maximized, Ini);
    if (width <= 0 || height <= 0)
        return false;
    ApplyFrameGeometry(Form, QRect(left, top, width, height));
    if (maximized)
        Form->setWindowState(Form->windowState() | Qt::WindowMaximized);
    return true;
}

int ReadMsgBoxRemChoice(const QString &Key)
{
    const IniDocument ini(iniInUse());
    return ini.readInteger(QStringLiteral("MsgBoxRemChoices"), Key, -1);
}

bool WriteMsgBoxRemChoice(const QString &Key, int Answer, QString *error)
{
    return UpdateSettingsFile(iniInUse(), [&](IniDocument &ini) {
        ini.writeInteger(QStringLiteral("MsgBoxRemChoices"), Key, Answer);
    }, error);
}

bool PathMatchSpecMask(const QString &FileName, const QString &Mask)
{
    return NameMaskMatcher(Mask).matches(QStringView(FileName).mid(FileName.lastIndexOf(u'/') + 1));
}

QString DefaultTextEditorCommand()
{
    // The desktop's application for plain text: the Exec line of its .desktop file,
    // without the field codes that stand for the files.
    const QStringList dirs = {qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share")),
                              QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    QStringList lists = {configHome() + QStringLiteral("/mimeapps.list")};
    for (const QString &dir : dirs)
        lists << dir + QStringLiteral("/applications/mimeapps.list") << dir + QStringLiteral("/applications/defaults.list");
    QString desktopId;
    for (const QString &list : lists) {
        const IniDocument ini(list);
        for (const char *section : {"Default Applications", "Added Associations"}) {
            desktopId = ini.readString(QLatin1String(section), QStringLiteral("text/plain")).section(u';', 0, 0).trimmed();
            if (!desktopId.isEmpty())
                break;
        }
        if (!desktopId.isEmpty())
            break;
    }
    if (desktopId.isEmpty())
        return {};
    for (const QString &dir : dirs) {
        const IniDocument desktop(dir + QStringLiteral("/applications/") + desktopId);
        QString exec = desktop.readString(QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
        if (exec.isEmpty())
            continue;
        static const QRegularExpression fieldCodes(QStringLiteral("\\s*%[fFuUdDnNickvm]"));
        exec.remove(fieldCodes);
        return exec.trimmed();
    }
    return {};
}

namespace
{

// Where a configured editor command splits into program and options: FindCommandExeEnd's
// position, or, for a command that names no existing program as a whole, its first word (programs
// here carry no ".exe" to mark where they end).
qsizetype editorProgramEnd(const QString &command)
{
    const qsizetype end = FindCommandExeEnd(command) - 1;
    if (end < command.size() || isFilePath(command))
        return end;
    const qsizetype blank = command.indexOf(u' ');
    return blank < 0 ? command.size() : blank;
}

QString unquoted(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    return text;
}

QString editorCommandFor(const QString &FileName)
{
    QString command = EditFiles.isEmpty() ? defaultEditor() : EditFiles[0].AppForEdition;
    const bool shift = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
                       QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    if (shift)
        return command;
    for (int i = 1; i < EditFiles.size(); ++i) {
        const QStringList masks = EditFiles[i].ExtensionMask.split(u';');
        if (std::any_of(masks.begin(), masks.end(), [&](const QString &mask) { return PathMatchSpecMask(FileName, mask); }))
            return EditFiles[i].AppForEdition;
    }
    return command;
}

} // namespace

void SplitEditorCommand(const QString &Command, const QString &FileName, QString &Program, QString &Params)
{
    const QString command = Command.trimmed();
    const qsizetype end = editorProgramEnd(command);
    Program = unquoted(command.left(end));
    Params = command.mid(end).trimmed();
    const QString quoted = u'"' + FileName + u'"';
    if (!Params.isEmpty() && Params.contains(QStringLiteral("%1")))
        Params.replace(QStringLiteral("%1"), quoted);
    else
        Params += u' ' + quoted;
}

QStringList EditorCommandArguments(const QString &Command, const QString &FileName)
{
    const QString command = Command.trimmed();
    const qsizetype end = editorProgramEnd(command);
    const QString program = unquoted(command.left(end));
    if (program.isEmpty())
        return {};
    // Only the configured options are split into words; the file name goes in afterwards as
    // one argument (or inside the word that holds "%1"), whatever quotes or blanks it has.
    QStringList arguments{program};
    bool placed = false;
    for (QString word : QProcess::splitCommand(command.mid(end))) {
        if (word.contains(QStringLiteral("%1"))) {
            word.replace(QStringLiteral("%1"), FileName);
            placed = true;
        }
        arguments << word;
    }
    if (!placed)
        arguments << FileName;
    return arguments;
}

void GetEditorForFile(const QString &FileName, QString &Program, QString &Params)
{
    Program.clear();
    Params.clear();
    SplitEditorCommand(editorCommandFor(FileName), FileName, Program, Params);
}

QStringList EditorArgumentsForFile(const QString &FileName)
{
    return EditorCommandArguments(editorCommandFor(FileName), FileName);
}

int GetForcedViewMode(const QString &FileName)
{
    if (!ForcedViewModes)
        return -1;
    const QString name = FileName.section(u'/', -1);
    for (const QString &entry : std::as_const(*ForcedViewModes)) {
        const qsizetype bar = entry.indexOf(u'|');
        if (bar < 0)
            continue;
        bool ok = false;
        int mode = entry.mid(bar + 1).trimmed().toInt(&ok);
        if (!ok)
            mode = 0;
        for (const QString &mask : FromDelimitedText(entry.left(bar), u';')) {
            if (mask.isEmpty())
                continue;
            if (wildcardMatch(name, mask))
                return mode;
        }
    }
    return -1;
}

QString PdfViewerSettingsPath()
{
    return configHome() + QStringLiteral("/zathura/zathurarc");
}

namespace {

// The zathura options that stand for one setting of the PDF viewer, with their values.
QList<QPair<QString, QString>> pdfViewerOptions(const QString &key, const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (key.compare(u"Theme", Qt::CaseInsensitive) == 0)
        return {{QStringLiteral("recolor"), v == u"dark" ? QStringLiteral("true") : QStringLiteral("false")}};
    if (key.compare(u"DefaultDisplayMode", Qt::CaseInsensitive) == 0) {
        // Facing and book views show two pages a row; a book view starts on the right.
        const bool twoPages = v.contains(u"facing") || v.contains(u"book");
        return {{QStringLiteral("pages-per-row"), twoPages ? QStringLiteral("2") : QStringLiteral("1")},
                {QStringLiteral("first-page-column"), v.contains(u"book") ? QStringLiteral("2:2") : QStringLiteral("1:1")}};
    }
    return {}; // no counterpart (such as the interface language): zathura follows the locale
}

// Replaces the line that sets `option` (the name followed by blanks or "="), else appends it.
void setZathuraOption(QStringList &lines, const QString &option, const QString &value)
{
    const QString newLine = QStringLiteral("set ") + option + u' ' + value;
    static const QRegularExpression setLine(QStringLiteral("^set\\s+([^\\s=]+)(?:\\s|=|$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (QString &line : lines) {
        const QRegularExpressionMatch m = setLine.match(line);
        if (m.hasMatch() && m.captured(1).compare(option, Qt::CaseInsensitive) == 0) {
            line = newLine;
            return;
        }
    }
    lines << newLine;
}

} // namespace

bool SetSumatraPDFSetting(const QString &Key, const QString &Value)
{
    const QString path = PdfViewerSettingsPath();
    const QList<QPair<QString, QString>> options = pdfViewerOptions(Key, Value);
    QFile file(path);
    if (options.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly))
        return false; // a missing file is not created
    const QByteArray before = file.readAll();
    QStringList lines = decodeText(before).split(u'\n');
    file.close();
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    for (const auto &[option, value] : options)
        setZathuraOption(lines, option, value);
    const QByteArray after = (lines.join(u'\n') + u'\n').toUtf8();
    // The skin is handed on at every start: a file that says so already is left untouched.
    return after == before || fileprim::saveWholeFile(path, after, nullptr);
}

QStringList LoadSkinsFromFolders(bool applyCurrent)
{
    QStringList registered;
    QStringList folders{AppDir + QStringLiteral("Skins/")};
    if (DataDir != AppDir)
        folders << DataDir + QStringLiteral("Skins/");
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            // A file that is no skin ends the scan: the files after it are not looked at.
            if (SkinManager().AddSkinFromFile(info.absoluteFilePath(), applyCurrent).isEmpty()) {
                qCWarning(lcSettings) << "not a skin file, skins after it are not loaded:" << info.absoluteFilePath();
                return registered;
            }
            registered << info.absoluteFilePath();
        }
    }
    return registered;
}

std::function<void(const QUrl &)> FirstRunPageOpener = [](const QUrl &url) { QDesktopServices::openUrl(url); };

bool OpenFirstRunPage()
{
    const QString marker = IniDir + QStringLiteral("Portable.ini");
    if (!QFileInfo::exists(marker))
        return false;
    IniDocument ini(marker);
    const bool wanted = !ini.readString(QStringLiteral("General"), QStringLiteral("url")).isEmpty();
    if (wanted) {
        if (FirstRunPageOpener)
            FirstRunPageOpener(QUrl(QLatin1String(FirstRunPageUrl)));
        ini.deleteKey(QStringLiteral("General"), QStringLiteral("url"));
    }
    if (!ini.sectionExists(QStringLiteral("General")))
        ini.writeString(QStringLiteral("General"), QString(), QString());
    saveDocument(ini, nullptr);
    return wanted;
}

void DeleteObsoleteFiles()
{
    // Nothing of earlier versions is left beside the program on this system.
}

} // namespace qb
