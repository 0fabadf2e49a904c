#pragma once

#include <QString>
#include <string>
#include <string_view>

// A file-system path shown in a text box. A folder name that is not UTF-8 (GBK bytes unzipped
// from an archive made on Windows) is shown with U+FFFD in place of the odd bytes, and that text
// no longer names the folder. So the path's bytes are kept beside the text shown for them, and
// given back for as long as the box still shows exactly that text.
class ShownPath {
  public:
    // Remembers `path` and answers the text to show for it.
    QString show(std::string_view path);

    // The path that `text`, the box's current text, stands for: the remembered bytes while the
    // text is the one shown for them, otherwise the text itself as UTF-8.
    std::string path_for(const QString& text) const;

  private:
    std::string path_;
    QString shown_;
};
