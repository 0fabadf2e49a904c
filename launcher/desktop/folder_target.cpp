/*
 * UTF-8 passes unchanged; other bytes are percent-encoded with '/' kept, so the URL is ASCII and
 * fromLatin1 loses nothing.
 */
#include "launcher/desktop/folder_target.h"

#include <QByteArray>

QString folder_target(std::string_view path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    if (bytes.isValidUtf8()) return QString::fromUtf8(bytes);
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}
