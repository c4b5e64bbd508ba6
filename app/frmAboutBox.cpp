// SPDX-License-Identifier: GPL-3.0-or-later
// About box.
#include "app/frmAboutBox.h"

#include "common/CEVersionInfo.h"
#include "common/DialogRunner.h"
#include "common/QuillbarrowSetting.h"
#include "common/SpTBXSkinsHelper.h"
#include "platform/IconRegistry.h"
#include "platform/TextCatalogue.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace qb {

namespace {

// Fallback English texts and web addresses, each under the key that the constructor and
// languageChanged() hand to qbText(). The addresses are entries too, so a changed one still has to
// pass the scheme check in OpenCreditsLink() before it opens.
const CatalogueTexts frmAboutBoxTexts{
    {"frmAboutCaption", "About Quillbarrow"},
    {"frmAboutTagLine", "A dual-pane file manager for the Linux desktop"},
    {"frmAboutLicense", "Licence"},
    {"frmAboutDonate", "Support the project"},
    {"QBWebSite", "https://www.quillbarrow.org/"},
    {"QBWebSiteLicense", "https://www.quillbarrow.org/license/"},
    {"QBWebSiteDonate", "https://www.quillbarrow.org/donate/"},
    {"QBPortable", "Portable"},
};

// Builds a label whose link is opened by OpenCreditsLink() and not by Qt. Both strings are
// escaped, so an & or a quote in an address cannot break the href attribute. The two-argument
// arg() fills both places in one pass, so a percent sequence inside the address is not taken for a
// place marker.
QLabel *linkLabel(const QString &name, const QString &text, const QString &address, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text.toHtmlEscaped()));
    label->setToolTip(address);
    // QLabel emits linkActivated only while this is off; switched on, links would open directly
    // and skip the scheme check.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString &link) { TFrmAbout::OpenCreditsLink(QUrl(link)); });
    return label;
}

} // namespace

TFrmAbout::TFrmAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(qbText(QStringLiteral("frmAboutCaption")));
    auto *layout = new QVBoxLayout(this);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("imgAboutIcon"));
    // The program's own icon, also in an administrator's instance (whose windows carry a key).
    icon->setPixmap(ProgramIcon().pixmap(48, 48));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    lblAboutName = new QLabel(this);
    lblAboutName->setObjectName(QStringLiteral("lblAboutName"));
    QFont big = lblAboutName->font();
    big.setBold(true);
    // Relative to the inherited font: a 10 point default gives a 20 point name.
    big.setPointSizeF(big.pointSizeF() * 2);
    lblAboutName->setFont(big);
    lblAboutVersion = new QLabel(this);
    lblAboutVersion->setObjectName(QStringLiteral("lblAboutVersion"));
    auto *tagLine = new QLabel(qbText(QStringLiteral("frmAboutTagLine")), this);
    tagLine->setObjectName(QStringLiteral("lblAboutTagLine"));
    QFont bold = tagLine->font();
    bold.setBold(true);
    tagLine->setFont(bold);
    const QString home = qbText(QStringLiteral("QBWebSite"));
    lblAboutQBHome = linkLabel(QStringLiteral("lblAboutQBHome"), home, home, this);
    lblQBLicense = linkLabel(QStringLiteral("lblQBLicense"), qbText(QStringLiteral("frmAboutLicense")),
                             qbText(QStringLiteral("QBWebSiteLicense")), this);
    lblDonate = linkLabel(QStringLiteral("lblDonate"), qbText(QStringLiteral("frmAboutDonate")),
                          qbText(QStringLiteral("QBWebSiteDonate")), this);
    // The order of this list is the order on screen from top to bottom. The casts give the braced
    // list the single element type that the loop needs.
    for (QWidget *w : {static_cast<QWidget *>(lblAboutName), static_cast<QWidget *>(lblAboutVersion),
                       static_cast<QWidget *>(tagLine), static_cast<QWidget *>(lblAboutQBHome),
                       static_cast<QWidget *>(lblQBLicense), static_cast<QWidget *>(lblDonate)})
        texts->addWidget(w);
    header->addLayout(texts, 1);
    layout->addLayout(header);

    m_credits = new QTextBrowser(this);
    m_credits->setObjectName(QStringLiteral("WebBrowser1"));
    // Stops the browser from loading a clicked link into its own page; anchorClicked is still
    // emitted and the handler below decides.
    m_credits->setOpenLinks(false);
    m_credits->setOpenExternalLinks(false);
    connect(m_credits, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (FDropToDefaultBrowser)
            OpenCreditsLink(url);
    });
    layout->addWidget(m_credits, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // Needs both labels, and loadCredits() needs m_credits, so these calls come after the widgets
    // are built.
    languageChanged();
    loadCredits();
    TextCatalogue::instance().translateForm(this);
    resize(480, 420);
}

