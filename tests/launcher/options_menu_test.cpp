/*
 * Drives the main window's right-click options menu through real mouse events and checks three
 * things together: what the menu shows, what it writes to Config.web in the folder the path box
 * names, and how the options of site_server follow. right_click answers each popup with a timer,
 * because the options menu blocks while it is open, and returns a Popup record of the menu's
 * entries. The fixture routes information boxes into messages and points both boxes at a fresh
 * folder and an unused port. Some tests call option_label, add_option_entries and
 * apply_remembered_options directly with made-up rows.
 */
#include "launcher/options/options_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "launcher/desktop/message_box.h"
#include "launcher/main_window.h"
#include "launcher/options/option_settings.h"
#include "launcher/site_server.h"
#include "server/http_server.h"
#include "site/settings.h"
#include "test_support.h"
#include "tests/server/support/test_site.h"

namespace {

using namespace test_support;

// The live-reload entry's menu text; Popup::checked finds entries by exact text, so this must
// match the menu.
const QString kLiveReload = QStringLiteral("自动刷新");

// What a popup menu showed when it opened.
struct Popup {
    // Set once any popup has been answered, so a right-click that opened nothing can be told from
    // a menu that lacks the entry.
    bool opened = false;
    QString name;
    // In menu order with separators left out; checked() answers for the first entry whose text
    // matches.
    std::vector<std::pair<QString, bool>> entries;  // text, checked
    // Texts of the disabled entries; the phone-entry test reads whether sharing is offered from
    // this.
    std::vector<QString> disabled;

    bool is_options_menu() const { return opened && name == QStringLiteral("options_menu"); }
    // nullopt when no entry has the text, which is how the text boxes' own edit menus are told
    // from the options menu.
    std::optional<bool> checked(const QString& text) const {
        for (const auto& [entry, on] : entries)
            if (entry == text) return on;
        return std::nullopt;
    }
};

// Records the popup, then clicks the entry `choose` or, without one, closes the popup.
void answer_popup(QMenu& menu, const QString& choose, Popup& seen) {
    seen.opened = true;
    seen.name = menu.objectName();
    // Every entry is read before any click, because the click closes the menu.
    for (QAction* action : menu.actions())
        if (!action->isSeparator()) {
            seen.entries.emplace_back(action->text(), action->isChecked());
            if (!action->isEnabled()) seen.disabled.push_back(action->text());
        }
    for (QAction* action : menu.actions()) {
        if (!choose.isEmpty() && action->text() == choose) {
            // A real click at the centre of the entry, so the action triggers as it does for a
            // user, toggling a checkable entry too.
            QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
            return;
        }
    }
    // The popup is closed even without a choice; otherwise the blocking right-click would never
    // return.
    menu.close();
}

// Right-clicks at `where` (window coordinates) through the window system, as a mouse does. The
// options menu blocks until it closes, so a timer answers it; a popup that does not block (the
// text boxes' own menus) is answered once the click has returned.
Popup right_click(MainWindow& window, QPoint where, const QString& choose = {}) {
    Popup seen;
    QTimer answer;
    // Fires every 10 ms inside the event loop that the open popup runs, and stops at the first
    // popup seen so it is answered only once.
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            answer.stop();
            answer_popup(*menu, choose, seen);
        }
    });
    answer.start();
    // The click goes to the QWindow rather than a widget, so the window system's routing picks the
    // control under the point, as it does for a real mouse.
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, where);
    answer.stop();
    // A popup that does not block opens and lets the click return before the timer fires; it is
    // answered here instead.
    if (!seen.opened) {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            answer_popup(*menu, choose, seen);
    }
    return seen;
}

QPoint centre_of(MainWindow& window, const char* control) {
    return window.findChild<QWidget*>(QString::fromUtf8(control))->geometry().center();
}

// Switches off each ServeOption from 0 up to kCount - 1.
void switch_every_server_option_off() {
    for (std::size_t i = 0; i < static_cast<std::size_t>(ServeOption::kCount); ++i)
        site_server->SetOption(static_cast<ServeOption>(i), false);
}

