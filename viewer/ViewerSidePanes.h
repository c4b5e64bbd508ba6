// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer frame's two side panes: "Info" (the metadata lines and the map of the place a
// file was made at) and "Playlist" (the files the viewer walks through).
#pragma once

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListView;
class QMenu;
class QToolButton;
class QTreeView;

namespace qb {

// The metadata lines "<name>=<value>" as two columns; row i is line i.
class TMetadataLinesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TMetadataLinesModel(const QStringList *lines, QObject *parent = nullptr);
    void refresh(); // the lines changed
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const QStringList *m_lines;
    int m_rows = 0;
};

class TViewerInfoPane : public QWidget
{
    Q_OBJECT
public:
    TViewerInfoPane(const QStringList *lines, QWidget *parent = nullptr);

    void refreshLines();
    QTreeView *tree() const { return VSTMetadata; }
    QWidget *mapPanel() const { return pnlMap; }
    QLabel *mapImage() const { return ImgMap; }
    QToolButton *mapProviderButton() const { return btnMapProvider; }
    QMenu *popupMenu() const { return SpTBXPopupMenuMetaData; }

    // The clipboard texts of "Copy all" and "Copy selected line" (the focused row); false when
    // no row has the focus.
    void itCopyMetaAllClick();
    bool itCopyMetaLineClick();

Q_SIGNALS:
    void mapClicked();
    void visibilityChanged(bool visible);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    const QStringList *m_lines;
    TMetadataLinesModel *m_model;
    QTreeView *VSTMetadata;
    QWidget *pnlMap;
    QLabel *ImgMap;
    QToolButton *btnMapProvider;
    QMenu *SpTBXPopupMenuMetaData;
};

// The playlist manager's names, in its order.
class TPlaylistModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void refresh();
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
};

class TViewerPlaylistPane : public QWidget
{
    Q_OBJECT
public:
    explicit TViewerPlaylistPane(QWidget *parent = nullptr);

    QListView *list() const { return SpLBPlaylist; }
    TPlaylistModel *model() const { return m_model; }
    // Rows selected, ascending.
    QList<int> selectedRows() const;
    void selectOnly(int row);

Q_SIGNALS:
    void openClicked();
    void saveClicked();
    void addClicked();
    void removeClicked();
    void rowActivated(int row);
    void filesDropped(const QStringList &paths);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QListView *SpLBPlaylist;
    TPlaylistModel *m_model;
};

} // namespace qb
