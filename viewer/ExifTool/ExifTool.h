// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata of any file through ExifTool kept running in its stay-open mode: one request
// at a time over two pipes, each answer a JSON text ended by a ready marker, parsed into one
// list of lines per metadata category.
//
// A group list's first line is the group name; each further line is
// "<tag>=<description>=<printed value>[=<numeric value>]", with backspace, form feed, line
// feed, carriage return and tab written as "\b", "\f", "\n", "\r" and "\t".
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>

class QProcess;

namespace qb {

// ExifTool's family-2 groups that are kept, in this order.
enum TETGroupCategories {
    CatAudio, CatAuthor, CatCamera, CatDevice, CatDocument, CatExifTool, CatImage,
    CatLocation, CatOther, CatPreview, CatPrinting, CatTime, CatUnknown, CatVideo
};
constexpr int ETGroupCategoryCount = 14;
using TETGroupCategoriesArray = QList<TETGroupCategories>;

QString etGroupName(TETGroupCategories group);
// The group of `name` (compared with case), -1 for any other name.
int etGroupOf(const QString &name);

// A single tag looked up in the last answer.
struct TDescValNum {
    QString InternalName;
    QString Description;
    QString Value;
    QString NumericValue;
    bool Exists = false;
    bool HasNumericValue = false;
};

// Why the last request failed.
enum class ExifToolFailure { None, NotStarted, TimedOut, Ended, NoAnswer };

class TExifToolStayOpen
{
public:
    static constexpr int DefaultRequestTimeoutMs = 5000;

    TExifToolStayOpen();
    ~TExifToolStayOpen();
    TExifToolStayOpen(const TExifToolStayOpen &) = delete;
    TExifToolStayOpen &operator=(const TExifToolStayOpen &) = delete;

    // The fixed arguments ExifTool runs with (after its path).
    static QStringList commandArguments();

    bool StartupET(bool aManagePipes);
    // One request for the file; true when the answer had at least two lines.
    bool GetExifInfo(const QString &Filename);
    TDescValNum GetExifInfoRecord(const QString &GroupName, const QString &Name) const;
    void CloseExifTool();

    // The group's lines of the last answer, nullptr when the answer held no such group.
    const QStringList *Tags(TETGroupCategories group) const;
    const QStringList *TagsAudio() const { return Tags(CatAudio); }
    const QStringList *TagsAuthor() const { return Tags(CatAuthor); }
    const QStringList *TagsCamera() const { return Tags(CatCamera); }
    const QStringList *TagsDevice() const { return Tags(CatDevice); }
    const QStringList *TagsDocument() const { return Tags(CatDocument); }
    const QStringList *TagsExifTool() const { return Tags(CatExifTool); }
    const QStringList *TagsImage() const { return Tags(CatImage); }
    const QStringList *TagsLocation() const { return Tags(CatLocation); }
    const QStringList *TagsOther() const { return Tags(CatOther); }
    const QStringList *TagsPreview() const { return Tags(CatPreview); }
    const QStringList *TagsPrinting() const { return Tags(CatPrinting); }
    const QStringList *TagsTime() const { return Tags(CatTime); }
    const QStringList *TagsUnknown() const { return Tags(CatUnknown); }
    const QStringList *TagsVideo() const { return Tags(CatVideo); }
    // Every present group's lines joined in group order, and the same over SelectedGroups.
    const QStringList &TagsAll();
    const QStringList &TagsSelectedGroups();
    // The raw answer of the last request, one entry per line, the ready marker removed.
    const QStringList &ETout() const { return m_etOut; }

    QString Language() const { return m_language; }
    void setLanguage(const QString &language);
    QString ExifToolPath() const { return m_exifToolPath; }
    void setExifToolPath(const QString &path); // taken only while the path is still empty
    QString CurrentFilename() const { return m_currentFileName; }
    TETGroupCategoriesArray SelectedGroups() const { return m_selectedGroups; }
    void setSelectedGroups(const TETGroupCategoriesArray &groups);
    bool ManagePipes() const { return m_managePipes; }
    void setManagePipes(bool manage) { m_managePipes = manage; }
    // Non-zero: an ExifTool started here ends when this process ends.
    quintptr ParentJobHandle() const { return m_parentJobHandle; }
    void setParentJobHandle(quintptr job) { m_parentJobHandle = job; }

    // The own ExifTool's process id and the two pipe ends this side uses (to hand to another
    // process, which gets them as its outside pipes); 0 / -1 when there are none.
    qint64 InternalProcess() const;
    int PipeInputWrite() const { return m_pipeInputWrite; }
    int PipeOutputRead() const { return m_pipeOutputRead; }
    // An ExifTool started by another process: allowed only with ManagePipes false.
    void setPipeToWriteTo(int fd);
    void setPipeToReadFrom(int fd);
    void setProcessFromOutside(qint64 pid);

    bool IsStarted() const { return m_started; }
    ExifToolFailure LastFailure() const { return m_lastFailure; }
    // The whole request (writing, waiting, reading) is bounded by this time.
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }

    // Parses an answer (without its ready marker) into the group lists, as a request does.
    void ParseAnswer(const QByteArray &answer);

private:
    bool startOwnProcess();
    bool exifToolRuns() const;
    std::optional<QByteArray> sendAndReceive(const QByteArray &request, const QString &argument);
    QString turnLockPath() const;
    void abandonConversation(ExifToolFailure why);
    void stopOwnProcess(bool askToQuit);
    void clearGroups();
    void nameTheFileItself(const QString &path);
    QStringList joinGroups(const TETGroupCategoriesArray &groups) const;

    bool m_started = false;
    QString m_language = QStringLiteral("en");
    QString m_exifToolPath;
    std::optional<QStringList> m_tagAllList, m_tagSelectedGroupList;
    QString m_currentFileName;
    TETGroupCategoriesArray m_selectedGroups;
    bool m_managePipes = true;
    qint64 m_processFromOutside = 0;
    quintptr m_parentJobHandle = 0;
    int m_pipeInputWrite = -1;
    int m_pipeOutputRead = -1;
    std::unique_ptr<QProcess> m_process;
    std::array<std::optional<QStringList>, ETGroupCategoryCount> m_groups;
    QStringList m_etOut;
    ExifToolFailure m_lastFailure = ExifToolFailure::None;
    int m_requestTimeoutMs = DefaultRequestTimeoutMs;
};

// The process's single wrapper, made on first use.
TExifToolStayOpen &GetExifToolStayOpen();

} // namespace qb
