// SPDX-License-Identifier: GPL-3.0-or-later
// The version information of an executable file: company, description, versions, ...
//
// Our own executables carry the program's version; other files have no version block, so
// every field stays empty for them.
#pragma once

#include <QString>

namespace qb {

struct TFileVersionParts {
    QString MajorVersion;
    QString MinorVersion;
    QString Release;
    QString Build;
};

// Splits a FileVersion text at "." (or "," when it has no "."): major, minor, release, and
// everything after the third separator as the build. Blanks stay; a text without either
// separator gives empty parts.
TFileVersionParts SplitFileVersion(const QString &FileVersion);

class TCEVersionInfo
{
public:
    explicit TCEVersionInfo(const QString &FileName);

    // Fills the fields from the file's version block; a file without one leaves them empty.
    void GetInfo(const QString &FName);

    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString Internalname;
    QString LegalCopyright;
    QString LegalTradeMarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString MajorVersion;
    QString MinorVersion;
    QString Release;
    QString Build;
    QString PrivateBuild;
    QString SpecialBuild;
};

} // namespace qb
