#pragma once

#include <QString>
#include <string_view>

// What to hand the desktop opener for a folder given as the bytes of a file-system path. The
// opener's text reaches the platform as UTF-8, so a path that is UTF-8 goes as it is; one that is
// not (a GBK folder name unzipped from an archive made on Windows) could not survive that, and
// goes as a file:// URL whose path is the bytes percent-encoded, which file managers decode back.
QString folder_target(std::string_view path);
