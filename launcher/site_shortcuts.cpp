/*
 * Both shortcuts read the window's boxes at click time; the folder path goes through folder_target
 * so non-UTF-8 bytes survive.
 */
#include "launcher/site_shortcuts.h"

#include "launcher/desktop/desktop_opener.h"
#include "launcher/desktop/folder_target.h"
#include "launcher/main_window.h"
#include "site/paths.h"

void open_site_page(MainWindow& window) {
    open_on_desktop(QStringLiteral("http://127.0.0.1:") + window.port_text(), DesktopTarget::Url);
}

void open_site_folder(MainWindow& window) {
    open_on_desktop(folder_target(site::site_folder(window.base_path())), DesktopTarget::Folder);
}
