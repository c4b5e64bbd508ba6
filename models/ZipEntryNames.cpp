// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/ZipEntryNames.h"

#include "platform/AnsiText.h"
#include "platform/FileName.h"

#include <algorithm>

namespace qb
{

namespace
{

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Systems whose file names are bytes that the zip keeps as they were.
bool madeOnUnix(const QString &hostOS)
{
    return hostOS.compare(QLatin1String("Unix"), Qt::CaseInsensitive) == 0
           || hostOS.compare(QLatin1String("OS/X"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString zipEntryName(const QString &engineName, bool utf8Mark, const QString &hostOS, ZipNameCharset charset,
                     bool &undecoded)
{
    undecoded = false;
    if (isAscii(engineName))
        return engineName;
    if (utf8Mark || madeOnUnix(hostOS)) {
        undecoded = hasEscapedBytes(engineName);
        return engineName;
    }
    const QByteArray bytes = fileNameToBytes(engineName);
    if (charset == ZipNameCharset::Dos437)
        return decodeCp437(bytes);
    QString text;
    if (decodeLocaleText(bytes, text))
        return text;
    undecoded = true;
    return engineName;
}

} // namespace qb
