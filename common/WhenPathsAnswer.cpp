#include "common/WhenPathsAnswer.h"

#include "common/libFileFolderFcts.h"
#include "common/libShellExecute.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QPointer>

namespace qb
{

namespace
{

const CatalogueTexts texts{
    {"QBErrFolderNoAnswer", "The folder does not answer:\r\n%s"},
};

} // namespace

void whenPathsAnswer(QObject *context, TLatestAnswer &latest, const QStringList &paths, std::function<void()> go)
{
    const quint64 ticket = latest.ask();
    // `latest` belongs to `context`: the answer reaches it only while `context` is there.
    TLatestAnswer *answers = &latest;
    runOffGuiWithin<bool>(
        context, PathsAnswerTimeoutMs,
        [paths] {
            for (const QString &path : paths)
                if (!path.isEmpty())
                    pathExists(path);
            return true;
        },
        [answers, ticket, paths, go = std::move(go)](std::optional<bool> answered) {
            if (!answers->isLatest(ticket))
                return;
            if (answered) {
                go();
                return;
            }
            const QString where = paths.isEmpty() ? QString() : ExtractFileDir(paths.first());
            ShowErrorDlg(qbText(QStringLiteral("QBErrFolderNoAnswer")).replace(QLatin1String("%s"), where));
        });
}

} // namespace qb
