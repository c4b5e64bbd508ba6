// SPDX-License-Identifier: GPL-3.0-or-later
// The save chooser of the hash tool.
#include "frmDiff/uFormPopupChooseHashesToSave.h"

#include "common/QBSynTaskDialog/SynTaskDialogExtZKV.h"

#include "platform/TextCatalogue.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qb {

namespace {
// Shows a list of algorithm names with tick boxes and reports when the user confirms a choice. The
// owner calls fill() with the names, may tick some with setChecked(), and reads checkedRows() once
// OnConfirmSelection arrives. Rows are plain positions in the list given to fill(), so the owner
// must keep that same order to map them back.
const CatalogueTexts uFormPopupChooseHashesToSaveTexts{
    {"QBHashSelectToSave", "Select the algorithms to save"},
    {"QBHashSaveToFiles", "Save to files"},
    {"QBErrNoItemSelected", "Please select at least one item"},
};
} // namespace

TfrmPopupChooseHash::TfrmPopupChooseHash(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("frmPopupChooseHash"));
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(qbText(QStringLiteral("QBHashSelectToSave")), this);
    label->setObjectName(QStringLiteral("lblSelect"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("chklbHashesToSave"));
    // Two columns: entries flow top to bottom and wrap.
    m_list->setFlow(QListView::TopToBottom);
    m_list->setWrapping(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMinimumSize(320, 200);
    m_confirm = new QPushButton(qbText(QStringLiteral("QBHashSaveToFiles")), this);
    m_confirm->setObjectName(QStringLiteral("btnConfirmSaveToFiles"));
    m_confirm->setDefault(true);
    layout->addWidget(label);
    layout->addWidget(m_list);
    layout->addWidget(m_confirm);
    connect(m_confirm, &QPushButton::clicked, this, &TfrmPopupChooseHash::confirm);
}

void TfrmPopupChooseHash::fill(const QStringList &names)
{
    m_list->clear();
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(name, m_list);
        // Without the selectable flag a row can be ticked but not highlighted, so the ticks are
        // the only choice visible.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Setting a state is also what makes the box appear, as an item without one is drawn
        // without a box.
        item->setCheckState(Qt::Unchecked);
    }
}

void TfrmPopupChooseHash::setChecked(int row, bool checked)
{
    // item() gives null for a row outside the list, so such a row is ignored.
    if (QListWidgetItem *item = m_list->item(row))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Gives the ticked positions in ascending order, or an empty list when nothing is ticked.
QList<int> TfrmPopupChooseHash::checkedRows() const
{
    QList<int> rows;
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked)
            rows << i;
    return rows;
}

void TfrmPopupChooseHash::confirm()
{
    // Stored before the signal, so CheckedCount() is already current in the connected slots. It is
    // not updated by later ticking, only by the next confirmation.
    m_checkedCount = int(checkedRows().size());
    if (m_checkedCount > 0) {
        Q_EMIT OnConfirmSelection(this);
        return;
    }
    AppMessageBox(qbText(QStringLiteral("QBErrNoItemSelected")), MB_ICONERROR);
}

} // namespace qb
