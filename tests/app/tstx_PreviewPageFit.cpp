// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer embedded in a "Preview" page, on a real X server: a viewer process of the program
// itself goes into the page's window and fills it, at the pane's usual widths and after the
// page is resized, so that nothing of its tools or its Info pane lies beyond the page's edge.
// What the X server holds is read over a connection of the test's own.
#include "tests/app/MainWindowFixture.h"
#include "tests/X11Fixture.h"
#include "viewer/QBListerManager.h"

#include <QSplitter>
#include <QTabWidget>

using namespace qb;
using namespace qbtest;

class tstx_PreviewPageFit : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_left, m_right;
    std::unique_ptr<TfrmMainGui> m_w;

    // The viewer's window in the page once it is there and shown, else 0.
    static quint32 viewerWindow(const XServer &x, QWidget *page)
    {
        const QList<quint32> kids = x.children(page->winId());
        for (quint32 kid : kids)
            if (x.viewable(kid))
                return kid;
        return 0;
    }

    static QString described(const XServer &x, quint32 window, QWidget *page)
    {
        const QRect g = x.geometry(window), p = physicalRect(page);
        return QStringLiteral("viewer %1,%2 %3x%4 in a page of %5x%6")
            .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).arg(p.width()).arg(p.height());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("no X server (run under xvfb-run)");
        QVERIFY(m_tmp.isValid());
        useTemporarySettings(m_tmp);
        GetListerManager().setViewerProgram(QStringLiteral(QB_PROGRAM));
    }

    void cleanup()
    {
        GetListerManager().Clear();
        m_w.reset();
    }

    // The right side's "Preview" page shows the left pane's file in a viewer process that fills
    // the page: as it opens, as the window grows, and as the splitter narrows the page.
    void embeddedViewerFillsThePage()
    {
        freshPaneFolders(m_tmp, m_left, m_right);
        writeFile(m_left + QStringLiteral("/a.txt"), "alpha\nbeta\n");
        openPanesWindow(m_w, m_left, m_right);
        focusItem(*m_w, m_w->Frame21, QStringLiteral("a.txt"));
        XServer x;
        QVERIFY(x.ok());
        QWidget *page = m_w->RVisual;
        m_w->PcRight->setCurrentWidget(page);
        QTRY_VERIFY_WITH_TIMEOUT(GetListerManager().ContainsChild(page), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(GetListerManager().IsProcessEmbedded(0), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(viewerWindow(x, page) != 0, 30000);
        const quint32 viewer = viewerWindow(x, page);
        QTRY_VERIFY2_WITH_TIMEOUT(x.geometry(viewer) == physicalRect(page), qPrintable(described(x, viewer, page)),
                                  20000);

        // A larger window: the page grows and the viewer with it.
        m_w->resize(1300, 800);
        QTRY_VERIFY_WITH_TIMEOUT(page->width() > 560, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(x.geometry(viewer) == physicalRect(page), qPrintable(described(x, viewer, page)),
                                  20000);

        // The splitter moved: a narrow page of a third of the window.
        auto *splitter = m_w->findChild<QSplitter *>(QStringLiteral("SpTBXSplitter1"));
        QVERIFY(splitter);
        QList<int> sizes = splitter->sizes();
        const int sides = sizes[0] + sizes[2];
        sizes[2] = sides / 3;
        sizes[0] = sides - sizes[2];
        splitter->setSizes(sizes);
        QTRY_VERIFY_WITH_TIMEOUT(page->width() < 480, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(x.geometry(viewer) == physicalRect(page), qPrintable(described(x, viewer, page)),
                                  20000);
    }
};

int main(int argc, char **argv)
{
    return execOnX11<tstx_PreviewPageFit>(argc, argv);
}

#include "tstx_PreviewPageFit.moc"