class OptionsMenu : public testing::Test {
  protected:
    void SetUp() override {
        // A real information box would block the test, so each text is kept in messages for the
        // tests to count.
        set_information_box([this](const QString& text) { messages.push_back(text); });
        std::filesystem::create_directory(folder.web());
        window.path_box()->setText(QString::fromStdString(folder.text()));
        // An unused port, so start_or_stop can actually start the site.
        port = UnusedPort();
        window.port_box()->setText(QString::number(port));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override {
        // The hook is cleared first, so no later message is recorded into the vector of a finished
        // fixture.
        set_information_box({});
        site_server->Stop();
        // The server object lives as long as the test program: leave no option on for others.
        switch_every_server_option_off();
    }

    std::filesystem::path config_path() const { return folder.web() / "Config.web"; }
    std::string config() const { return read_file(config_path()); }
    // The same button starts a stopped site and stops a running one.
    void start_or_stop() { QTest::mouseClick(window.start_button(), Qt::LeftButton); }
    bool live_reload_on() const { return site_server->OptionOn(ServeOption::kLiveReload); }

    TempFolder folder;
    MainWindow window;
    int port = 0;
    std::vector<QString> messages;
};

TEST_F(OptionsMenu, OpensFromTheLabelsTheButtonsAndTheEmptyArea) {
    // Labels, buttons and empty spots, the corners included, all open the same menu; only the text
    // boxes, tested next, keep their own.
    const std::pair<const char*, QPoint> places[] = {
        {"标签2", centre_of(window, "标签2")},
        {"标签1", centre_of(window, "标签1")},
        {"按钮_打开目录", centre_of(window, "按钮_打开目录")},
        {"按钮_启动网站", centre_of(window, "按钮_启动网站")},
        {"按钮_打开网站", centre_of(window, "按钮_打开网站")},
        {"between the port box and 打开目录", {130, 59}},
        {"between the buttons", {110, 92}},
        {"top left corner", {2, 2}},
        {"below the buttons", {200, 130}},
    };
    for (const auto& [name, where] : places) {
        SCOPED_TRACE(name);
        const Popup popup = right_click(window, where);
        EXPECT_TRUE(popup.is_options_menu());
        // No Config.web exists yet, so each opening shows live reload unchecked.
        EXPECT_EQ(popup.checked(kLiveReload), false);
    }
    // Nothing was chosen: the site did not start and no file was written.
    EXPECT_FALSE(site_server->IsRunning());
    // Opening and closing the menu writes no file and does not start the site.
    EXPECT_FALSE(std::filesystem::exists(config_path()));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("网站启动"));
}

TEST_F(OptionsMenu, TextBoxesKeepTheirOwnEditMenu) {
    for (const char* box : {"编辑框_路径", "编辑框_端口"}) {
        SCOPED_TRACE(box);
        const Popup popup = right_click(window, centre_of(window, box));
        EXPECT_TRUE(popup.opened);
        EXPECT_FALSE(popup.is_options_menu());
        EXPECT_FALSE(popup.checked(kLiveReload).has_value());
    }
}

TEST_F(OptionsMenu, ChecksShowWhatConfigWebSaysEachTimeItOpens) {
    // Section and key match regardless of case and of the spaces around them, and only a value of
    // exactly 1 reads as on; yes, 2, an empty value, a bare key or the key under another section
    // all read as off.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, false},
        {"[Config]\nPort=8080\n", false},
        {"[Config]\nLiveReload=1\n", true},
        {"[Config]\r\nLiveReload=0\r\n", false},
        {"[config]\r\n  livereload = 1  \r\n", true},
        {"[Config]\nLiveReload=yes\n", false},
        {"[Config]\nLiveReload=2\n", false},
        {"[Config]\nLiveReload=\n", false},
        {"[Config]\nLiveReload\n", false},
        {"[Other]\nLiveReload=1\n", false},
    };
    for (const auto& [file, on] : cases) {
        SCOPED_TRACE(file.value_or("(no file)"));
        if (file) {
            write_file(config_path(), *file);
        } else {
            std::filesystem::remove(config_path());
        }
        // The menu reads the file each time it opens, so each case's file is seen without a new
        // window.
        EXPECT_EQ(right_click(window, {130, 59}).checked(kLiveReload), on);
    }
}

