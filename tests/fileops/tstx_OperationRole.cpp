// SPDX-License-Identifier: GPL-3.0-or-later
// The program's "-QBOperation" role as a child process for the tests: questions are answered
// from QB_TEST_ANSWERS (answer ordinals, comma-separated) and each question's key is printed;
// other modal dialogs are closed at once and reported; the skin in use is printed at the end.
#include "common/DialogRunner.h"
#include "common/SpTBXSkins.h"
#include "fileops/frmFileOperations.h"

#include <QApplication>
#include <QDialog>
#include <cstdio>

using namespace qb;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<int> answers;
    for (const QString &a : qEnvironmentVariable("QB_TEST_ANSWERS").split(u',', Qt::SkipEmptyParts))
        answers << a.toInt();
    TfrmFileOpProgr::questionDialog() = [&answers](QWidget *, const TOperationQuestion &q) {
        std::printf("QUESTION %s\n", qPrintable(q.key));
        std::fflush(stdout);
        return TQuestionAnswer{answers.isEmpty() ? dmmrCancel : TDlgMessModalResult(answers.takeFirst()), {}};
    };
    ScopedModalDialogRunner runner([](QDialog &) {
        std::printf("DIALOG\n");
        std::fflush(stdout);
        return 0;
    });
    const int code = RunOperationRole(app.arguments());
    std::printf("SKIN %s\n", qPrintable(SkinManager().CurrentSkinName()));
    return code;
}
