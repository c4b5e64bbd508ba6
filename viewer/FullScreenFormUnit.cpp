#include "viewer/FullScreenFormUnit.h"

namespace qb {

bool IsMediaURL(const QString &Text)
{
    static const QString schemes = QStringLiteral(
        ";bluray;cache;concat;crypto;data;file;ftp;hls+http;hls+file;http;https;mms;mmsh;pipe;rtmp;rtmpe;rtmps;"
        "rtmpt;rtmpte;rtmpts;sftp;rtp;rtsp;sctp;srtp;tcp;tls;udp;unix;");
    const int colon = Text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    return schemes.contains(QLatin1Char(';') + Text.left(colon) + QLatin1Char(';'), Qt::CaseSensitive);
}

} // namespace qb
