// SPDX-License-Identifier: GPL-3.0-or-later
// News feed fetch and parse.
#include "app/RSSReader.h"

#include "app/uFrmAutoUpdater.h"
#include "common/NetworkModule.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>
#include <QXmlStreamReader>

namespace qb {

namespace {
// The body may be exactly 4194304 bytes long; one byte more makes StartFetch abort the reply, and
// arrived refuses it too.
constexpr qint64 MaxFeedBytes = 4 * 1024 * 1024;
constexpr int FeedTimeoutMs = 30000;

// The text of the current element, nested markup flattened.
QString elementText(QXmlStreamReader &xml)
{
    return xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
}
} // namespace

// Places elements by depth: the root is 1, channel 2, item 3 and an item's fields 4. A title
// directly under the channel sits at depth 3 and so never ends up in an item. The root's own name
// is not looked at.
bool ParseRSSFeed(const QByteArray &bytes, TRSSFeedRec &items)
{
    items.clear();
    QXmlStreamReader xml(bytes);
    int depth = 0;
    bool inChannel = false;
    TRSSFeedEntryRec current;
    bool inItem = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            return false; // a feed needs no declarations; none is trusted
        case QXmlStreamReader::EntityReference:
            return false;
        case QXmlStreamReader::StartElement: {
            ++depth;
            const auto name = xml.name();
            if (depth == 2 && name == QLatin1String("channel")) {
                inChannel = true;
            } else if (inChannel && depth == 3 && name == QLatin1String("item")) {
                inItem = true;
                // A fresh record for each item, so that a missing field stays empty and does not
                // show the previous item's text.
                current = TRSSFeedEntryRec();
            } else if (inItem && depth == 4) {
                if (name == QLatin1String("title"))
                    current.Title = elementText(xml);
                else if (name == QLatin1String("link"))
                    current.Link = elementText(xml);
                else if (name == QLatin1String("pubDate"))
                    current.PubDate = elementText(xml);
                else
                    xml.skipCurrentElement();
                // A title raises the depth to 4 and this line returns it to 3. Without it the
                // item's end tag would not be met at depth 3 and the item would be lost.
                --depth; // readElementText and skipCurrentElement consume the end tag
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (inItem && depth == 3) {
                items << current;
                inItem = false;
            } else if (depth == 2) {
                inChannel = false;
            }
            --depth;
            break;
        default:
            break;
        }
    }
    // atEnd is also true after an error, so a feed that breaks off halfway leaves the loop
    // normally. The items read so far are dropped: the list is whole or empty.
    if (xml.hasError()) {
        items.clear();
        return false;
    }
    return true;
}

// The application object owns the fetcher and must exist before the first call.
TRSSFeedFetcher *TRSSFeedFetcher::RSSFetchInstance(const QString &url)
{
    static QPointer<TRSSFeedFetcher> instance;
    if (!instance) {
        instance = new TRSSFeedFetcher(url);
        instance->setParent(QCoreApplication::instance());
    }
    return instance;
}

TRSSFeedFetcher::TRSSFeedFetcher(const QString &url) : FUrl(url) {}

TRSSFeedFetcher::~TRSSFeedFetcher() = default;

// m_started is set before the address is tested, so a refused address uses up the one attempt as
// well. In that case fetchEnded(false) is emitted from inside this call: connect to the signal
// before calling.
void TRSSFeedFetcher::StartFetch()
{
    if (m_started)
        return;
    m_started = true;
    const QUrl url(FUrl);
    if (!UpdateAddressAllowed(url)) {
        Q_EMIT fetchEnded(false);
        return;
    }
    // In a helper process, as the update check; without the network module the reply fails and
    // there is no news.
    m_network.reset(createHttpAccessInHelper(nullptr));
    HttpRequest request;
    request.url = url;
    request.verifiedRedirects = true;
    request.maxRedirects = 5;
    request.transferTimeoutMs = FeedTimeoutMs;
    m_reply = m_network->get(request);
    HttpReply *reply = m_reply;
    // Each redirect target has to pass the same test as the first address.
    connect(reply, &HttpReply::redirected, reply, [reply](const QUrl &target) {
        if (UpdateAddressAllowed(target))
            reply->followRedirect();
        else
            reply->abort();
    });
    connect(reply, &HttpReply::readyRead, this, [this, reply] {
        m_body += reply->readAll();
        if (m_body.size() > MaxFeedBytes)
            reply->abort();
    });
    connect(reply, &HttpReply::finished, this, &TRSSFeedFetcher::arrived);
}

// The last readAll can still add bytes, hence the second size test. The list and the flag are
// stored before fetchEnded, so that its receivers can read FeedItems at once.
void TRSSFeedFetcher::arrived()
{
    HttpReply *reply = m_reply;
    reply->deleteLater();
    if (!reply->failed())
        m_body += reply->readAll();
    TRSSFeedRec items;
    if (!reply->failed() && !m_body.isEmpty() && m_body.size() <= MaxFeedBytes
        && ParseRSSFeed(m_body, items)) {
        FUpdatedFeedList = items;
        FFetchCompleted = true;
    }
    m_body.clear();
    m_network.release()->deleteLater(); // it is still delivering this answer
    Q_EMIT fetchEnded(FFetchCompleted);
}

QString FeedItemHint(const TRSSFeedEntryRec &item)
{
    return item.Title + QLatin1Char('\n') + item.PubDate + QLatin1Char('\n') + item.Link;
}

void FillFeedMenu(QMenu &menu, const TRSSFeedRec &items)
{
    menu.clear();
    menu.setToolTipsVisible(true);
    for (int i = 0; i < items.size() && i < MaxFeedMenuItems; ++i) {
        QAction *action = menu.addAction(items.at(i).Title);
        action->setToolTip(FeedItemHint(items.at(i)));
        action->setData(i);
        const QString link = items.at(i).Link;
        // The link is captured by value, so the menu does not depend on the list it was filled
        // from.
        QObject::connect(action, &QAction::triggered, action, [link] { OpenFeedLink(link); });
    }
}

bool OpenFeedLink(const QString &link)
{
    const QUrl url(link);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace qb
