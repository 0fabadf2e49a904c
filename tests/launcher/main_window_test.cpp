/*
 * Checks the main window in-process: each control's name, place and start-up text, the fixed
 * frame, icon and centring, Esc closing from any control, and how the port and path boxes take
 * typed, pasted and program-set text. type_text sends text as key events one character at a time,
 * so the boxes' filtering runs as it does for real typing. Before each case, PortBox shows a
 * window and focuses its port box. set_and_type puts the cursor at the end of preset text before
 * typing.
 */
#include "launcher/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "site/defaults.h"

namespace {

// Types each character as a key press carrying that text, as an input method delivers
// non-ASCII characters (QTest::keyClicks only knows ASCII).
void type_text(QWidget* widget, const QString& text) {
    // A backspace character stands for the key, so a case can mix deletion with typing, as in
    // "\b\b9".
    for (const QChar c : text) {
        if (c == u'\b') {
            QTest::keyClick(widget, Qt::Key_Backspace);
        } else {
            // Key_unknown carries only the text, so the box judges the character itself and not a
            // key code.
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// One row of kControls: the object name the window gives the control, its geometry in client
// coordinates, and its text, or null for the text boxes, whose text is not checked.
struct ControlCase {
    const char* name;
    QRect geometry;
    const char* text;
};

// Every control, where it stands in the client area and what it says at start-up.
const ControlCase kControls[] = {
    {"标签2", {12, 8, 32, 24}, "路径"},
    {"编辑框_路径", {48, 8, 168, 24}, nullptr},
    {"标签1", {12, 47, 32, 24}, "端口"},
    {"编辑框_端口", {48, 47, 72, 24}, nullptr},
    {"按钮_打开目录", {140, 47, 72, 24}, "打开目录"},
    {"按钮_启动网站", {12, 80, 72, 24}, "启动网站"},
    {"按钮_打开网站", {140, 80, 72, 24}, "打开网站"},
};

// Answers empty for controls that are neither labels nor buttons; it is only called for rows that
// carry a text.
QString control_text(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    return {};
}

TEST(MainWindow, ShowsEveryControlInItsPlaceWithItsText) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(window.windowTitle(), QStringLiteral("网站启动"));
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.name);
        auto* control = window.findChild<QWidget*>(QString::fromUtf8(c.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), c.geometry);
        EXPECT_TRUE(control->isVisible());
        // Each control lies wholly inside the client rectangle, so the fixed size clips none of
        // them.
        EXPECT_TRUE(window.rect().contains(control->geometry()));
        if (c.text) {
            EXPECT_EQ(control_text(control), QString::fromUtf8(c.text));
        }
    }
}

TEST(MainWindow, HasAFixedFrameWithoutMaximiseBox) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Without a window-system frame (offscreen) the client area is the whole outer size.
    EXPECT_EQ(window.frameGeometry().size(), QSize(231, 142));
    // Equal minimum and maximum sizes are how Qt fixes the frame; the desktop test checks that the
    // window manager then offers no resizing.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));

    // The window's icon is the favicon's picture, as Qt's own ICO reader decodes it.
    const std::string_view ico = site::default_icon();
    // The same icon bytes go through Qt's ICO reader to give the expected picture; both sides are
    // converted to ARGB32 so that a difference in pixel format alone does not fail the comparison.
    const QImage favicon = QImage::fromData(reinterpret_cast<const uchar*>(ico.data()),
                                            static_cast<int>(ico.size()), "ICO");
    ASSERT_FALSE(favicon.isNull());
    EXPECT_EQ(window.windowIcon().pixmap(128, 128).toImage().convertToFormat(QImage::Format_ARGB32),
              favicon.convertToFormat(QImage::Format_ARGB32));

    // Centring is allowed one pixel of slack on each axis, because halving an odd difference
    // between sizes has to round.
    const QRect screen = window.screen()->availableGeometry();
    EXPECT_LE(std::abs(window.frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(window.frameGeometry().center().y() - screen.center().y()), 1);
}

TEST(MainWindow, EscClosesFromEveryControl) {
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.name);
        // A fresh window for each control, so each case starts shown and focused, with nothing
        // left over from the previous Esc.
        MainWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* control = window.findChild<QWidget*>(QString::fromUtf8(c.name));
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
    }
}

class PortBox : public testing::Test {
  protected:
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        box = window.port_box();
        box->setFocus();
    }

    void set_and_type(const QString& initial, const QString& typed) {
        box->setText(initial);
        // The cursor goes to the end of the preset text, so typed characters are appended and each
        // one is judged against the whole resulting text.
        box->setCursorPosition(static_cast<int>(initial.size()));
        type_text(box, typed);
    }

    MainWindow window;
    QLineEdit* box = nullptr;
};

struct TypingCase {
    const char* initial;
    const char* typed;
    const char* expected;
};

