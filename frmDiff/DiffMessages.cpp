// Message boxes of the compare tool.
#include "frmDiff/DiffMessages.h"

#include <QApplication>

namespace qb {

namespace {
DiffMessageAnswerer &answerer()
{
    // Constructed on the first call, so it exists even when used during another file's static
    // initialisation.
    static DiffMessageAnswerer a;
    return a;
}
} // namespace

QMessageBox::StandardButton diffMessage(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                        QMessageBox::StandardButtons buttons)
{
    // A set answerer replaces the box: its return value is the answer.
    if (answerer())
        return answerer()(parent, icon, text, buttons);
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}

void setDiffMessageAnswerer(DiffMessageAnswerer a)
{
    // Replaces the previous answerer; one that tests false brings the message box back.
    answerer() = std::move(a);
}

} // namespace qb
