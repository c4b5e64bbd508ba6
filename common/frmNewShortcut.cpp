// SPDX-License-Identifier: GPL-3.0-or-later
// The new-shortcut dialog and the making of a shortcut from a typed target.
#include "common/frmNewShortcut.h"

#include "common/DialogRunner.h"
#include "common/SpTBXSkinsHelper.h"
#include "common/libFileFolderFcts.h"
#include "platform/DesktopApplications.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>

namespace qb
{

// Turns a typed target and name into a shortcut on disk, from the dialog or by a direct call of
// CreateShortcutTo. In the dialog, each edit of the target refreshes the proposed name and the OK
// button, and accept hands both texts to CreateShortcutTo, which does the checking and the
// writing. A refusal comes back as catalogue text and leaves the dialog open. A success puts the
// new path in m_created, which NewShortcutHere returns once the dialog has closed as accepted.
static const CatalogueTexts frmNewShortcutTexts{
    {"QBNewShortcutNoTarget", "Type the location of an item, or a web address."},
    {"QBNewShortcutMissing", "The item \"%1\" does not exist."},
    {"QBNewShortcutSelf", "A folder cannot hold a shortcut to itself."},
    {"QBNewShortcutNoName", "Type a name for the shortcut."},
    {"QBNewShortcutBadName", "\"%1\" cannot be the name of a file."},
    {"QBNewShortcutTaken", "An item named \"%1\" already exists here."},
    {"QBNewShortcutFailed", "The shortcut could not be made: %1"},
    {"QBNewShortcutPick", "Choose the item the shortcut points to"},
};

namespace
{

// Returns false in every case, so a caller can set the message and leave in one statement. A null
// `error` drops the text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Keeps a lone slash, the root folder: "/srv/a//" becomes "/srv/a", and "//" stops at "/".
QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The absolute path a typed target stands for (no links resolved, "." and ".." folded).
QString targetPath(const QString &destFolder, const QString &target)
{
    QString path = target;
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();
    // mid(1) drops just the tilde, so "~/x" becomes the home folder plus "/x". A form like "~name"
    // is not expanded and counts as a relative path.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // "../b" typed for "/srv/a" becomes "/srv/a/../b", which cleanPath folds to "/srv/b".
    if (!path.startsWith(QLatin1Char('/')))
        path = destFolder + QLatin1Char('/') + path;
    return QDir::cleanPath(path);
}

// Accepts what can be one new entry in a folder: "." and ".." already stand for folders, a slash
// would lead into another folder, and a null character would end the name early in a system call.
bool plainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The name a target proposes: a path's last part, an address's host.
QString proposedName(const QString &target)
{
    const QString text = target.trimmed();
    if (text.isEmpty())
        return {};
    if (IsShortcutAddress(text)) {
        const QUrl url(text);
        return url.host().isEmpty() ? url.scheme() : url.host();
    }
    // Trailing slashes go first, so "/srv/docs/" proposes "docs". A last part that cannot be a
    // name, such as "..", proposes nothing, and OK stays disabled until the user types a name.
    const QString name = ExtractFileName(withoutTrailingSlashes(text));
    return plainName(name) ? name : QString();
}

} // namespace

bool IsShortcutAddress(const QString &target)
{
    const QString text = target.trimmed();
    const int colon = int(text.indexOf(QLatin1Char(':')));
    // Needs at least two characters before the colon, so text without a colon (-1) and a
    // drive-like "C:" are not addresses. Text starting with "/" or "~" is a path wherever its
    // colon stands.
    if (colon < 2 || text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('~')))
        return false;
    const QString scheme = text.left(colon);
    if (!scheme[0].isLetter())
        return false;
    // These are the characters a URL scheme may hold. "my notes: a.txt" fails on the space and
    // stays a path.
    for (QChar c : scheme) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    }
    const QUrl url(text);
    // A file address names a local item, so it is left to the symbolic link branch.
    return url.isValid() && scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) != 0;
}