TEST_F(PortBox, KeepsOnlyDigitsAndMinusUpToFiveCharacters) {
    // Characters other than digits and minus signs are dropped one at a time, and input stops at
    // five characters: "123456" ends as "12345", and two backspaces on "12345" give "123", after
    // which 9 makes "1239". Program-set text longer than five ("abc123456") refuses more input but
    // still takes a backspace.
    const TypingCase cases[] = {
        {"", "8080", "8080"},
        {"", "80a8b0", "8080"},
        {"", "12345", "12345"},
        {"", "123456", "12345"},
        {"", "-1-2-", "-1-2-"},
        {"", "1.5 e+", "15"},
        {"", "端口８", ""},
        {"123", "\b", "12"},
        {"12345", "\b\b9", "1239"},
        {"abc123456", "7", "abc123456"},
        {"abc123456", "\b", "abc12345"},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(std::string(c.initial) + " + " + c.typed);
        set_and_type(QString::fromUtf8(c.initial), QString::fromUtf8(c.typed));
        EXPECT_EQ(box->text(), QString::fromUtf8(c.expected));
    }
}

// A minus in the middle is accepted like any digit, giving "80-80"; the refused letter leaves both
// the text and the cursor, at 3 after the minus, unchanged.
TEST_F(PortBox, RefusesAMinusTypedInTheMiddleNoMoreThanOtherDigits) {
    box->setText(QStringLiteral("8080"));
    box->setCursorPosition(2);
    QTest::keyClick(box, Qt::Key_Minus);
    EXPECT_EQ(box->text(), QStringLiteral("80-80"));
    QTest::keyClick(box, Qt::Key_A);
    EXPECT_EQ(box->text(), QStringLiteral("80-80"));
    EXPECT_EQ(box->cursorPosition(), 3);
}

TEST_F(PortBox, PastesOnlyWhatTypingWouldAllow) {
    // A paste is taken whole or not at all: "80 80" holds a space and "123456" has six characters,
    // so neither goes in, and "456" after "123" would make six, so it is refused whole.
    const TypingCase cases[] = {
        {"", "8080", "8080"}, {"80", "80", "8080"},  {"", "80 80", ""},
        {"", "123456", ""},   {"123", "456", "123"}, {"", "-9", "-9"},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(std::string(c.initial) + " + paste " + c.typed);
        box->setText(QString::fromUtf8(c.initial));
        QApplication::clipboard()->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(box->text(), QString::fromUtf8(c.expected));
    }
}

// Text set by the program is not filtered, so a remembered port of any form shows as it is; the
// typed 1 is refused because the text is already past five characters.
TEST_F(PortBox, KeepsLongTextThatTheProgramSets) {
    const QString remembered = QStringLiteral("abc123456 端口 ８０");
    box->setText(remembered);
    EXPECT_EQ(box->text(), remembered);
    QTest::keyClick(box, Qt::Key_1);
    EXPECT_EQ(box->text(), remembered);
}

// A path put into the box comes back as its bytes, also one the box can only show in part.
TEST(PathBox, GivesBackThePathItWasGivenWhileShowingIt) {
    MainWindow window;
    // The second path holds raw bytes that the box can show only in part, and the empty path
    // checks that nothing is made up; base_path must give back each path byte for byte while the
    // box shows its UTF-8 reading.
    const std::string_view paths[] = {"/srv/网站 文件", "/srv/\xcd\xf8\xd5\xbe 1", ""};
    for (const std::string_view path : paths) {
        SCOPED_TRACE(path);
        window.show_base_path(path);
        EXPECT_EQ(window.path_box()->text(),
                  QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
        EXPECT_EQ(window.base_path(), path);
    }
}

// Once the user changes the box, the folder is what the box says, odd characters included.
TEST(PathBox, TypingSwitchesToTheTypedText) {
    MainWindow window;
    window.show_base_path("/srv/\xcd\xf8\xd5\xbe");
    const QString shown = window.path_box()->text();
    window.path_box()->setCursorPosition(static_cast<int>(shown.size()));
    type_text(window.path_box(), QStringLiteral("站"));
    // After a user edit, base_path follows the box, so the result is the shown text plus the typed
    // character encoded as UTF-8, and the raw bytes are gone.
    EXPECT_EQ(window.base_path(), (shown + QStringLiteral("站")).toStdString());

    window.path_box()->clear();
    type_text(window.path_box(), QStringLiteral("/srv/网站"));
    EXPECT_EQ(window.base_path(), "/srv/网站");
}

TEST(PathBox, TakesAnyTextWithoutLimit) {
    MainWindow window;
    // Five hundred copies of one character, far past the port box's five, show that the path box
    // sets no length limit.
    const QString long_path = QStringLiteral("/tmp/") + QString(500, QChar(u'路'));
    window.path_box()->clear();
    type_text(window.path_box(), long_path);
    EXPECT_EQ(window.base_path(), long_path.toStdString());
}

}  // namespace