TEST_F(OptionsMenu, ReadsTheFolderThePathBoxNamesWhenItOpens) {
    TempFolder other;
    std::filesystem::create_directory(other.web());
    write_file(other.web() / "Config.web", "[Config]\nLiveReload=1\n");

    // The folder comes from the path box's text at the moment the menu opens, not from when the
    // window was made.
    window.path_box()->setText(QString::fromStdString(other.text()));
    EXPECT_EQ(right_click(window, {130, 59}).checked(kLiveReload), true);
    window.path_box()->setText(QString::fromStdString(folder.text()));
    EXPECT_EQ(right_click(window, {130, 59}).checked(kLiveReload), false);
}

TEST_F(OptionsMenu, ChoosingAnOptionWritesItsKeyAndOnlyItsKey) {
    struct Case {
        std::optional<std::string> before;
        std::string after;
    };
    // Only the LiveReload line under [Config] is written. A missing key goes after the section's
    // last key line and before its comments and blank lines; the same key under [Other] is left
    // alone; an existing line keeps its key spelling and the text before its value; line endings
    // and a missing final newline are kept; a new file uses plain newlines.
    const Case cases[] = {
        {std::nullopt, "[Config]\nLiveReload=1\n"},
        {"", "[Config]\nLiveReload=1\n"},
        {"; mine\r\n[Other]\r\nLiveReload=0\r\n[Config]\r\nPort=8080\r\n; "
         "note\r\n\r\n[Tail]\r\nx=1",
         "; mine\r\n[Other]\r\nLiveReload=0\r\n[Config]\r\nPort=8080\r\nLiveReload=1\r\n; note\r\n"
         "\r\n[Tail]\r\nx=1"},
        {"[config]\r\n  livereload = 1  \r\nPort=8080\r\n",
         "[config]\r\n  livereload = 0\r\nPort=8080\r\n"},
        // Text after the value is part of it, so this reads as off and the click turns it on.
        {"[Config]\r\nLiveReload=1 ; on\r\n", "[Config]\r\nLiveReload=1\r\n"},
        {"[Config]\nLiveReload=yes\nPort=8080\n", "[Config]\nLiveReload=1\nPort=8080\n"},
        {"[Config]\nPort=8080\nLiveReload=\n", "[Config]\nPort=8080\nLiveReload=1\n"},
        {"[Config]\r\nPort=8080\r\nLiveReload=0", "[Config]\r\nPort=8080\r\nLiveReload=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.value_or("(no file)"));
        if (c.before) {
            write_file(config_path(), *c.before);
        } else {
            std::filesystem::remove(config_path());
        }
        // Choosing toggles from what the file said: every case reads off first and turns on,
        // except the lowercase one, which goes from 1 to 0.
        EXPECT_TRUE(right_click(window, {130, 59}, kLiveReload).is_options_menu());
        EXPECT_EQ(config(), c.after);
        // The site is not running: the server is switched only when it starts.
        EXPECT_FALSE(live_reload_on());
    }
    // Every case saved, so no message was shown.
    EXPECT_TRUE(messages.empty());
}

TEST_F(OptionsMenu, AnOptionThatCannotBeSavedIsReportedAndChangesNothing) {
    // The site runs first, so a choice would also switch the running server, and that must not
    // happen when saving fails.
    start_or_stop();
    ASSERT_TRUE(site_server->IsRunning());
    // The path box now names a folder without a site folder, so there is nowhere to save.
    TempFolder without_site_folder;
    window.path_box()->setText(QString::fromStdString(without_site_folder.text()));

    right_click(window, {130, 59}, kLiveReload);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("选项未能保存到 ")));
    // No site folder is made to hold the file, and the running server keeps its old state.
    EXPECT_FALSE(std::filesystem::exists(without_site_folder.web()));
    EXPECT_FALSE(live_reload_on());
}

