// SPDX-License-Identifier: GPL-3.0-or-later
// PIDL routines: the shell globals, binding a PIDL to its parent folder, the PIDL text form of the
// ini files, names, icons and attributes of items, the texts of find-data columns, file times,
// and the drop effect a folder would answer. Free functions; the globals are set once at start-up
// and read from any thread afterwards.
#pragma once

#include "common/clsQBShellItem.h"
#include "platform/ItemIdList.h"
#include "platform/ShellFolder.h"
#include "platform/ShellTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <stdexcept>

class QMimeData;
class QWidget;

namespace qb {

class IniDocument;

// The error a failed shell call raises (PathToPIDL).
class EOleSysError : public std::runtime_error
{
public:
    EOleSysError(HRESULT code, const QString &message)
        : std::runtime_error(message.toStdString()), ErrorCode(code)
    {
    }
    HRESULT ErrorCode;
};

// Special folders (CSIDL numbers) with a counterpart here.
constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_CONTROLS = 0x0003;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_MYMUSIC = 0x000D;
constexpr int CSIDL_MYVIDEO = 0x000E;
constexpr int CSIDL_BITBUCKET = 0x000A;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_DRIVES = 0x0011;
constexpr int CSIDL_NETWORK = 0x0012;
constexpr int CSIDL_FONTS = 0x0014;
constexpr int CSIDL_TEMPLATES = 0x0015;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_MYPICTURES = 0x0027;
constexpr int CSIDL_PROFILE = 0x0028;

// Known folders by their identifiers.
extern const QString FOLDERID_Libraries;  // {A302545D-DEFF-464B-ABE8-61C8648D939B}: none here
extern const QString FOLDERID_Downloads;  // {374DE290-123F-4565-9164-39C4925E467B}
extern const QString FOLDERID_Documents;  // {FDD39AD0-238F-46AF-ADB4-6C85480369C7}

// Overlay slots of GetOverlayIndexOfPIDL and the theme emblem each one shows.
constexpr int OverlaySlotShare = 0;
constexpr int OverlaySlotLink = 1;
constexpr int OverlaySlotUnreadable = 2;
QString OverlaySlotIconName(int slot);
// `icon` with the emblem of an overlay slot on its lower-left quarter; `icon` as it is for no
// slot. GUI thread only.
QPixmap PixmapWithOverlay(const QPixmap &icon, int slot);

// Shell globals. Control Panel, the System folder and Libraries do not exist here: their
// globals stay nil and every routine copes with nil.
extern IShellFolder DesktopShellFolder;
extern PIDL DesktopPIDL;
extern PIDL DesktopDirPIDL;
extern PIDL MyComputerPIDL;
extern PIDL NetworkPIDL;
extern PIDL RecycleBinPIDL;
extern PIDL ControlPanelPIDL;
extern IShellFolder ControlPanelParentFolder;
extern PIDL ControlPanelChildID;
extern PIDL SystemFolderPIDL;
extern PIDL LibrariesPIDL;
extern bool ShellGlobalsReady;

void InitShellGlobals();

// Binding, freeing, copying.
HRESULT BindToParentOfPIDL(const PIDL &pidl, const IShellFolder &rootFolder, IShellFolder &parentFolder, PIDL &childId);
// Releases a PIDL: the variable becomes nil (the cached globals are never touched by this).
void FreePIDL(PIDL &pidl);
bool FreeWithShellMalloc(PIDL &block);
bool FreeWithShellMalloc(QString &block);
PIDL GetParentPIDL(const PIDL &pidl);
bool ILIsEqual(const PIDL &a, const PIDL &b);
PIDL ILClone(const PIDL &pidl);
PIDL ILCombine(const PIDL &a, const PIDL &b);
int ILGetSize(const PIDL &pidl);

// The text form: "#" and the decimal value of each byte, terminator included.
void PIDLToText(const PIDL &pidl, QString &text);
QString PIDLToText(const PIDL &pidl);
void PIDLToByteString(const PIDL &pidl, QByteArray &bytes);
// The PIDL of a text form; nil when the text is empty, holds anything but "#" groups of decimal
// numbers up to 255, or does not spell a well-formed item-ID list.
PIDL TextToPIDL(const QString &text);

// The ini storage of the text form: pieces of 1024 characters under "<key>-1", "<key>-2", ...
constexpr int PIDLTextPieceLength = 1024;
void WritePIDLTextPieces(IniDocument &ini, const QString &section, const QString &key, const QString &text);
// The joined pieces (read until an empty one); empty when the first is missing.
QString ReadPIDLTextPieces(const IniDocument &ini, const QString &section, const QString &key);
// The PIDL stored under `key`; nil when nothing (or nothing well-formed) is stored.
PIDL ReadPIDLFromIni(const IniDocument &ini, const QString &section, const QString &key);

// Names and parsing.
QString GetChildPIDLDisplayName(const IShellFolder &parentFolder, const PIDL &childId, quint32 flags);
QString GetPIDLDisplayName(const PIDL &pidl);
QString GetPIDLParsingName(const PIDL &pidl);
QString GetPathDisplayName(const QString &path);
// Raises EOleSysError when the path does not parse (a relative or missing path).
PIDL PathToPIDL(QWidget *window, const QString &path);
// The same without raising: nil when the path does not parse.
PIDL TryPathToPIDL(const QString &path);
void GetSpecialFolderPIDL(PIDL &pidl, int csidl);
QString GetSpecialFolderPath(int csidl);
PIDL GetNetworkPIDL();
PIDL GetMyComputerPIDL();
PIDL GetDesktopPIDL();
PIDL GetRecycleBinPIDL();
PIDL GetDesktopDirPIDL();
void GetKnownFolderPIDL(PIDL &pidl, const QString &folderId);
PIDL GetLibrariesPIDL();
PIDL GetControlPanelPIDL();
void GetSystemFolderPIDL(PIDL &pidl);

// Existence and kind.
bool PIDLStillExists(const PIDL &pidl);
bool IsVirtualFolderPIDL(const PIDL &pidl);
bool PIDLIsFolderNotFile(const PIDL &pidl);
bool PIDLIsFile(const PIDL &pidl);

// Attribute tests of one child.
bool ChildPIDLIsFolder(const IShellFolder &parentFolder, const PIDL &childId);
bool ChildPIDLIsLink(const IShellFolder &parentFolder, const PIDL &childId);
bool ChildPIDLIsGhosted(const IShellFolder &parentFolder, const PIDL &childId);
bool ChildPIDLIsShared(const IShellFolder &parentFolder, const PIDL &childId);
bool ChildPIDLIsFileSystem(const IShellFolder &parentFolder, const PIDL &childId);
bool ChildPIDLCanRename(const IShellFolder &parentFolder, const PIDL &childId);
bool ChildPIDLHasSubFolder(const IShellFolder &parentFolder, const PIDL &childId);
bool ChildPIDLIsDropTarget(const IShellFolder &parentFolder, const PIDL &childId);
bool ChildPIDLCanMove(const IShellFolder &parentFolder, const PIDL &childId);
bool ChildPIDLCanLink(const IShellFolder &parentFolder, const PIDL &childId);
bool ChildPIDLCanCopy(const IShellFolder &parentFolder, const PIDL &childId);
bool ChildPIDLCanDelete(const IShellFolder &parentFolder, const PIDL &childId);
bool PIDLIsFolder(const PIDL &pidl);
bool PIDLIsLink(const PIDL &pidl);
bool PIDLIsFileSystem(const PIDL &pidl);
bool FindDataIsDirectory(const WIN32_FIND_DATAW &findData);

// Icons and overlays (indexes of the icon registry).
int GetSysIconIndexOfChildPIDL(const IShellFolder &parentFolder, const PIDL &childId, const PIDL &fullPidl,
                               bool openIcon = false);
int GetSysIconIndexOfPIDL(const PIDL &pidl, bool openIcon = false);
int GetSysIconIndexOfPath(const QString &path);
int QueryOverlayIndexOfPIDL(const PIDL &pidl);
int GetOverlayIndexOfPIDL(const PIDL &pidl, bool zeroIfNone);
bool GetChildPIDLInfoTip(const IShellFolder &parentFolder, const PIDL &childId, QString &tip, const QString &title);

// Find-data texts.
qint64 GetFindDataSize(const WIN32_FIND_DATAW &findData, bool zeroIfNone);
void GetPIDLTypeName(const IShellFolder &parentFolder, const PIDL &childId, const PIDL &fullPidl, QString &text,
                     bool showExtension, const WIN32_FIND_DATAW &findData);
QString FindDataModifiedText(const WIN32_FIND_DATAW &findData);
QString FindDataAccessedText(const WIN32_FIND_DATAW &findData);
QString FindDataCreatedText(const WIN32_FIND_DATAW &findData);
QString FindDataAttributesText(const WIN32_FIND_DATAW &findData);
// The Unix mode an attribute word carries (an archive entry's: the mode in the high 16 bits under
// the 0x8000 mark) as `ls -l` writes it ("drwxr-x---"); empty when it carries none.
QString UnixModeText(quint32 attributes);
// Whether an attribute word is a symbolic link's: the reparse-point bit or a link's Unix mode.
bool IsLinkAttributes(quint32 attributes);
// The user's short date, a blank and the long time; the time is left out at exactly midnight.
QString DefaultDateTimeText(const QDateTime &dateTime);

// File times. An invalid QDateTime stands for the zero date.
bool FileTimeIsSet(const FILETIME &fileTime);
QDateTime FileTimeToLocalDateTime(const FILETIME &fileTime);
FILETIME LocalDateTimeToFileTime(const QDateTime &dateTime);

// The effect a drop would have (asks, never drops): 0, or one of DROPEFFECT_COPY, _MOVE, _LINK.
void QueryDropEffectOnPIDL(const QMimeData *dataObject, QWidget *window, int draggedCount, quint32 &effect,
                           const QPoint &clientPoint, TShiftState shiftState, const PIDL &targetPidl,
                           const PIDL &draggedItemPidl);
void QueryDropEffectOnChildPIDL(const QMimeData *dataObject, QWidget *window, int draggedCount, quint32 &effect,
                                const QPoint &clientPoint, TShiftState shiftState, const PIDL &targetPidl,
                                const PIDL &childId, const PIDL &draggedItemPidl, const IShellFolder &parentFolder);

} // namespace qb
