// SPDX-License-Identifier: GPL-3.0-or-later
// The maps dialog: which service draws the viewer's static maps, and the API keys of the services
// that need one (kept in the Secret Service, never in the settings file).
#pragma once

#include <QDialog>
#include <QList>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace qb {

class TformMapsSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TformMapsSettings(QWidget *owner = nullptr);

    // Told when the keys could not reach a keyring and live in memory only until the program ends.
    std::function<void()> KeysKeptInMemoryNotice;

    QLabel *lblProvider;
    QComboBox *cbProvider;
    QScrollArea *sbKeys;
    QPushButton *btnOK, *btnCancel;
    // The key edits, in table order of the services that need a key; their "tag" is the service.
    QList<QLineEdit *> KeyEdits;

    // Rebuilds the provider list from the key edits and selects the current service.
    void RebuildProviders();
    // "&OK": false when the chosen service lacks its key (the dialog stays open).
    bool Confirm();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void putStoredKeys();
    void selectCurrentService();
};

// The program's one maps dialog (made on first use, owned by the application), shown modally.
void ShowMapsSettings();
TformMapsSettings *MapsSettingsDialog();

} // namespace qb
