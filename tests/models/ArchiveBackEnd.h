// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the 7-Zip archive back-end share: a scripted user answering the questions of
// its operations, and an operation run on its thread, here.
#pragma once

#include "fileops/frmFileOperationsProgress.h"
#include "models/uNonWinFS.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace qbtest
{

// The user, played from a queue of answers (OK once it is empty); every question is recorded.
struct ScriptedUser : qb::IOperationAnswerer {
    QList<qb::TQuestionAnswer> answers;
    QList<qb::TOperationQuestion> asked;
    qb::TQuestionAnswer ask(const qb::TOperationQuestion &q) override
    {
        asked << q;
        return answers.isEmpty() ? qb::TQuestionAnswer{qb::dmmrOK, {}} : answers.takeFirst();
    }
    QStringList keys() const
    {
        QStringList k;
        for (const auto &q : asked)
            k << q.key;
        return k;
    }
};

// Sends the questions of operations that run behind a progress window to `user`, and keeps the
// desktop's alerts quiet. `user` must outlive the test.
inline void answerOperationQuestionsAs(ScriptedUser &user)
{
    qb::TfrmFileOpProgr::questionDialog() = [&user](QWidget *, const qb::TOperationQuestion &q) {
        return user.ask(q);
    };
    qb::TfrmFileOpProgr::desktopAlert() = [](const QString &, const QString &, bool) {};
}

// Runs `op` on the back-end's operation thread, here, on `fs`, with `user` answering its
// questions: `src` the entries or files it works on, `dst` the new name or destination (a path
// below `container`, the archive's own path, names a folder inside it). True when it ended
// without an error.
inline bool runArchiveThread(qb::IOperationAnswerer &user, qb::TThreadOperation op,
                             std::unique_ptr<qb::TArcSevenZipNonWinFS> fs, const QStringList &src = {},
                             const QString &dst = {}, const QString &container = {},
                             const qb::TCompressionInfo &ci = {})
{
    qb::TTrdNonFS thread(false);
    thread.setAnswerer(&user);
    thread.Operation = op;
    thread.aSrcFullPath = src;
    thread.adstFullPath = dst;
    thread.aContainerPath = container;
    thread.FCompressionInfos = ci;
    thread.NonWinFSObject = std::move(fs);
    thread.Execute();
    return !thread.LastOperOnError;
}

// The same on the archive `arc`, opened first (with `password` when it has one).
inline bool runArchiveThreadOn(qb::IOperationAnswerer &user, const QString &arc, qb::TThreadOperation op,
                               const QStringList &src, const QString &dst = {}, const QString &password = {})
{
    auto fs = std::make_unique<qb::TArcSevenZipNonWinFS>();
    fs->Password = password;
    fs->OpenNonWinFS(arc);
    return runArchiveThread(user, op, std::move(fs), src, dst, arc);
}

// The paths of the archive's records, sorted, folders ending in "/".
inline QStringList recordPaths(const qb::TArcSevenZipNonWinFS &fs)
{
    QStringList out;
    for (const qb::TFSItem *r : fs.records())
        out << r->FullPath() + (r->IsFolder ? "/" : "");
    out.sort();
    return out;
}

} // namespace qbtest
