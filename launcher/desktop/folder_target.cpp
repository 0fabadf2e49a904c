#include "launcher/desktop/folder_target.h"

#include <QByteArray>

QString folder_target(std::string_view path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes) return text;
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}
