// SPDX-License-Identifier: GPL-3.0-or-later
// The tags, audio properties and embedded pictures of one audio file (TagLib), for the player
// and the playlist writers.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

class QFile;

namespace qb {

class TQBAudioFiles
{
    friend struct TAudioTagReader; // the TagLib reader of the media module
public:
    explicit TQBAudioFiles(const QString &aFilePath);

    // Reads the file: without a reader for it (unknown type, unreadable, not a regular file)
    // everything stays as it was and the path is not stored.
    void setFilepath(const QString &path);
    QString Filepath() const { return FFilepath; }
    // Whether a reader took the file.
    bool IsRead() const { return FRead; }

    QString Artist() const { return FArtist; }
    QString Title() const { return FTitle; }
    QString Album() const { return FAlbum; }
    QString Genre() const { return FGenre; }
    QString Track() const { return FTrack; }
    QString Year() const { return FYear; }
    qint64 FileSize() const { return FFileSize; }
    int DurationSec() const { return FDurationSec; }
    int Bitrate() const { return FBitrate; }
    int Channels() const { return FChannels; }
    int SampleRate() const { return FSampleRate; }
    int PictureCount() const { return int(FPictures.size()); }
    // The picture, a null image outside 0 to PictureCount() - 1.
    QImage GetPicture(int Index) const { return FPictures.value(Index); }

private:
    bool FRead = false;
    int FSampleRate = 0;
    int FDurationSec = 0;
    QString FYear;
    QString FFilepath;
    QString FGenre;
    int FChannels = 0;
    QString FTrack;
    QString FTitle;
    int FBitrate = 0;
    QString FArtist;
    qint64 FFileSize = 0;
    QString FAlbum;
    QList<QImage> FPictures;
};

// Fills a TQBAudioFiles from TagLib (inside the media module).
struct TAudioTagReader {
    static bool read(TQBAudioFiles &into, QFile &file, const QString &path);
};

// An embedded picture's data as JPEG, else as PNG; a null image when neither reads it.
QImage decodeEmbeddedPicture(const QByteArray &data);

} // namespace qb
