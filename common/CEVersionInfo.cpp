// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/CEVersionInfo.h"

#include "platform/ProgramFolders.h"

#include <QFileInfo>

namespace qb {

namespace {

// Fills the version fields for the program's own executable and leaves them empty for other files.
// GetInfo clears the fields, asks isOwnExecutable about the path, then takes the texts from
// constants and the version set at build time, which SplitFileVersion cuts into parts. Because it
// clears first, one object can be filled again for another file.
constexpr auto ExecutableName = "quillbarrow";

// The running executable, or the program's executable in its folder (a helper or test
// program asking about the program beside it).
bool isOwnExecutable(const QString &fileName)
{
    // Links are resolved, so a link to the program counts as the program. A missing file gives an
    // empty path and has to stop here, or it would equal the empty path of a missing executable
    // below.
    const QString path = QFileInfo(fileName).canonicalFilePath();
    if (path.isEmpty())
        return false;
    return path == appExecutablePath() ||
           path == QFileInfo(appDir() + QLatin1String(ExecutableName)).canonicalFilePath();
}

} // namespace

TFileVersionParts SplitFileVersion(const QString &FileVersion)
{
    TFileVersionParts parts;
    QChar sep;
    if (FileVersion.contains(u'.'))
        sep = u'.';
    else if (FileVersion.contains(u','))
        sep = u',';
    else
        return parts;
    // Takes the text before the next separator off `rest` (all of it when there is none).
    auto take = [sep](QString &rest) {
        const qsizetype at = rest.indexOf(sep);
        const QString head = at < 0 ? rest : rest.left(at);
        rest = at < 0 ? QString() : rest.mid(at + 1);
        return head;
    };
    // 1.2.3.4.5 gives 1, 2, 3 and 4.5. After the last separator rest becomes empty, so 1.2 leaves
    // Release and Build empty.
    QString rest = FileVersion;
    parts.MajorVersion = take(rest);
    parts.MinorVersion = take(rest);
    parts.Release = take(rest);
    parts.Build = rest;
    return parts;
}

TCEVersionInfo::TCEVersionInfo(const QString &FileName)
{
    GetInfo(FileName);
}

void TCEVersionInfo::GetInfo(const QString &FName)
{
    for (QString *field : {&CompanyName, &FileDescription, &FileVersion, &Internalname, &LegalCopyright,
                           &LegalTradeMarks, &OriginalFilename, &ProductName, &ProductVersion, &Comments,
                           &MajorVersion, &MinorVersion, &Release, &Build, &PrivateBuild, &SpecialBuild})
        field->clear();
    if (!isOwnExecutable(FName))
        return;
    const QString version = QStringLiteral(QB_VERSION);
    FileDescription = QStringLiteral("Quillbarrow file manager");
    FileVersion = version;
    Internalname = QLatin1String(ExecutableName);
    OriginalFilename = QLatin1String(ExecutableName);
    ProductName = QStringLiteral("Quillbarrow");
    ProductVersion = version;
    const TFileVersionParts parts = SplitFileVersion(FileVersion);
    MajorVersion = parts.MajorVersion;
    MinorVersion = parts.MinorVersion;
    Release = parts.Release;
    Build = parts.Build;
}

} // namespace qb
