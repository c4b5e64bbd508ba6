// SPDX-License-Identifier: GPL-3.0-or-later
// The bitmap preview that DWG drawings carry in their header.
#pragma once

#include <QImage>
#include <QString>
#include <stdexcept>

class QIODevice;
class QLabel;

namespace qb {

// A DWG file that cannot be read, or whose preview directory points outside the file.
class TDWGReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the release code and the last bitmap preview of a DWG file. Offsets and sizes from the
// file are checked against the file's length before anything is read or allocated for them.
class TDWGView
{
public:
    QString DWGVersion;
    QLabel *VersionLable = nullptr; // optional: receives the release name
    QImage Image;                   // the preview; null when the drawing has no bitmap preview

    QString DWGFile() const { return m_file; }
    // Reads the preview at once; throws TDWGReadError when the file cannot be read or is malformed.
    void setDWGFile(const QString &path);

    // The same from any device (a whole DWG file from its start).
    static void readPreview(QIODevice &device, QString &version, QImage &image);
    static QString releaseName(const QString &releaseCode);

private:
    QString m_file;
};

} // namespace qb