// Opens web and mail links with the desktop's handler. Anything else, such as a file: address or a
// relative link with an empty scheme, gives false and nothing is started. QUrl stores the scheme
// in lower case, so "HTTPS:" passes as well.
bool TFrmAbout::OpenCreditsLink(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("mailto")))
        return false;
    return QDesktopServices::openUrl(url);
}

QString TFrmAbout::BuiltInCredits()
{
    return QStringLiteral(
        "<h3>Quillbarrow</h3>"
        "<p>Built with Qt, the 7-Zip engine, OpenSSL, librhash, mhash, Crypto++, QScintilla, Poppler, TagLib, "
        "libvlc, GStreamer, ExifTool and QtKeychain. Icons come from the desktop's icon theme.</p>"
        "<p>Thanks to everyone who reports problems and translates the program.</p>"
        "<p><a href=\"https://www.quillbarrow.org/\">www.quillbarrow.org</a></p>");
}

// Builds the name afresh on each call, so the portable suffix cannot pile up: an empty ProductName
// in portable mode gives "Quillbarrow (Portable)" with the fallback text.
void TFrmAbout::languageChanged()
{
    const TCEVersionInfo info(QCoreApplication::applicationFilePath());
    QString name = info.ProductName.isEmpty() ? QStringLiteral("Quillbarrow") : info.ProductName;
    if (PortableMode)
        name += QStringLiteral(" (") + qbText(QStringLiteral("QBPortable")) + QLatin1Char(')');
    lblAboutName->setText(name);
    lblAboutVersion->setText(info.ProductVersion);
}

void TFrmAbout::loadCredits()
{
    // While this is false the anchorClicked handler ignores links; it is set again once the page
    // is in place.
    FDropToDefaultBrowser = false;
    // No separator is added, so AppDir has to end with one.
    QFile file(AppDir + QStringLiteral("credits.html"));
    // With an empty AppDir the name would be relative to the working directory, so the file is not
    // even opened then. At most 1 MiB is read and the rest is dropped; a file that cannot be
    // opened gives the built-in credits.
    if (!AppDir.isEmpty() && file.open(QIODevice::ReadOnly))
        // Shown as rich text only: nothing in it is run, and nothing is fetched.
        m_credits->setHtml(QString::fromUtf8(file.read(1024 * 1024)));
    else
        m_credits->setHtml(BuiltInCredits());
    applyPageColours();
    FDropToDefaultBrowser = true;
}

// Sets the page background from skin role 1 and its text from role 0. The palette is a copy, so it
// takes effect only when set back.
void TFrmAbout::applyPageColours()
{
    QPalette palette = m_credits->palette();
    palette.setColor(QPalette::Base, GetSkinRoleQColor(1));
    palette.setColor(QPalette::Text, GetSkinRoleQColor(0));
    m_credits->setPalette(palette);
}

void TFrmAbout::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        languageChanged();
    QDialog::changeEvent(event);
}

void TFrmAbout::showEvent(QShowEvent *event)
{
    // The theme goes over the whole tree first, so that the page colours set next have the last
    // word. Doing this on each show lets a box that is kept between calls pick up a changed skin.
    ApplyThemeToControlTree(this);
    applyPageColours();
    QDialog::showEvent(event);
}

// Creates the box on the first call and reuses it later, so the credits are not read again by the
// constructor. The QPointer turns null if the box is deleted, and the next call then makes a new
// one.
void ShowAboutBox()
{
    static QPointer<TFrmAbout> box;
    if (!box) {
        box = new TFrmAbout;
        // The box has no parent to delete it, so it is released when the application quits.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, box.data(), &QObject::deleteLater);
    }
    runModalDialog(*box);
}

} // namespace qb