TEST_F(OptionsMenu, StartSwitchesTheServerAsConfigWebSaysAndLeavesTheFileAlone) {
    // At start the file is read by the same rule, so only exactly 1 turns the option on.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"1", true}, {"0", false}, {std::nullopt, false}, {"yes", false}, {"2", false}, {"", false},
    };
    for (const auto& [value, on] : cases) {
        SCOPED_TRACE(value.value_or("(no key)"));
        std::string text = "; hand-edited\r\n[Config]\r\nPort=" + std::to_string(port) + "\r\n";
        if (value) text += "LiveReload=" + *value + "\r\n";
        write_file(config_path(), text);
        // The option left from before must not count: the file decides.
        site_server->SetOption(ServeOption::kLiveReload, !on);

        start_or_stop();
        ASSERT_TRUE(site_server->IsRunning());
        EXPECT_EQ(live_reload_on(), on);
        // The file, with its hand-written comment and CRLF endings, is left byte for byte as it
        // was.
        EXPECT_EQ(config(), text);

        start_or_stop();
        EXPECT_FALSE(site_server->IsRunning());
    }
}

TEST_F(OptionsMenu, AnAtOnceOptionSwitchesTheRunningServer) {
    start_or_stop();
    ASSERT_TRUE(site_server->IsRunning());
    // Whatever the start wrote stays in place; later expectations add only the option's line to
    // it.
    const std::string after_start = config();

    // checked() gives the state shown before the click: unchecked, and the click turns the running
    // server's live reload on at once and appends the key.
    EXPECT_EQ(right_click(window, {130, 59}, kLiveReload).checked(kLiveReload), false);
    EXPECT_TRUE(live_reload_on());
    EXPECT_EQ(config(), after_start + "LiveReload=1\n");

    // The next opening shows it checked; that click switches it off and rewrites the same line to
    // 0 rather than adding a second one.
    EXPECT_EQ(right_click(window, {130, 59}, kLiveReload).checked(kLiveReload), true);
    EXPECT_FALSE(live_reload_on());
    EXPECT_EQ(config(), after_start + "LiveReload=0\n");
    EXPECT_TRUE(messages.empty());
}

TEST_F(OptionsMenu, WhileRunningAnAtOnceOptionShowsWhatTheSiteDoes) {
    write_file(config_path(), "[Config]\nPort=" + std::to_string(port) + "\nLiveReload=1\n");
    start_or_stop();
    ASSERT_TRUE(live_reload_on());
    // Changed behind the window's back: by hand, or by another copy of the program.
    write_file(config_path(), "[Config]\nPort=" + std::to_string(port) + "\nLiveReload=0\n");

    // While the site runs, the check shows the server's state (on) rather than the file's 0, and
    // the click switches from what was shown.
    EXPECT_EQ(right_click(window, {130, 59}, kLiveReload).checked(kLiveReload), true);
    EXPECT_FALSE(live_reload_on()) << "one click switches it off";
    // After that click the server and the file both say off, so the next opening shows unchecked.
    EXPECT_EQ(right_click(window, {130, 59}).checked(kLiveReload), false);
    EXPECT_TRUE(messages.empty());
}

// A row that waits for the next start, as the real table may not have one.
constexpr SiteOption kNextStartRow{"TestNextStart", "局域网访问", ServeOption::kCors,
                                   TakesEffect::kNextStart};
// Both rows drive kCors, so the tests can tell whether a choice reaches the server at once or only
// at the next start.
constexpr SiteOption kAtOnceRow{"TestAtOnce", "允许跨域", ServeOption::kCors, TakesEffect::kAtOnce};

TEST_F(OptionsMenu, OnlyANextStartOptionOfARunningSiteSaysItWaits) {
    const QString waits = QStringLiteral("局域网访问（下次启动生效）");
    // The waiting suffix is added only to a next-start row, and only while the site runs.
    EXPECT_EQ(option_label(kNextStartRow, false), QStringLiteral("局域网访问"));
    EXPECT_EQ(option_label(kNextStartRow, true), waits);
    EXPECT_EQ(option_label(kAtOnceRow, false), QStringLiteral("允许跨域"));
    EXPECT_EQ(option_label(kAtOnceRow, true), QStringLiteral("允许跨域"));

    // The real table: live reload never waits.
    start_or_stop();
    // While running, the live-reload entry is still found under its plain text, so it carries no
    // suffix.
    EXPECT_TRUE(right_click(window, {130, 59}).checked(kLiveReload).has_value());
}

