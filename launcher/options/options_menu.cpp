/*
 * Builds the right-click menu fresh each time it opens: one checkable entry per site option, then
 * the plain actions after a separator, run modally at the click point. Choosing an option saves it
 * to the settings file first, and only when that succeeds and the option takes effect at once is
 * it passed to a running server; other options wait for the next start.
 */
#include "launcher/options/options_menu.h"

#include <QAction>
#include <QMenu>

#include "launcher/desktop/message_box.h"
#include "launcher/main_window.h"
#include "launcher/options/option_settings.h"
#include "launcher/site_server.h"
#include "server/http_server.h"
#include "site/paths.h"

namespace {

QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A change that cannot be saved changes nothing else either: the file and the site stay as one.
void choose_option(const std::string& base_path, const SiteOption& option, bool on) {
    // A failed save leaves the server untouched and names the settings file that could not be
    // written.
    if (!remember_option(base_path, option, on)) {
        show_information(QStringLiteral("选项未能保存到 ") +
                         QString::fromStdString(site::settings_file(base_path)));
        return;
    }
    // A stopped server gets nothing here; the saved value is read again when the site next starts.
    if (option.effect == TakesEffect::kAtOnce && site_server->IsRunning())
        site_server->SetOption(option.option, on);
}

}  // namespace

void show_options_menu(MainWindow& window, const QPoint& where) {
    QMenu menu(&window);
    menu.setObjectName(QStringLiteral("options_menu"));
    add_option_entries(menu, window.base_path(), site_options());
    if (!menu_actions().empty()) {
        menu.addSeparator();
        add_action_entries(menu, window, menu_actions());
    }
    menu.exec(where);
}

QString option_label(const SiteOption& option, bool site_running) {
    QString label = utf8(option.label);
    // Example: with the site running, a next-start option gets the suffix; while stopped, every
    // label is the plain text.
    if (site_running && option.effect == TakesEffect::kNextStart)
        label += QStringLiteral("（下次启动生效）");
    return label;
}

void add_option_entries(QMenu& menu, const std::string& base_path,
                        std::span<const SiteOption> options) {
    // Read once, so every entry of one menu agrees on whether the site runs.
    const bool running = site_server->IsRunning();
    for (const SiteOption& option : options) {
        QAction* entry = menu.addAction(option_label(option, running));
        entry->setCheckable(true);
        // While the site runs, an option that takes effect at once shows what the site does,
        // even when Config.web was changed meanwhile (by hand, or by another copy).
        const bool shown_on = running && option.effect == TakesEffect::kAtOnce
                                  ? site_server->OptionOn(option.option)
                                  : option_remembered_on(base_path, option);
        entry->setChecked(shown_on);
        // The lambda copies base_path and the option, and the menu is the context, so the
        // connection ends with the menu.
        QObject::connect(entry, &QAction::triggered, &menu,
                         [base_path, option](bool on) { choose_option(base_path, option, on); });
    }
}

void add_action_entries(QMenu& menu, MainWindow& window, std::span<const MenuAction> actions) {
    for (const MenuAction& action : actions) {
        QAction* entry = menu.addAction(utf8(action.label));
        // An action without an availability check is always enabled.
        entry->setEnabled(!action.available || action.available(window));
        QObject::connect(entry, &QAction::triggered, &menu,
                         [&window, run = action.run] { run(window); });
    }
}
