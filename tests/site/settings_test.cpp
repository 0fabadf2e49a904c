/*
 * Tests read_setting and write_setting on INI-style settings files in a temporary folder. Read
 * rows lay out a file and expect either a value or the fallback. Write rows expect a return value
 * and the exact bytes left behind, and a successful write must read back. Together the rows pin
 * the format. Names match case-insensitively and blanks and a UTF-8 BOM are tolerated. The file's
 * own line ends are kept and values are cut at kMaxSettingLength characters. Oversized or UTF-16
 * files are refused. Leading controls and blanks are stripped from the path, the section and the
 * key.
 */
#include "site/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "site/file_ops.h"
#include "site/utf8_path.h"
#include "tests/site/temp_folder.h"

namespace {

const std::string kEol = "\n";  // line end of a newly created settings file

// The UTF-8 byte-order mark, which reads must skip and rewrites must keep at the file's start.
const std::string kBom = "\xEF\xBB\xBF";
// Uses CRLF line ends, so the write rows can check that a rewritten line keeps them.
const std::string kConfig = "[Config]\r\nPort=8080\r\n";
// No file here holds this value, so getting it back shows that the fallback was taken.
const std::string kFallback = "fallback";

// The defaults name Config.web, [Config] and Port, so most rows give only a layout and the
// expected value.
struct ReadCase {
    const char* label;
    Snapshot before;
    std::string value;                // expected answer
    std::string file = "Config.web";  // inside the folder; empty: nothing but the prefix
    std::string prefix = "";          // put before the file's full path
    std::string section = "Config";
    std::string key = "Port";
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class ReadSetting : public TempFolderTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadSetting, AnswersTheValueOrTheFallback) {
    const ReadCase& c = GetParam();
    lay_out(c.before);
    // With file empty the path is the prefix alone. In file_empty_after_skip that prefix is "\x01
    // \t", which leaves nothing after skipping, and the answer expected is "" rather than the
    // fallback.
    const std::string file = c.prefix + (c.file.empty() ? "" : at(c.file));
    EXPECT_EQ(site::read_setting(file, c.section, c.key, kFallback), c.value);
}

Snapshot config(const std::string& text) { return {{"Config.web", text}}; }

// Exactly kMaxSettingLength characters, the longest value that comes back uncut.
const std::string kLongest(site::kMaxSettingLength, 'x');

// "[Config]\r\nPort=1\r\n" as Notepad saves it in "Unicode": UTF-16, little-endian.
const std::string kUtf16Config = [] {
    // Starts with the FF FE byte-order mark.
    std::string text = "\xFF\xFE";
    // Each ASCII character is followed by a zero byte, which is its little-endian UTF-16 form.
    for (const char c : std::string_view("[Config]\r\nPort=1\r\n")) text += {c, '\0'};
    return text;
}();

// A settings file of exactly `size` bytes whose first key is Port=1.
std::string settings_of_size(std::size_t size) {
    // The header is 16 bytes, so for example a size of 20 adds 4 line feeds. size must be at least
    // 16.
    std::string text = "[Config]\nPort=1\n";
    return text + std::string(size - text.size(), '\n');
}

// key_in_later_section shows that a Port under [Other] does not count for [Config].
// cut_counts_characters leaves room for one character after kLongest minus one: the cut keeps the
// first whole Chinese character rather than splitting its UTF-8 bytes. file_at_size_limit is still
// read, while one byte more gives the fallback.
INSTANTIATE_TEST_SUITE_P(
    Site, ReadSetting,
    ::testing::ValuesIn(std::vector<ReadCase>{
        {"missing_file", {}, kFallback},
        {"file_is_a_folder", {{"Config.web", std::nullopt}}, kFallback},
        {"missing_section", config("[Other]\r\nPort=1\r\n"), kFallback},
        {"missing_key", config("[Config]\r\nHost=a\r\n"), kFallback},
        {"key_in_later_section", config("[Config]\r\n[Other]\r\nPort=1\r\n"), kFallback},
        {"comment_is_no_key", config("[Config]\r\n;Port=1\r\n"), kFallback},
        {"found", config(kConfig), "8080"},
        {"found_after_other_section", config("[Other]\nPort=1\n[Config]\nPort=2\n"), "2"},
        {"names_ignore_case", config("[cOnFiG]\nPORT=3\n"), "3"},
        {"blanks_and_bom", config(kBom + "\r\n[Config]\r\n  Port =  4 \r\n"), "4"},
        {"empty_value", config("[Config]\nPort=\n"), ""},
        {"longest_value", config("[Config]\nPort=" + kLongest + "\n"), kLongest},
        {"long_value_cut", config("[Config]\nPort=" + kLongest + "yyy\n"), kLongest},
        {"file_at_size_limit", config(settings_of_size(site::kMaxSettingsFileSize)), "1"},
        {"file_over_size_limit", config(settings_of_size(site::kMaxSettingsFileSize + 1)),
         kFallback},
        {"file_in_utf16", config(kUtf16Config), kFallback},
        {"cut_counts_characters", config("[Config]\nPort=" + kLongest.substr(1) + "汉字\n"),
         kLongest.substr(1) + "汉"},
        {"leading_controls_skipped", config(kConfig), "8080", "Config.web", "\x01\x1f \t",
         "\x02 Config", "\x0b\nPort"},
        {"file_empty_after_skip", {}, "", "", "\x01 \t"},
        {"section_empty_after_skip", config(kConfig), "", "Config.web", "", "\x05 "},
        {"key_empty_after_skip", config(kConfig), "", "Config.web", "", "Config", " \x1f"},
    }),
    [](const auto& info) { return std::string(info.param.label); });

// Like ReadCase, with locked naming an entry that is made read-only before the call.
struct WriteCase {
    const char* label;
    Snapshot before;
    std::string value;
    bool answer;
    Snapshot after;
    std::string file = "Config.web";
    std::string prefix = "";
    std::string section = "Config";
    std::string key = "Port";
    std::string locked = "";  // an entry without write permission
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.label; }

class WriteSetting : public TempFolderTest, public ::testing::WithParamInterface<WriteCase> {};

// Success or failure, the folder ends up holding exactly the expected bytes: the one key changed,
// every other byte as it was, no temporary files.
TEST_P(WriteSetting, ChangesOnlyTheOneKey) {
    const WriteCase& c = GetParam();
    // A locked row expects a refusal, which only happens where permissions are enforced, so
    // elsewhere it is skipped.
    if (!c.locked.empty() && !modes_are_enforced()) GTEST_SKIP() << "modes are not enforced";
    lay_out(c.before, c.locked);
    const std::string file = c.prefix + (c.file.empty() ? "" : at(c.file));
    EXPECT_EQ(site::write_setting(file, c.section, c.key, c.value), c.answer);
    // Checked even when the answer is false, so a refused write must leave every byte untouched.
    EXPECT_EQ(outcome(), c.after);
    if (c.answer) {
        // Reading back through read_setting shows that the written form is one the reader accepts.
        EXPECT_EQ(site::read_setting(file, c.section, c.key, kFallback), c.value);
    }
}

// Holds every kind of line a rewrite must pass through unchanged: a BOM, comments, blank lines,
// the same key in another section, a non-ASCII value with blanks, and a last line with no line
// end. PORT marks where the value goes.
const std::string kKept = kBom +
                          "; Site Launcher\r\n"
                          "\r\n"
                          "[Other]\r\n"
                          "Port=1\r\n"
                          "Name = 名字 \r\n"
                          "\r\n"
                          "[Config]\r\n"
                          "; the port of the last start\r\n"
                          "Port = PORT\r\n"
                          "Last=1\r\n"
                          "\r\n"
                          "[Tail]\r\n"
                          "k=v";

std::string kept_with(const std::string& port) {
    // Replaces the four letters of PORT. For example, kept_with("80") gives "Port = 80\r\n", with
    // the blanks around '=' kept.
    return std::string(kKept).replace(kKept.find("PORT"), 4, port);
}

// In add_key_to_section the key goes after the section's last key and before the blank line and
// comment. After an unended line the file's own line end is used, or kEol if there is none to
// copy. refuse_line_feed shows why a CR or LF is rejected: "1\n[X]" would add a section.
// file_would_grow_over_size_limit refuses "12", which is one byte longer than "1".
INSTANTIATE_TEST_SUITE_P(
    Site, WriteSetting,
    ::testing::ValuesIn(std::vector<WriteCase>{
        {"create_file", {}, "8080", true, config("[Config]" + kEol + "Port=8080" + kEol)},
        {"replace_keeps_all_else", config(kept_with("80")), "8080", true,
         config(kept_with("8080"))},
        {"replace_ignores_case", config("[config]\nPORT=1\n"), "2", true,
         config("[config]\nPORT=2\n")},
        {"replace_first_of_two", config("[Config]\nPort=1\nPort=2\n"), "3", true,
         config("[Config]\nPort=3\nPort=2\n")},
        {"replace_empty_value", config("[Config]\nPort=\n"), "4", true,
         config("[Config]\nPort=4\n")},
        {"give_bare_key_a_value", config("[Config]\r\nPort\r\n"), "5", true,
         config("[Config]\r\nPort=5\r\n")},
        {"set_empty_value", config(kConfig), "", true, config("[Config]\r\nPort=\r\n")},
        {"add_key_to_section", config("[Config]\nA=1\n\n; next\n[Other]\nB=2\n"), "6", true,
         config("[Config]\nA=1\nPort=6\n\n; next\n[Other]\nB=2\n")},
        {"add_key_after_unended_line", config("[Config]\r\nA=1"), "7", true,
         config("[Config]\r\nA=1\r\nPort=7\r\n")},
        {"add_section", config(kBom + "[Other]\r\nB=2\r\n"), "8", true,
         config(kBom + "[Other]\r\nB=2\r\n[Config]\r\nPort=8\r\n")},
        {"add_section_after_unended_line", config("; only"), "9", true,
         config("; only" + kEol + "[Config]" + kEol + "Port=9" + kEol)},
        {"leading_controls_skipped", config(kConfig), "10", true, config("[Config]\r\nPort=10\r\n"),
         "Config.web", "\x01 ", "\t Config", "\x1fPort"},
        {"refuse_line_feed", config(kConfig), "1\n[X]", false, config(kConfig)},
        {"refuse_carriage_return", config(kConfig), "1\r", false, config(kConfig)},
        {"missing_folder", {}, "1", false, {}, "missing/Config.web"},
        {"file_is_a_folder",
         {{"Config.web", std::nullopt}},
         "1",
         false,
         {{"Config.web", std::nullopt}}},
        {"file_empty_after_skip", {}, "1", false, {}, "", "\x01 "},
        {"section_empty_after_skip", {}, "1", false, {}, "Config.web", "", "\x02"},
        {"key_empty_after_skip", {}, "1", false, {}, "Config.web", "", "Config", " "},
        {"read_only_folder",
         {{"ro", std::nullopt}},
         "1",
         false,
         {{"ro", std::nullopt}},
         "ro/Config.web",
         "",
         "Config",
         "Port",
         "ro"},
        {"file_in_utf16", config(kUtf16Config), "2", false, config(kUtf16Config)},
        {"file_would_grow_over_size_limit", config(settings_of_size(site::kMaxSettingsFileSize)),
         "12", false, config(settings_of_size(site::kMaxSettingsFileSize))},
        {"file_over_size_limit", config(settings_of_size(site::kMaxSettingsFileSize + 1)), "2",
         false, config(settings_of_size(site::kMaxSettingsFileSize + 1))},
        {"read_only_file", config(kConfig), "1", false, config(kConfig), "Config.web", "", "Config",
         "Port", "Config.web"},
    }),
    [](const auto& info) { return std::string(info.param.label); });

class UnreadableSettings : public TempFolderTest {};

// A file that fails to read (a bad disk, a dropped network share: EIO) or that is a pipe reads as
// missing and is never rewritten.
TEST_F(UnreadableSettings, ReadAsMissingAndLeftAlone) {
    // Reading /proc/self/mem from its start fails with EIO, as a failing disk does.
    std::filesystem::create_symlink("/proc/self/mem", site::to_path(at("Config.web")));
    // Opening a FIFO for reading normally waits for a writer, so this case only finishes if the
    // pipe is not read like a file.
    ASSERT_EQ(::mkfifo(site::to_path(at("pipe.web")).c_str(), 0600), 0);
    for (const std::string name : {"Config.web", "pipe.web"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(site::read_setting(at(name), "Config", "Port", kFallback), kFallback);
        std::error_code error;
        // A failed read must not count as a missing file, or a fresh file would be written over
        // the unreadable one.
        EXPECT_FALSE(site::write_setting(at(name), "Config", "Port", "1", error));
        EXPECT_TRUE(error);
    }
    std::error_code error;
    // read_whole_file gives an empty optional here. Its error matches io_error through the generic
    // error condition.
    EXPECT_FALSE(site::read_whole_file(at("Config.web"), error));
    EXPECT_EQ(error, std::errc::io_error);
}

}  // namespace
