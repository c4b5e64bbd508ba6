// SPDX-License-Identifier: GPL-3.0-or-later
// The project's news feed: one RSS 2.0 fetch per process, its items offered in a menu.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QMenu;

namespace qb {

class HttpAccess;
class HttpReply;

struct TRSSFeedEntryRec {
    QString Title;
    QString Link;
    QString PubDate;
};
using TRSSFeedRec = QList<TRSSFeedEntryRec>;

// Reads the items of an RSS 2.0 document (channel/item: title, link, pubDate). False for a
// document that is not well-formed XML or that carries a document type declaration (entity
// definitions are never expanded).
bool ParseRSSFeed(const QByteArray &xml, TRSSFeedRec &items);

// The one fetcher of the process. Its fetch runs on the GUI thread's network manager; the
// result stays until the program ends, and a failed fetch is not tried again.
class TRSSFeedFetcher : public QObject
{
    Q_OBJECT
public:
    // The fetcher, made with `url` on the first call (later calls ignore the url).
    static TRSSFeedFetcher *RSSFetchInstance(const QString &url);
    // Starts the fetch unless it was started before.
    void StartFetch();
    bool IsFetchCompleted() const { return FFetchCompleted; }
    bool IsThreadRunning() const { return FIsThreadRunning; }
    const TRSSFeedRec &FeedItems() const { return FUpdatedFeedList; }

Q_SIGNALS:
    void fetchEnded(bool completed);

private:
    explicit TRSSFeedFetcher(const QString &url);
public:
    ~TRSSFeedFetcher() override;

private:
    void arrived();

    QString FUrl;
    TRSSFeedRec FUpdatedFeedList;
    bool FFetchCompleted = false;
    bool FIsThreadRunning = false;
    bool m_started = false;
    QByteArray m_body;
    std::unique_ptr<HttpAccess> m_network;
    QPointer<HttpReply> m_reply;
};

// Items shown in the feed menus: at most this many.
constexpr int MaxFeedMenuItems = 7;
// The hint of an item: title, publication date and link on three lines.
QString FeedItemHint(const TRSSFeedEntryRec &item);
// Fills `menu` with the first items (caption the title, hint, click opens the link).
void FillFeedMenu(QMenu &menu, const TRSSFeedRec &items);
// Opens a feed link in the browser: http and https only. False when refused or failed.
bool OpenFeedLink(const QString &link);

} // namespace qb
