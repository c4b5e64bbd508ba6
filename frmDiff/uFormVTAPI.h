// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog in which the user enters a personal VirusTotal key.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace qb {

class TfrmVirusTotalKey : public QDialog
{
    Q_OBJECT
public:
    // `sharedKeyAvailable`: the installation provides a key the user may use instead.
    // The result of the internal-key button (Accepted: the key typed; Rejected: no change).
    static constexpr int UseSharedKey = 2;

    explicit TfrmVirusTotalKey(bool sharedKeyAvailable, QWidget *parent = nullptr);

    QString key() const;
    void setKey(const QString &key);
    QLineEdit *keyEdit() const { return m_edit; }
    QPushButton *doneButton() const { return m_done; }
    QPushButton *internalKeyButton() const { return m_internal; }

    static bool isValidKey(const QString &key);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void keyChanged();

    QLineEdit *m_edit;
    QPushButton *m_done;
    QPushButton *m_internal;
    bool m_sharedKeyAvailable;
};

} // namespace qb
