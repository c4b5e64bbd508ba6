// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/WhenPathsAnswer.h"

#include "common/libFileFolderFcts.h"
#include "common/libShellExecute.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QPointer>

#include <atomic>
#include <memory>

namespace qb
{

namespace
{

const CatalogueTexts texts{
    {"QBErrFolderNoAnswer", "The folder does not answer:\r\n%s"},
};

} // namespace

void whenPathsAnswer(QObject *context, TLatestAnswer &latest, const QStringList &paths, std::function<void()> go,
                     int itemCount)
{
    const quint64 ticket = latest.ask();
    // `latest` belongs to `context`: the answer reaches it only while `context` is there.
    TLatestAnswer *answers = &latest;
    // The path the worker is looking at: when time runs out, the one that did not answer.
    auto looking = std::make_shared<std::atomic<int>>(0);
    runOffGuiWithin<bool>(
        context, PathsAnswerTimeoutMs,
        [paths, looking] {
            for (int i = 0; i < paths.size(); ++i) {
                looking->store(i);
                if (!paths[i].isEmpty())
                    pathExists(paths[i]);
            }
            return true;
        },
        [answers, ticket, paths, itemCount, looking, go = std::move(go)](std::optional<bool> answered) {
            if (!answers->isLatest(ticket))
                return;
            if (answered) {
                go();
                return;
            }
            const int i = looking->load();
            const QString path = paths.value(i);
            // An item is named by its folder; a folder the action needs, by itself.
            const QString where = i < itemCount ? ExtractFileDir(path) : path;
            ShowErrorDlg(qbText(QStringLiteral("QBErrFolderNoAnswer")).replace(QLatin1String("%s"), where));
        });
}

} // namespace qb
