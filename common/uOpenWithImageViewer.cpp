// SPDX-License-Identifier: GPL-3.0-or-later
// The image-viewer choice.
#include "common/uOpenWithImageViewer.h"

#include "common/libFileFolderFcts.h"
#include "common/libShellExecute.h"
#include "common/libWindowsOSFunctions.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

namespace qb {

namespace {

// Set before any application object exists: the program folder from the kernel.
QString launcherPath()
{
    // canonicalFilePath follows the kernel's link to the real executable and needs no application
    // object. section then drops the last path part, so /opt/app/prog gives
    // /opt/app/Resources/OpenImageApps/OpenImageViewer.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe.section(QLatin1Char('/'), 0, -2) + QStringLiteral("/Resources/OpenImageApps/OpenImageViewer");
}

} // namespace

const QString OpenImageViewerPath = launcherPath();
// Must stay below OpenImageViewerPath: globals of one source file are initialised from top to
// bottom, and this one reads the path. It is tested once, so a launcher added later is noticed at
// the next start.
const bool OpenImageViewerExists = isFilePath(OpenImageViewerPath);

// The friendly name must match whole, ignoring case, while the publisher need only contain the
// expected word. At most one flag comes out true: "Photos" from Microsoft sets usePhotosUri from
// Windows 11 on and useViewerHelper before it.
void ImageViewerKindOfAssociation(const QString &friendlyAppName, const QString &publisher, bool atLeastWin11,
                                  bool &usePhotosUri, bool &useViewerHelper)
{
    const QString name = friendlyAppName.toLower();
    const bool microsoft = publisher.contains(QLatin1String("microsoft"), Qt::CaseInsensitive);
    usePhotosUri = name == QLatin1String("photos") && microsoft && atLeastWin11;
    useViewerHelper = !usePhotosUri
                      && ((name == QLatin1String("photos") && microsoft && !atLeastWin11)
                          || (name == QLatin1String("photos legacy") && microsoft)
                          || (name == QLatin1String("pictureflect photo viewer")
                              && publisher.contains(QLatin1String("pictureflect"), Qt::CaseInsensitive)));
}

bool GetImageViewerKind(const QString &fileName, bool &usePhotosUri, bool &useViewerHelper)
{
    usePhotosUri = false;
    useViewerHelper = false;
    // Without the launcher neither way is offered, the Photos URI included, and both flags stay
    // false.
    if (!OpenImageViewerExists)
        return false;
    TAssociatedExececutable info;
    info.GetFriendlyAppName = true;
    info.GetApp_Publisher = true;
    GetAssociatedExecutable(fileName, info);
    ImageViewerKindOfAssociation(info.FriendlyAppName, info.App_Publisher, CurrentWindowsVersion >= wvWin11,
                                 usePhotosUri, useViewerHelper);
    return usePhotosUri || useViewerHelper;
}

bool OpenWithImageViewerFor(QWidget *wnd, const QString &fileName)
{
    bool usePhotosUri = false, useViewerHelper = false;
    // False means that nothing was started here.
    if (!GetImageViewerKind(fileName, usePhotosUri, useViewerHelper))
        return false;
    if (usePhotosUri) {
        ShellExecuteFile(wnd, QStringLiteral("ms-photos:viewer?fileName=") + fileName, QString(), SW_SHOWNORMAL);
        // True reports that a viewer was chosen; the result of ShellExecuteFile is not looked at.
        return true;
    }
    // The launcher takes the image path as its only argument (quoted as one argument).
    ShellExecuteFile(wnd, OpenImageViewerPath, QLatin1Char('"') + fileName + QLatin1Char('"'), SW_HIDE);
    return true;
}

bool OpenWithImageViewer(const QString &fileName)
{
    return OpenWithImageViewerFor(nullptr, fileName);
}

} // namespace qb
