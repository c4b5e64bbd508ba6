// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/uQBMetadataMM.h"

#include "platform/FileName.h"
#include "platform/ProgramFolders.h"
#include "platform/TextCatalogue.h"
#include "viewer/ExifTool/ExifTool.h"

#include <QStandardPaths>

#include <unistd.h>

namespace qb {

namespace {

// Turns ExifTool's answer for one file into the text lines of the metadata pane. The short
// FillMetadataLines configures the shared wrapper on first use, then passes it to the longer
// overload, which runs the query and either appends group and tag lines or replaces the list with
// an error and its reason. The reason comes from the wrapper's last failure, so it is read
// straight after the failed query.
const CatalogueTexts uQBMetadataMMTexts{
    {"QBUnexpectedError", "Unexpected error"},
    {"QBArcErrERead", "Error reading from file"},
    {"QBExifToolReason", "Reason"},
    {"QBExifToolNotFound", "ExifTool could not be started"},
    {"QBExifToolTimedOut", "ExifTool did not answer in time; it will be started again"},
    {"QBExifToolEnded", "ExifTool ended unexpectedly; it will be started again"},
    {"QBExifToolNoAnswer", "ExifTool gave no metadata for this file"},
};

QString failureText(ExifToolFailure failure)
{
    switch (failure) {
    case ExifToolFailure::NotStarted:
        return qbText(QStringLiteral("QBExifToolNotFound"));
    case ExifToolFailure::TimedOut:
        return qbText(QStringLiteral("QBExifToolTimedOut"));
    case ExifToolFailure::Ended:
        return qbText(QStringLiteral("QBExifToolEnded"));
    // None shares the general "no metadata" text, so a failed query without a recorded cause still
    // gets a reason.
    case ExifToolFailure::None:
    case ExifToolFailure::NoAnswer:
        break;
    }
    return qbText(QStringLiteral("QBExifToolNoAnswer"));
}

} // namespace

QString defaultExifToolPath()
{
    const QString bundled = appDir() + QLatin1String("Resources/ExifTool/exiftool");
    // Tests for execute permission, not mere existence; a bundled copy that cannot be run gives
    // way to the one on PATH.
    if (::access(fileNameToBytes(bundled).constData(), X_OK) == 0)
        return bundled;
    return QStandardPaths::findExecutable(QStringLiteral("exiftool"));
}

void configureExifToolStayOpen(TExifToolStayOpen &exifTool)
{
    exifTool.setExifToolPath(defaultExifToolPath());
    exifTool.setSelectedGroups({CatOther, CatAuthor, CatImage, CatAudio, CatVideo, CatLocation,
                                CatDocument, CatCamera, CatTime});
    exifTool.setLanguage(QStringLiteral("en"));
}

bool FillMetadataLines(const QString &Filename, QStringList &List, quintptr JobHandle)
{
    // A function-local static is initialised once, even with concurrent callers, so later calls
    // leave the wrapper's settings alone.
    static const bool configured = [] {
        configureExifToolStayOpen(GetExifToolStayOpen());
        return true;
    }();
    Q_UNUSED(configured);
    return FillMetadataLines(GetExifToolStayOpen(), Filename, List, JobHandle);
}

bool FillMetadataLines(TExifToolStayOpen &exifTool, const QString &Filename, QStringList &List,
                       quintptr JobHandle)
{
    exifTool.setParentJobHandle(JobHandle);
    if (!exifTool.GetExifInfo(Filename)) {
        // Lines the caller already had are dropped here, whereas success appends to them.
        List.clear();
        List << qbText(QStringLiteral("QBUnexpectedError")) + QLatin1Char('=')
                    + qbText(QStringLiteral("QBArcErrERead"));
        List << QLatin1String("   ") + qbText(QStringLiteral("QBExifToolReason"))
                    + QLatin1Char('=') + failureText(exifTool.LastFailure());
        return false;
    }
    QString group;
    for (const QString &line : exifTool.TagsSelectedGroups()) {
        // A line without '=' opens a group. For example, "Other" then "Title=A=B" gives
        // "General=-", then an indented line built from the record for group "Other" and tag
        // "Title", as only the first '=' splits.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            group = line;
            // Only the displayed heading is renamed; `group` keeps the original name for the
            // record lookup below.
            const bool other = group.compare(QLatin1String("Other"), Qt::CaseInsensitive) == 0;
            List << (other ? QStringLiteral("General") : group) + QLatin1String("=-");
            continue;
        }
        const TDescValNum tag = exifTool.GetExifInfoRecord(group, line.left(eq));
        List << QLatin1String("   ") + tag.Description + QLatin1Char('=') + tag.Value;
    }
    return true;
}

} // namespace qb
