// SPDX-License-Identifier: GPL-3.0-or-later
// The audio tag reader over TagLib, inside the media module.
#include "viewer/MMTagATLWrapper.h"
#include "viewer/modules/media/MediaEnginesModule.h"

#include "platform/FileName.h"

#include <QFile>

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavpackfile.h>

#include <memory>
#include <unistd.h>

namespace qb {

namespace {

// A read-only stream over a descriptor that is already open, under the file's own name (the
// reader is picked by its extension first, then by its content).
class NamedFileStream : public TagLib::FileStream
{
public:
    // The stream takes over the descriptor and opens it for reading only.
    NamedFileStream(int fd, const QByteArray &name) : TagLib::FileStream(fd, true), m_name(name) {}
    TagLib::FileName name() const override { return m_name.constData(); }

private:
    // Owns the bytes that name() points into, so that pointer stays valid as long as the stream.
    QByteArray m_name;
};

QString text(const TagLib::String &s)
{
    return QString::fromStdWString(s.toWString());
}

QByteArray bytes(const TagLib::ByteVector &v)
{
    // Makes a deep copy, so the result may outlive the TagLib vector, which can be a temporary.
    return QByteArray(v.data(), qsizetype(v.size()));
}

void appendDecoded(QList<QImage> &pictures, const QByteArray &data)
{
    const QImage image = decodeEmbeddedPicture(data);
    // Data that does not decode is dropped, so an index in the list need not match the picture's
    // place in the tag.
    if (!image.isNull())
        pictures << image;
}

void id3v2Pictures(TagLib::ID3v2::Tag *tag, QList<QImage> &pictures)
{
    if (!tag)
        return;
    // The cast passes over frames that carry this id but that TagLib did not parse as pictures.
    for (TagLib::ID3v2::Frame *frame : tag->frameList("APIC"))
        if (auto *apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame))
            appendDecoded(pictures, bytes(apic->picture()));
}

// APE picture items ("Cover Art (...)") hold a description, a NUL, then the picture.
void apePictures(TagLib::APE::Tag *tag, QList<QImage> &pictures)
{
    if (!tag)
        return;
    for (const auto &[key, item] : tag->itemListMap()) {
        if (item.type() != TagLib::APE::Item::Binary
            || !QString::fromStdWString(key.toWString()).startsWith(QLatin1String("COVER ART"), Qt::CaseInsensitive))
            continue;
        const QByteArray data = bytes(item.binaryData());
        // Only the first NUL separates, as the picture may hold more: after "cover.jpg" it is at 9
        // and the picture starts at 10. Without one the item is skipped.
        const qsizetype nul = data.indexOf('\0');
        if (nul >= 0)
            appendDecoded(pictures, data.mid(nul + 1));
    }
}

QList<QImage> embeddedPictures(TagLib::File *file)
{
    QList<QImage> pictures;
    // File types not listed here give an empty list, though read() still takes their text tags.
    if (auto *mp3 = dynamic_cast<TagLib::MPEG::File *>(file)) {
        id3v2Pictures(mp3->ID3v2Tag(), pictures);
    } else if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) {
        const auto list = flac->pictureList();
        // Stepping back before the dereference keeps end() from being read: blocks A, B, C come
        // out as C, B, A, and an empty list ends at once.
        for (auto it = list.end(); it != list.begin();) // the last block first
            appendDecoded(pictures, bytes((*--it)->data()));
    } else if (auto *tta = dynamic_cast<TagLib::TrueAudio::File *>(file)) {
        id3v2Pictures(tta->ID3v2Tag(), pictures);
    } else if (auto *ape = dynamic_cast<TagLib::APE::File *>(file)) {
        apePictures(ape->APETag(), pictures);
    } else if (auto *wv = dynamic_cast<TagLib::WavPack::File *>(file)) {
        apePictures(wv->APETag(), pictures);
    } else if (auto *mpc = dynamic_cast<TagLib::MPC::File *>(file)) {
        apePictures(mpc->APETag(), pictures);
    }
    return pictures;
}

} // namespace

// Nothing is written to `into` before a reader has accepted the file, so a false return leaves it
// as it was. True promises only a reader: tags or audio properties may still be absent, and their
// fields then keep their values.
bool TAudioTagReader::read(TQBAudioFiles &into, QFile &file, const QString &path)
{
    // The content decides first (a misnamed file is still read as what it is), the name next.
    std::unique_ptr<NamedFileStream> stream;
    // Declared after `stream` so that it is destroyed first: the TagLib file reads through that
    // stream, which FileRef does not own.
    TagLib::FileRef ref;
    // An empty name has no extension, which leaves TagLib only the content to go by.
    for (const QByteArray &name : {QByteArray(), fileNameToBytes(path)}) {
        // A duplicate shares its offset with the original, so each round must rewind, and the
        // position of `file` moves too.
        const int fd = ::dup(file.handle()); // each stream closes its own copy
        if (fd < 0)
            return false;
        ::lseek(fd, 0, SEEK_SET);
        auto candidate = std::make_unique<NamedFileStream>(fd, name);
        TagLib::FileRef candidateRef(candidate.get(), true, TagLib::AudioProperties::Average);
        if (!candidateRef.isNull()) {
            // Shares the opened file, which therefore outlives `candidateRef`.
            ref = candidateRef;
            stream = std::move(candidate);
            break;
        }
    }
    if (ref.isNull())
        return false;
    if (TagLib::Tag *tag = ref.tag()) {
        into.FArtist = text(tag->artist());
        into.FAlbum = text(tag->album());
        into.FTitle = text(tag->title());
        into.FGenre = text(tag->genre());
        // TagLib gives 0 for a missing track or year, which becomes an empty text and not "0".
        into.FTrack = tag->track() ? QString::number(tag->track()) : QString();
        into.FYear = tag->year() ? QString::number(tag->year()) : QString();
    }
    if (TagLib::AudioProperties *audio = ref.audioProperties()) {
        into.FDurationSec = audio->lengthInSeconds();
        into.FBitrate = audio->bitrate();
        into.FChannels = audio->channels();
        into.FSampleRate = audio->sampleRate();
    }
    into.FPictures = embeddedPictures(ref.file());
    return true;
}

} // namespace qb
