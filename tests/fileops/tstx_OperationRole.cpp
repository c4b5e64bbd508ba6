// SPDX-License-Identifier: GPL-3.0-or-later
// The program's "-QBOperation" role as a child process for the tests: questions are answered
// from QB_TEST_ANSWERS (answer ordinals, comma-separated) and each question's key is printed;
// other modal dialogs are closed at once and reported; the skin in use is printed at the end.
// With QB_TEST_THROUGH_ENTRY set, the role starts as the program starts it (its entry, with all
// it sets up for the process); with QB_TEST_NO_UNNAMED set, copies write through hidden part
// files, as on a file system without unnamed files.
#include "app/ProgramEntry.h"
#include "common/DialogRunner.h"
#include "common/SpTBXSkins.h"
#include "fileops/frmFileOperations.h"
#include "platform/FileOpPrimitives.h"

#include <QApplication>
#include <QDialog>
#include <cstdio>

using namespace qb;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QB_TEST_NO_UNNAMED"))
        fileprim::FileCopy::setUnnamedFilesAllowed(false);
    QList<int> answers;
    for (const QString &a : qEnvironmentVariable("QB_TEST_ANSWERS").split(u',', Qt::SkipEmptyParts))
        answers << a.toInt();
    TfrmFileOpProgr::questionDialog() = [&answers](QWidget *, const TOperationQuestion &q) {
        std::printf("QUESTION %s\nSAID %s\n", qPrintable(q.key), qPrintable(q.text.simplified()));
        std::fflush(stdout);
        return TQuestionAnswer{answers.isEmpty() ? dmmrCancel : TDlgMessModalResult(answers.takeFirst()), {}};
    };
    ScopedModalDialogRunner runner([](QDialog &) {
        std::printf("DIALOG\n");
        std::fflush(stdout);
        return 0;
    });
    if (qEnvironmentVariableIsSet("QB_TEST_THROUGH_ENTRY"))
        return ProgramEntry(argc, argv);
    QApplication app(argc, argv);
    const int code = RunOperationRole(app.arguments());
    std::printf("SKIN %s\n", qPrintable(SkinManager().CurrentSkinName()));
    return code;
}
