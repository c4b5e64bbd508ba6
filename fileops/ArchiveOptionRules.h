// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the archive-creation options, apart from any widget: the seven formats, the lists
// that follow the format, level and method (levels, methods, dictionary and word sizes, solid
// blocks, threads, encryption modes), the output name, the typed volume sizes, the split presets
// and the checks made on OK. The create dialog shows what these give; tests drive them by tables.
#pragma once

#include "models/uNonWinFS.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qb::arcrules
{

using sevenzip::NCompressMethodID;

// One format of the format list; a row's index is what [RecentArcParams] LastFormat stores.
struct TFormatInfo {
    QString Name;
    quint32 LevelsMask = 0; // bit n set: level n is offered
    TArchiveType ArcType = atUnk;
    QList<NCompressMethodID> MethodIDs; // in NCompressMethodID order
    int NumMethods = 0;
    NCompressMethodID DefaultMethod = NCompressMethodID::kCopy;
    QString Extension;    // without TAR pre-packing; a leading ".*" stands for the mask's extension
    QString ExtensionTar; // with TAR pre-packing
    bool Filter = false, Solid = false, MultiThread = false, SFX = false, Encrypt = false,
         EncryptFileNames = false, MonoFile = false;
};

constexpr int FormatCount = 7;
const QList<TFormatInfo> &FormatTable();
// The row `index` of the table; nullptr outside it.
const TFormatInfo *FormatAt(int index);

// The shown name of a method ("PPMd" for both PPMd variants).
QString MethodName(NCompressMethodID method);
// The first method whose name is `text` (case-sensitive), so "PPMd" is kPPMd; -1 when none is.
int MethodIDFromName(const QString &text);

// The named levels: 0 Store, 1 Fastest, 3 Fast, 5 Normal, 7 Maximum, 9 Ultra.
QString LevelName(int level); // empty for an unnamed level
// The level of a shown name, in the current language; -1 for any other text.
int LevelFromText(const QString &text);

// The entries of one list: shown texts, a value for each, and the selected row (-1: none).
struct TChoices {
    QStringList texts;
    QList<quint64> values;
    int selected = -1;
    bool isEmpty() const { return texts.isEmpty(); }
    // The selected value, or `none` when nothing is selected.
    qint64 selectedValue(qint64 none = -1) const
    {
        return selected >= 0 && selected < values.size() ? qint64(values.at(selected)) : none;
    }
    void add(const QString &text, quint64 value)
    {
        texts << text;
        values << value;
    }
};

// A remembered level other than 1, 3, 5, 7 or 9 comes back as 5 ("Store" is never remembered).
int RememberedLevel(int lastLevelUsed);
// The format's named levels, selecting RememberedLevel(lastLevelUsed) (else the first).
TChoices Levels(const TFormatInfo &format, int lastLevelUsed);
// The format's methods (only LZMA, LZMA2 and PPMd while an SFX is made); the default selected.
TChoices Methods(const TFormatInfo &format, bool sfx);
// Values in bytes. `method` and `level` are -1 when nothing is selected.
TChoices DictionarySizes(int method, int level);
TChoices WordSizes(int method, int level);
// Values are solid codes: 0 "Non solid", n (20..36) 2^n bytes, 64 "Solid".
// `dictionary` is the selected dictionary size in bytes, or -1 for none.
TChoices SolidBlockSizes(const TFormatInfo &format, int level, qint64 dictionary);
TChoices ThreadCounts(const TFormatInfo &format, int method, int cpus);
TChoices EncryptionModes(const TFormatInfo &format);

// Whether the SFX box may be used: a format with SFX and no method or LZMA, LZMA2 or PPMd.
bool SfxAllowed(const TFormatInfo &format, int method);

// "n MB", "n KB" or "n B" (whole MiB, else whole KiB, else bytes).
QString SizeText(quint64 bytes);

// The archive's file name from the name mask: its extension replaced by the format's. A
// self-extracting archive keeps the format's extension: its module is a program of this system,
// which names no program ".exe", and the archive in it still opens as one.
QString BuildOutputName(const TFormatInfo &format, const QString &mask, bool tar);

// Typed volume sizes such as "100M 200M" or "650 m"; false when the text cannot be read.
bool ParseVolumesSizes(const QString &text, QList<quint64> &sizes);

// The record's solid block size for a solid code (-1 for nothing selected): 0 not solid,
// 2^code bytes, CompressionDefault (the engine's solid default) for "Solid".
quint64 SolidBlockBytes(int code);

// The split list's entries after "No split", with the size of each volume in bytes.
struct TSplitPreset {
    QString text;
    quint64 bytes = 0;
};
QString NoSplitText();
const QList<TSplitPreset> &SplitPresets();

// Whether OK must first ask about TAR pre-packing (several items or a folder, single-file format).
bool NeedsTarQuestion(const TFormatInfo &format, bool tarUsable, bool tarChecked, bool multipleItems,
                      bool perItemChecked, bool anyFolder);

enum class TPasswordProblem { None, Mismatch, ZipCharSet, ZipTooLong };
// The OK checks of a non-empty password (`revealed`: the confirmation is not asked).
TPasswordProblem CheckPassword(const TFormatInfo &format, const QString &password, const QString &confirmation,
                               bool revealed, const QString &encryptionMode);

// The record's encryption mode: the selected entry without "-" when it is not the first of two
// or more entries; empty otherwise (the format's own default).
QString EncryptModeForRecord(const QStringList &modes, int selected);

} // namespace qb::arcrules