TEST_F(OptionsMenu, ANextStartOptionChosenWhileRunningWaitsForTheNextStart) {
    const SiteOption rows[] = {kNextStartRow};
    start_or_stop();
    ASSERT_TRUE(site_server->IsRunning());

    // A bare menu filled from the made-up row alone, so its entry can be checked apart from the
    // real table.
    QMenu menu(&window);
    add_option_entries(menu, folder.text(), rows);
    ASSERT_EQ(menu.actions().size(), 1);
    QAction* entry = menu.actions()[0];
    EXPECT_EQ(entry->text(), QStringLiteral("局域网访问（下次启动生效）"));
    // Triggering saves the key as 1 at once but leaves the running server's kCors off.
    entry->trigger();

    EXPECT_EQ(site::read_setting(config_path().string(), "Config", "TestNextStart", ""), "1");
    EXPECT_FALSE(site_server->OptionOn(ServeOption::kCors));
    start_or_stop();
    // The stop does not apply the option; apply_remembered_options does, as a start would with
    // this table.
    apply_remembered_options(folder.text(), rows);  // what a start does with its table
    EXPECT_TRUE(site_server->OptionOn(ServeOption::kCors));
}

TEST_F(OptionsMenu, ThePhoneEntryServesOnlyASiteStartedWithSharingOn) {
    const QString share = QStringLiteral("手机扫码访问…");
    const QString sharing_waits = QStringLiteral("局域网访问（下次启动生效）");
    // Opens the menu, checks that the phone entry is there, and answers whether it is enabled.
    auto share_enabled = [&] {
        const Popup popup = right_click(window, {130, 59});
        EXPECT_TRUE(popup.checked(share).has_value());
        return std::find(popup.disabled.begin(), popup.disabled.end(), share) ==
               popup.disabled.end();
    };

    EXPECT_FALSE(share_enabled()) << "the site is not running";
    start_or_stop();
    ASSERT_TRUE(site_server->IsRunning());
    EXPECT_FALSE(share_enabled()) << "running on 127.0.0.1 only";
    // Sharing is chosen while the site runs, so it waits: Lan=1 is saved now, and the phone entry
    // stays disabled until a restart.
    EXPECT_EQ(right_click(window, {130, 59}, sharing_waits).checked(sharing_waits), false);
    EXPECT_EQ(site::read_setting(config_path().string(), "Config", "Lan", ""), "1");
    EXPECT_FALSE(share_enabled()) << "sharing waits for the next start";

    // A stop and a start, so the saved sharing takes effect.
    start_or_stop();
    start_or_stop();
    ASSERT_TRUE(site_server->IsRunning());
    EXPECT_TRUE(share_enabled());
    // The port box edited after the start does not change where the site listens.
    QTest::keyClick(window.port_box(), Qt::Key_Backspace);
    right_click(window, {130, 59}, share);
    // The dialog is a child of the window and not modal, so the test can find it and carry on.
    const auto dialogs = window.findChildren<QDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->windowTitle(), QStringLiteral("手机扫码访问"));
    EXPECT_TRUE(dialogs[0]->isVisible());
    EXPECT_FALSE(dialogs[0]->isModal());
    // On a computer with a network address (not every test machine has one), it shows the port.
    if (const auto* address = dialogs[0]->findChild<QLineEdit*>("share_address")) {
        EXPECT_TRUE(address->text().endsWith(":" + QString::number(port) + "/"))
            << address->text().toStdString();
    }

    // Once the site stops, the addresses lead nowhere: the dialog goes with it.
    const QPointer<QDialog> dialog(dialogs[0]);
    // QPointer becomes null if the dialog is deleted, so the check passes whether stopping deletes
    // the dialog or only hides it.
    start_or_stop();
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    EXPECT_FALSE(share_enabled()) << "stopped again";
}

}  // namespace
