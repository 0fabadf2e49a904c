/*
 * show overwrites both the bytes and their shown text; path_for compares the whole text exactly,
 * so any edit falls back to UTF-8.
 */
#include "launcher/controls/shown_path.h"

QString ShownPath::show(std::string_view path) {
    path_ = std::string(path);
    shown_ = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    return shown_;
}

std::string ShownPath::path_for(const QString& text) const {
    return text == shown_ ? path_ : text.toStdString();
}
