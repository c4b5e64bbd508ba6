// SPDX-License-Identifier: GPL-3.0-or-later
// The Favorites Manager: the system folders and the user's favorites in one list, to open a folder
// in the pane that asked, and to add, edit and remove favorites through a short wizard.
#pragma once

#include "platform/ItemIdList.h"

#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qb {

class TQBFavList;

// What the dialog asks of the pane that opened it (its ChangePath) and of the main window.
struct TFavoritesCaller {
    std::function<void(const PIDL &pidl)> ChangePathPIDL;
    std::function<void(const QString &path)> ChangePathText;
};

class TfrmFavorites : public QDialog
{
    Q_OBJECT
public:
    // Row kinds (the state index of a row).
    static constexpr int StateCollapsed = 1;
    static constexpr int StateExpanded = 0;
    static constexpr int StateSystem = -2;
    static int StateOfFavorite(int i) { return -(i + 3); }
    // Width of the state image (the open or closed mark of a group) before each row's name.
    static constexpr int StateImageWidth = 16;

    explicit TfrmFavorites(TQBFavList *favList, QWidget *parent = nullptr);

    TFavoritesCaller CallingFrame;
    // Rebuilds the main window's favorites bar after each change.
    std::function<void()> TbFavTabsUpdate;

    // Before each showing: the User group is read again from the favorites list.
    void PrepareShowing();

    int RowCount() const;
    int StateOf(int row) const;
    QString RowName(int row) const;
    QString RowPath(int row) const;
    int SystemRow() const;
    int UserRow() const;
    void SelectRow(int row);
    int SelectedRow() const;

    void Expand(int groupRow);
    void Collapse(int groupRow);
    void Toggle(int groupRow);
    // A double click on a row: a group toggles, an entry opens.
    void RowDoubleClicked(int row);
    // Where a group row's state image lies in the list's viewport (empty for an entry).
    QRect StateImageRect(int row) const;

    void Open();
    void AddNew();
    void EditItem();
    void RemoveItem();

    // The System group's folders: home, the XDG user folders, the configuration, data and cache
    // folders, "/" and the temporary folder; those that exist, once, ordered by their own name.
    static QStringList SystemFolders();

    QTreeWidget *ListView1;
    QLabel *lblComment;
    QPushButton *bbAdd, *bbDeleteItem, *bbEditItem, *bbOpen, *bbCancel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void refreshUser();
    void askIconOf(const PIDL &pidl);
    void selectionChanged();
    QTreeWidgetItem *insertRow(int at, const QString &name, const QString &path, int state);
    bool confirmSummary(const QString &path, const QString &alias, const QString &comment);
    int favoriteIndexOf(int row) const { return -StateOf(row) - 3; }

    TQBFavList *FFavList;
    QString NodeSystem, NodeUser;
};

// Opens the dialog (made on first use) modally for a pane; true when a folder was opened.
bool ShowFavoritesManager(TQBFavList *favList, const TFavoritesCaller &caller, const std::function<void()> &tabsUpdate,
                          QWidget *parent = nullptr);

} // namespace qb
