// SPDX-License-Identifier: GPL-3.0-or-later
// The drop-down of "Save to files": which algorithms' checksum files to write.
#pragma once

#include <QFrame>
#include <functional>

class QListWidget;
class QPushButton;

namespace qb {

class TfrmPopupChooseHash : public QFrame
{
    Q_OBJECT
public:
    explicit TfrmPopupChooseHash(QWidget *parent = nullptr);

    // Refills the list with `names`, all unchecked.
    void fill(const QStringList &names);
    void setChecked(int row, bool checked);
    QList<int> checkedRows() const;
    int CheckedCount() const { return m_checkedCount; }
    QPushButton *confirmButton() const { return m_confirm; }

Q_SIGNALS:
    void OnConfirmSelection(QObject *sender);

private:
    void confirm();

    QListWidget *m_list;
    QPushButton *m_confirm;
    int m_checkedCount = 0;
};

} // namespace qb
