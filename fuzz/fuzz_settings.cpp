// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the settings file read into the variables and written back, and the texts
// that arrive from outside with it: single-instance frames, command lines, delimited lists.
#include "common/QuillbarrowSetting.h"
#include "common/USingleInst.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdint>
#include <unistd.h>

namespace {

QString scratchFile(const char *name)
{
    return QDir::tempPath() + QStringLiteral("/qb-fuzz-settings-%1-%2").arg(::getpid()).arg(QLatin1String(name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString input = scratchFile("in.ini");
    const QString output = scratchFile("out.ini");
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
    }
    qb::LoadSettings(input);
    QFile::remove(output);
    qb::SaveSettings(output);
    qb::LoadSettings(output);
    QFile::remove(input);
    QFile::remove(output);
    // A file that is no settings file was moved aside by the load.
    const QDir temp(QDir::tempPath());
    for (const QString &aside : temp.entryList({QFileInfo(input).fileName() + QStringLiteral(".broken-*")}, QDir::Files))
        QFile::remove(temp.filePath(aside));

    qb::DecodeCommandLine(bytes);
    const QString text = QString::fromUtf8(bytes);
    qb::CmdLineParamCount(text);
    qb::CmdLineParamStr(3, text);
    qb::FromDelimitedText(text, u'%');
    qb::GetForcedViewMode(text);
    return 0;
}