bool CreateShortcutTo(const QString &destFolder, const QString &target, const QString &name, QString &createdPath,
                      QString *error)
{
    // Cleared before the first check, so the path is empty after every refusal, even if the caller
    // passes a variable that was used before.
    createdPath.clear();
    const QString typed = target.trimmed();
    if (typed.isEmpty())
        return fail(error, qbText(QStringLiteral("QBNewShortcutNoTarget")));
    if (name.isEmpty())
        return fail(error, qbText(QStringLiteral("QBNewShortcutNoName")));
    if (!plainName(name))
        return fail(error, qbText(QStringLiteral("QBNewShortcutBadName")).arg(displayFileName(name)));
    const QString folder = withoutTrailingSlashes(destFolder);
    // Addresses are handled before any path logic, as nothing on disk has to exist for them.
    if (IsShortcutAddress(typed)) {
        // The suffix is added only when absent: "Site" and "Site.desktop" both give the file
        // "Site.desktop". The test for a taken name uses this full file name, so an existing item
        // called "Site" does not block it.
        const QString file = name.endsWith(QLatin1String(".desktop")) ? name : name + QStringLiteral(".desktop");
        const QString path = folder + QLatin1Char('/') + file;
        if (pathExists(path))
            return fail(error, qbText(QStringLiteral("QBNewShortcutTaken")).arg(displayFileName(file)));
        DesktopEntry link;
        link.type = QStringLiteral("Link");
        link.name = name;
        // The encoded form keeps spaces and non-ASCII characters out of the entry: a space in the
        // path becomes %20.
        link.url = QUrl(typed).toString(QUrl::FullyEncoded);
        link.icon = QStringLiteral("text-html");
        QString why;
        if (!writeDesktopEntry(path, link, false, &why))
            return fail(error, qbText(QStringLiteral("QBNewShortcutFailed")).arg(why));
        createdPath = path;
        return true;
    }
    const QString to = targetPath(folder, typed);
    if (!pathExists(to))
        return fail(error, qbText(QStringLiteral("QBNewShortcutMissing")).arg(displayFileName(typed)));
    // Both sides are cleaned paths, so they compare as text: "." typed for "/srv/a" resolves to
    // "/srv/a" and is refused.
    if (to == QDir::cleanPath(folder))
        return fail(error, qbText(QStringLiteral("QBNewShortcutSelf")));
    const QString path = folder + QLatin1Char('/') + name;
    if (pathExists(path))
        return fail(error, qbText(QStringLiteral("QBNewShortcutTaken")).arg(displayFileName(name)));
    // Passes the resolved path and not the typed text: "b.txt" typed for "/srv/a" is linked as
    // "/srv/a/b.txt". A result other than 0 is an error number for errnoText.
    const int rc = createSymbolicLink(to, path);
    if (rc != 0)
        return fail(error, qbText(QStringLiteral("QBNewShortcutFailed")).arg(errnoText(rc)));
    createdPath = path;
    return true;
}

QString NewShortcutHere(QWidget *parent, const QString &destFolder)
{
    // Widgets need a QApplication; without one the result is empty, the same as after a cancel.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return {}; // nobody to ask
    TfrmNewShortcut dialog(destFolder, parent);
    return runModalDialog(dialog) == QDialog::Accepted ? dialog.CreatedPath() : QString();
}

