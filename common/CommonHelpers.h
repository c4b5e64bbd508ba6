// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by several windows: the encoding of a text file, and the command of an
// application-command event (back, forward, media keys and the side buttons of a mouse).
#pragma once

#include <QString>
#include <Qt>

class QIODevice;

namespace qb
{

// The character sets of text streams, numbered as the line reader numbers them.
enum class TTextEncoding { Ansi = 0, Utf16LE = 1, Utf16BE = 2, Utf8 = 3 };

// The encoding by byte-order mark (the stream left after the mark), else UTF-8 when the content
// is valid UTF-8 (the stream left at its beginning), else ANSI.
TTextEncoding DetectStreamEncoding(QIODevice &Stream);
// Opens the file read-only; ANSI when it cannot be read.
TTextEncoding DetectFileEncoding(const QString &AFileName);
// True when the first MiB of the stream is well-formed UTF-8 holding at least one multi-byte
// character. The stream is rewound to its beginning.
bool IsValidUTF8Stream(QIODevice &Stream);

// Application commands (the numbers of the Windows message that carries them).
enum : int {
    APPCOMMAND_BROWSER_BACKWARD = 1,
    APPCOMMAND_BROWSER_FORWARD = 2,
    APPCOMMAND_BROWSER_REFRESH = 3,
    APPCOMMAND_BROWSER_STOP = 4,
    APPCOMMAND_BROWSER_SEARCH = 5,
    APPCOMMAND_BROWSER_FAVORITES = 6,
    APPCOMMAND_BROWSER_HOME = 7,
    APPCOMMAND_VOLUME_MUTE = 8,
    APPCOMMAND_VOLUME_DOWN = 9,
    APPCOMMAND_VOLUME_UP = 10,
    APPCOMMAND_MEDIA_NEXTTRACK = 11,
    APPCOMMAND_MEDIA_PREVIOUSTRACK = 12,
    APPCOMMAND_MEDIA_STOP = 13,
    APPCOMMAND_MEDIA_PLAY_PAUSE = 14,
    APPCOMMAND_MEDIA_PLAY = 46,
    APPCOMMAND_MEDIA_PAUSE = 47,
};

// The command of a message parameter: bits 16-27.
constexpr int GetAppCommandFromLParam(qint64 lParam)
{
    return int((quint64(lParam) >> 16) & 0xFFF);
}
// The parameter that carries `command` (device bits 0), so events of Qt can use the same handler.
constexpr qint64 MakeAppCommandLParam(int command)
{
    return qint64(command & 0xFFF) << 16;
}
// The commands of a player's media keys (next, previous, stop, play/pause, play, pause).
constexpr bool IsMediaAppCommand(int command)
{
    switch (command) {
    case APPCOMMAND_MEDIA_NEXTTRACK:
    case APPCOMMAND_MEDIA_PREVIOUSTRACK:
    case APPCOMMAND_MEDIA_STOP:
    case APPCOMMAND_MEDIA_PLAY_PAUSE:
    case APPCOMMAND_MEDIA_PLAY:
    case APPCOMMAND_MEDIA_PAUSE:
        return true;
    default:
        return false;
    }
}
// The command of a key or of a mouse button; 0 when it is none.
int AppCommandFromKey(int qtKey);
int AppCommandFromMouseButton(Qt::MouseButton button);

} // namespace qb
