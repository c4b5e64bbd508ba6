// SPDX-License-Identifier: GPL-3.0-or-later
// The about box: product name and version, licence, donation and home links, and the credits
// page (credits.html beside the program, else the built-in page).
#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QTextBrowser;

namespace qb {

class TFrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmAbout(QWidget *parent = nullptr);

    // Links clicked in the credits page open in the default browser once it is loaded.
    bool FDropToDefaultBrowser = false;
    QTextBrowser *Credits() const { return m_credits; }

    // Opens a link of the page: http, https and mailto only. False when refused.
    static bool OpenCreditsLink(const QUrl &url);
    // The built-in credits page.
    static QString BuiltInCredits();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void languageChanged();
    void loadCredits();
    void applyPageColours();

    QLabel *lblAboutName, *lblAboutVersion, *lblQBLicense, *lblDonate, *lblAboutQBHome;
    QTextBrowser *m_credits;
};

// The one about box, owned by the application, made on first use, shown modally.
void ShowAboutBox();

} // namespace qb
