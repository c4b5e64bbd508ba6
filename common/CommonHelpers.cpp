// SPDX-License-Identifier: GPL-3.0-or-later
// Text encoding detection and application commands.
#include "common/CommonHelpers.h"

#include "platform/FileName.h"

#include <QFile>
#include <QIODevice>

namespace qb
{

namespace
{
// Tells the encoding of text data, and turns Qt keys and mouse buttons into application command
// numbers. DetectFileEncoding opens the file and hands it to DetectStreamEncoding, which looks for
// a byte-order mark and, finding none, lets IsValidUTF8Stream judge the content. The stream has to
// be seekable, since a failed step rewinds it for the next. The command functions are plain tables
// and share nothing with the detection.
constexpr qint64 BlockSize = 32768;
constexpr qint64 ScanLimit = 1048576;

// Length of the sequence a lead byte starts; 0 for a byte that cannot start one.
int sequenceLength(unsigned char b)
{
    // The top bits give the length: 0xC3 masked with 0xE0 is 0xC0, so two bytes. Continuation
    // bytes (0x80 to 0xBF) and 0xF8 upward match no pattern.
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    if ((b & 0xF8) == 0xF0)
        return 4;
    return 0;
}
} // namespace

bool IsValidUTF8Stream(QIODevice &Stream)
{
    Stream.seek(0);
    bool multiByte = false;
    bool valid = true;
    int pending = 0; // continuation bytes still expected, possibly from the previous block
    qint64 read = 0;
    while (valid) {
        // Past the scan limit only the character in progress is completed.
        const qint64 want = read < ScanLimit ? BlockSize : pending;
        if (want == 0)
            break;
        const QByteArray block = Stream.read(want);
        read += block.size();
        for (char ch : block) {
            const auto b = static_cast<unsigned char>(ch);
            if (pending > 0) {
                if ((b & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                --pending;
                continue;
            }
            const int len = sequenceLength(b);
            if (len == 0) {
                valid = false;
                break;
            }
            if (len > 1)
                multiByte = true;
            pending = len - 1;
        }
        if (block.size() < want)
            break; // end of the stream
    }
    if (pending > 0 && read < ScanLimit)
        valid = false; // the stream ends inside a character
    Stream.seek(0);
    // Plain ASCII is well-formed but has no multi-byte character, so DetectStreamEncoding reports
    // it as Ansi.
    return valid && multiByte;
}

TTextEncoding DetectStreamEncoding(QIODevice &Stream)
{
    // Marks are looked for at the current position, while the content check starts at 0. After a
    // failed comparison the stream returns to start, so the three-byte mark is compared from its
    // first byte.
    const qint64 start = Stream.pos();
    const qint64 left = Stream.size() - start;
    if (left >= 2) {
        const QByteArray two = Stream.read(2);
        if (two == QByteArray("\xFF\xFE", 2))
            return TTextEncoding::Utf16LE;
        if (two == QByteArray("\xFE\xFF", 2))
            return TTextEncoding::Utf16BE;
        Stream.seek(start);
    }
    if (left > 2) {
        if (Stream.read(3) == QByteArray("\xEF\xBB\xBF", 3))
            return TTextEncoding::Utf8;
        Stream.seek(start);
    }
    return IsValidUTF8Stream(Stream) ? TTextEncoding::Utf8 : TTextEncoding::Ansi;
}

TTextEncoding DetectFileEncoding(const QString &AFileName)
{
    QFile file;
    if (!openFileForReading(file, AFileName))
        return TTextEncoding::Ansi;
    return DetectStreamEncoding(file);
}

int AppCommandFromKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Back:
        return APPCOMMAND_BROWSER_BACKWARD;
    case Qt::Key_Forward:
        return APPCOMMAND_BROWSER_FORWARD;
    case Qt::Key_Refresh:
    case Qt::Key_Reload:
        return APPCOMMAND_BROWSER_REFRESH;
    case Qt::Key_Stop:
        return APPCOMMAND_BROWSER_STOP;
    case Qt::Key_Search:
        return APPCOMMAND_BROWSER_SEARCH;
    case Qt::Key_Favorites:
        return APPCOMMAND_BROWSER_FAVORITES;
    case Qt::Key_HomePage:
        return APPCOMMAND_BROWSER_HOME;
    case Qt::Key_VolumeMute:
        return APPCOMMAND_VOLUME_MUTE;
    case Qt::Key_VolumeDown:
        return APPCOMMAND_VOLUME_DOWN;
    case Qt::Key_VolumeUp:
        return APPCOMMAND_VOLUME_UP;
    case Qt::Key_MediaNext:
        return APPCOMMAND_MEDIA_NEXTTRACK;
    case Qt::Key_MediaPrevious:
        return APPCOMMAND_MEDIA_PREVIOUSTRACK;
    case Qt::Key_MediaStop:
        return APPCOMMAND_MEDIA_STOP;
    case Qt::Key_MediaTogglePlayPause:
        return APPCOMMAND_MEDIA_PLAY_PAUSE;
    case Qt::Key_MediaPlay:
        return APPCOMMAND_MEDIA_PLAY;
    case Qt::Key_MediaPause:
        return APPCOMMAND_MEDIA_PAUSE;
    default:
        return 0;
    }
}

int AppCommandFromMouseButton(Qt::MouseButton button)
{
    switch (button) {
    // The same numbers as Key_Back and Key_Forward, so a side button and its key mean one command.
    case Qt::BackButton:
        return APPCOMMAND_BROWSER_BACKWARD;
    case Qt::ForwardButton:
        return APPCOMMAND_BROWSER_FORWARD;
    default:
        return 0;
    }
}

} // namespace qb