TfrmNewShortcut::TfrmNewShortcut(const QString &destFolder, QWidget *parent)
    : QDialog(parent ? parent : QApplication::activeWindow()), m_destFolder(destFolder)
{
    setObjectName(QStringLiteral("frmNewShortcut"));
    setWindowTitle(tr("Create Shortcut"));
    setModal(true);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(12, 12, 12, 12);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(6);
    lblTarget = new QLabel(tr("Type the &location of the item, or a web address:"), this);
    lblTarget->setObjectName(QStringLiteral("lblTarget"));
    edtTarget = new QLineEdit(this);
    edtTarget->setObjectName(QStringLiteral("edtTarget"));
    edtTarget->setMinimumWidth(360);
    edtTarget->setClearButtonEnabled(true);
    lblTarget->setBuddy(edtTarget);
    SetEditAutoComplete(edtTarget, false, destFolder);
    btnBrowse = new QPushButton(tr("&Browse..."), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    grid->addWidget(lblTarget, 0, 0, 1, 2);
    grid->addWidget(edtTarget, 1, 0);
    grid->addWidget(btnBrowse, 1, 1);
    grid->setRowMinimumHeight(2, 8);
    lblName = new QLabel(tr("Type a &name for this shortcut:"), this);
    lblName->setObjectName(QStringLiteral("lblName"));
    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    lblName->setBuddy(edtName);
    grid->addWidget(lblName, 3, 0, 1, 2);
    grid->addWidget(edtName, 4, 0);
    main->addLayout(grid);

    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    // Error texts can quote the typed name or target, which must appear literally and not as
    // markup.
    lblError->setTextFormat(Qt::PlainText);
    lblError->hide();
    main->addWidget(lblError);
    main->addStretch(1);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    btnOK = new QPushButton(tr("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(tr("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *b : {btnOK, btnCancel}) {
        b->setMinimumWidth(90);
        row->addWidget(b);
    }
    main->addLayout(row);

    // textChanged also fires for setText, so a target set by browse proposes a name just like a
    // typed one.
    connect(edtTarget, &QLineEdit::textChanged, this, &TfrmNewShortcut::targetEdited);
    // textEdited fires only for the user's own edits, so a proposed name does not count as typed.
    // Emptying the field resets the flag, and the next change of the target proposes a name again.
    connect(edtName, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_nameTyped = !text.isEmpty();
        updateButtons();
    });
    connect(edtName, &QLineEdit::textChanged, this, &TfrmNewShortcut::updateButtons);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmNewShortcut::browse);
    connect(btnOK, &QPushButton::clicked, this, &TfrmNewShortcut::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmNewShortcut::reject);
    setTabOrder(edtTarget, btnBrowse);
    setTabOrder(btnBrowse, edtName);
    setTabOrder(edtName, btnOK);
    setTabOrder(btnOK, btnCancel);
    // Both fields are still empty, so OK starts out disabled.
    updateButtons();
    TextCatalogue::instance().translateForm(this);
}

void TfrmNewShortcut::showEvent(QShowEvent *event)
{
    // Runs before the palette is read, so the red below is set on top of the skin's colours.
    ApplyThemeToControlTree(this);
    // Errors in the skin's own warning colour would vanish on some skins: red on a dark skin
    // is lightened so it reads.
    QPalette pal = lblError->palette();
    pal.setColor(QPalette::WindowText, IsDarkSkin() ? QColor(0xFF, 0x80, 0x80) : QColor(0xC0, 0x00, 0x00));
    lblError->setPalette(pal);
    edtTarget->setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
}

void TfrmNewShortcut::targetEdited(const QString &text)
{
    // The message was about the previous target, so it goes at the first change.
    lblError->hide();
    if (!m_nameTyped)
        edtName->setText(proposedName(text));
    // Called directly because the name field sends no signal when its text stays the same, as it
    // does with a typed name.
    updateButtons();
}

void TfrmNewShortcut::browse()
{
    QFileDialog picker(this, qbText(QStringLiteral("QBNewShortcutPick")), m_destFolder);
    picker.setObjectName(QStringLiteral("dlgPickTarget"));
    picker.setOption(QFileDialog::DontUseNativeDialog);
    picker.setFileMode(QFileDialog::ExistingFile);
    // Hidden entries and special files are listed too, since a shortcut may point to them.
    picker.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Setting the text runs targetEdited, which also proposes the name.
    if (runModalDialog(picker) == QDialog::Accepted && !picker.selectedFiles().isEmpty())
        edtTarget->setText(picker.selectedFiles().first());
}

// The target is tested trimmed, as CreateShortcutTo trims it too, while the name is tested as
// typed. Only emptiness counts here; the other checks wait for accept.
void TfrmNewShortcut::updateButtons()
{
    btnOK->setEnabled(!edtTarget->text().trimmed().isEmpty() && !edtName->text().isEmpty());
}

void TfrmNewShortcut::showError(const QString &text)
{
    lblError->setText(text);
    lblError->show();
}

// Reaches the base accept only after the shortcut exists, so an accepted dialog has its path in
// m_created. After a refusal both fields keep their text, and the user can correct them and try
// again.
void TfrmNewShortcut::accept()
{
    QString error;
    if (!CreateShortcutTo(m_destFolder, edtTarget->text(), edtName->text(), m_created, &error)) {
        showError(error);
        return;
    }
    QDialog::accept();
}

} // namespace qb
