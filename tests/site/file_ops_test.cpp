/*
 * Checks the site file helpers against a temporary folder that is laid out fresh for each case.
 * Each FileCase row gives the entries before the call, the call to make, the answer it should
 * return and the entries that must remain afterwards. A refused write must therefore leave the
 * folder exactly as it was. The link cases build symbolic links in SetUp, then check three things:
 * writes land in the file the link leads to, the link itself survives, and no ".write-" temporary
 * is left. Cases that need enforced permissions or root skip themselves where the system cannot
 * provide them.
 */
#include "site/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "site/settings.h"
#include "site/utf8_path.h"
#include "tests/site/temp_folder.h"

namespace {

using namespace std::string_literals;
using Operation = std::function<bool(std::string_view path)>;

// Holds a NUL byte, a CRLF, a lone LF and a byte that is not valid UTF-8, so any handling that
// stops at NUL, translates line ends or checks the encoding fails the comparison. The s suffix
// matters: without it the string would end at the NUL.
const std::string kBinary = "a\0b\r\nc\n\xFF"s;
// 3 << 20 is 3 * 1,048,576 = 3,145,728 bytes of 'x', so the write must come back whole at several
// megabytes.
const std::string kLarge(3 << 20, 'x');

// One row of the FileOps table; the before and after snapshots are compared whole, so a row also
// states that nothing else may appear.
struct FileCase {
    const char* label;
    Snapshot before;
    std::string path;  // inside the temporary folder; empty stands for the empty path
    Operation operation;
    bool answer;
    Snapshot after;
    std::string locked = "";  // an entry without write permission
};
// Makes gtest print only the label for a failing case, instead of the raw bytes of every field.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.label; }

// These wrappers give every row the same Operation signature, so the table can mix create, exists
// and write calls.
Operation create() { return site::create_folder; }
Operation exists() { return site::exists; }
// The bytes are captured by value, so the lambda stays valid after the table's temporary strings
// are gone.
Operation write(const std::string& bytes) {
    return [bytes](std::string_view path) { return site::write_whole_file(path, bytes); };
}

// TempFolderTest provides the temporary root and the at, lay_out and outcome helpers called below.
class FileOps : public TempFolderTest, public ::testing::WithParamInterface<FileCase> {};

// Each operation answers as stated and leaves exactly the expected entries: nothing half-written,
// no temporary files.
TEST_P(FileOps, AnswersAndLeavesExactlyTheExpectedEntries) {
    const FileCase& c = GetParam();
    // A locked row expects a refusal. Where permissions are not enforced the write would succeed
    // instead, so the row is skipped rather than failed.
    if (!c.locked.empty() && !modes_are_enforced()) GTEST_SKIP() << "modes are not enforced";
    lay_out(c.before, c.locked);
    // An empty path is passed as a truly empty string, not joined to the root. For example,
    // create_empty_path must return false and create nothing.
    EXPECT_EQ(c.operation(c.path.empty() ? "" : at(c.path)), c.answer);
    // The whole resulting snapshot is compared, so a stray temporary or a half-written file fails
    // here even when the answer was right.
    EXPECT_EQ(outcome(), c.after);
}

// A folder named like a file and holding one entry. exists and create_folder must accept it as a
// folder, and write_whole_file must refuse to replace it.
const Snapshot kFolderWithFile = {{"index.html", std::nullopt}, {"index.html/a", "x"}};

// create_two_levels shows that only one level is made, so "a/b" fails when "a" is missing.
// exists_no_wildcards shows that "*.html" is taken literally. write_folder_name shows that a
// trailing slash is refused even though "d" exists.
INSTANTIATE_TEST_SUITE_P(
    Site, FileOps,
    ::testing::ValuesIn(std::vector<FileCase>{
        {"create_new", {}, "新 文件夹", create(), true, {{"新 文件夹", std::nullopt}}},
        {"create_existing", kFolderWithFile, "index.html", create(), true, kFolderWithFile},
        {"create_two_levels", {}, "a/b", create(), false, {}},
        {"create_over_file", {{"f", "x"}}, "f", create(), false, {{"f", "x"}}},
        {"create_empty_path", {}, "", create(), false, {}},
        {"exists_file", {{"index.html", "x"}}, "index.html", exists(), true, {{"index.html", "x"}}},
        {"exists_folder", kFolderWithFile, "index.html", exists(), true, kFolderWithFile},
        {"exists_missing", {{"a", "x"}}, "index.html", exists(), false, {{"a", "x"}}},
        {"exists_no_wildcards", {{"a.html", "x"}}, "*.html", exists(), false, {{"a.html", "x"}}},
        {"exists_empty_path", {}, "", exists(), false, {}},
        {"write_new", {}, "首页 a.bin", write(kBinary), true, {{"首页 a.bin", kBinary}}},
        {"write_shorter", {{"f", "old and longer"}}, "f", write("new"), true, {{"f", "new"}}},
        {"write_nothing", {{"f", "old"}}, "f", write(""), true, {{"f", ""}}},
        {"write_large", {}, "big", write(kLarge), true, {{"big", kLarge}}},
        {"write_empty_path", {}, "", write("x"), false, {}},
        {"write_missing_folder", {}, "missing/f", write("x"), false, {}},
        {"write_over_folder", kFolderWithFile, "index.html", write("x"), false, kFolderWithFile},
        {"write_folder_name",
         {{"d", std::nullopt}},
         "d/",
         write("x"),
         false,
         {{"d", std::nullopt}}},
        {"write_read_only_file", {{"f", "old"}}, "f", write("x"), false, {{"f", "old"}}, "f"},
        {"write_read_only_folder",
         {{"d", std::nullopt}},
         "d/f",
         write("x"),
         false,
         {{"d", std::nullopt}},
         "d"},
    }),
    [](const auto& info) { return std::string(info.param.label); });

// In these rows a nullopt bytes value covers both a missing "f" and a folder named "f".
struct ReadCase {
    const char* label;
    Snapshot before;
    std::optional<std::string> bytes;  // of the entry "f"
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class ReadWholeFile : public TempFolderTest, public ::testing::WithParamInterface<ReadCase> {};

// An empty file must give an empty string, not nullopt, so an empty file stays distinguishable
// from a missing or non-regular one.
TEST_P(ReadWholeFile, GivesAllBytesOfARegularFileOnly) {
    lay_out(GetParam().before);
    EXPECT_EQ(site::read_whole_file(at("f")), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Site, ReadWholeFile,
                         ::testing::ValuesIn(std::vector<ReadCase>{
                             {"binary", {{"f", kBinary}}, kBinary},
                             {"empty", {{"f", ""}}, ""},
                             {"folder", {{"f", std::nullopt}}, std::nullopt},
                             {"missing", {}, std::nullopt},
                         }),
                         [](const auto& info) { return std::string(info.param.label); });

// Files reached through symbolic links, as a user may keep Config.web or 404.html elsewhere.
struct LinkCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> links;  // name -> where it points, in order
    std::string file;                                        // the file the links lead to
    std::optional<std::string> before;                       // its bytes; nothing: missing
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

class WriteThroughLink : public TempFolderTest, public ::testing::WithParamInterface<LinkCase> {
  protected:
    // Creates real and web first, then the target file if it has bytes, then the links in table
    // order. That order lets a chain's later link point at one already made.
    void SetUp() override {
        TempFolderTest::SetUp();
        make_folder("real");
        make_folder("web");
        // With before empty the target is never created, which leaves the link dangling for the
        // write to create through.
        if (GetParam().before) put(GetParam().file, *GetParam().before);
        for (const auto& [name, target] : GetParam().links) {
            // A target starting with '/' is anchored under root_, so "/real/页面 404.html" becomes
            // root_ + "/real/页面 404.html" and stays inside the temporary folder. Relative targets
            // resolve from the link's own folder.
            const std::string resolved = target.starts_with("/") ? root_ + target : target;
            std::filesystem::create_symlink(site::to_path(resolved), site::to_path(at(name)));
        }
    }

    // The links are still links, pointing where they did; no temporary file is left anywhere.
    void expect_links_kept() const {
        for (const auto& [name, target] : GetParam().links) {
            const std::filesystem::path link = site::to_path(at(name));
            ASSERT_TRUE(std::filesystem::is_symlink(link)) << name;
            const std::string resolved = target.starts_with("/") ? root_ + target : target;
            // The stored target must match exactly. A write that swapped the link for a regular
            // file, or rewrote its target, fails here.
            EXPECT_EQ(site::to_utf8(std::filesystem::read_symlink(link)), resolved) << name;
        }
        // Every folder under the root is walked, so a leftover next to either the link or its
        // target is caught.
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(site::to_path(root_))) {
            EXPECT_EQ(entry.path().filename().string().find(".write-"), std::string::npos)
                << entry.path();
        }
    }

    // In the chain row this is real/b, whose target "c" resolves to real/c, so the write passes
    // through two links.
    std::string first_link() const { return at(GetParam().links.front().first); }
};

TEST_P(WriteThroughLink, WholeFileReplacesTheFileTheLinkLeadsTo) {
    // ASSERT stops the test here, so the checks below never run on a failed write.
    ASSERT_TRUE(site::write_whole_file(first_link(), "new bytes"));
    expect_links_kept();
    EXPECT_EQ(site::read_whole_file(at(GetParam().file)), "new bytes");
}

TEST_P(WriteThroughLink, SettingIsWrittenIntoTheFileTheLinkLeadsTo) {
    ASSERT_TRUE(site::write_setting(first_link(), "Config", "Port", "8080"));
    expect_links_kept();
    EXPECT_EQ(site::read_setting(at(GetParam().file), "Config", "Port", ""), "8080");
    // The setting is added after the old text. The old bytes must stay as a prefix even for "old",
    // which has no line end to extend.
    if (GetParam().before) {  // the rest of the file is kept
        EXPECT_TRUE(site::read_whole_file(at(GetParam().file))->starts_with(*GetParam().before));
    }
}

// Absolute targets are written as "/name" and stand for that name inside the temporary folder.
INSTANTIATE_TEST_SUITE_P(
    Site, WriteThroughLink,
    ::testing::ValuesIn(std::vector<LinkCase>{
        {"relative", {{"web/Config.web", "../real/Config.web"}}, "real/Config.web", "[x]\na=1\n"},
        {"absolute", {{"web/404.html", "/real/页面 404.html"}}, "real/页面 404.html", "old"},
        {"chain", {{"real/b", "c"}, {"web/Config.web", "../real/b"}}, "real/c", "; kept\n"},
        {"dangling", {{"web/404.html", "../real/new.html"}}, "real/new.html", std::nullopt},
    }),
    [](const auto& info) { return std::string(info.param.label); });

class WriteOwner : public TempFolderTest {};

// A run as root (to use port 80, say) must not hand the user's files to root, or the user's next
// run could no longer save them.
TEST_F(WriteOwner, ReplacedFileKeepsItsOwner) {
    // Only root may change a file's owner, so the chown below would fail for anyone else.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    put("Config.web", "[Config]\nPort=1\n");
    const std::string path = at("Config.web");
    // Gives the file ids other than the running user's. A replacement created by this root process
    // would otherwise belong to root.
    ASSERT_EQ(::chown(site::to_path(path).c_str(), 65534, 65534), 0);
    ASSERT_TRUE(site::write_setting(path, "Config", "Port", "2"));
    struct stat info {};
    ASSERT_EQ(::stat(site::to_path(path).c_str(), &info), 0);
    // Both ids must survive the rewrite, or the file's owner could no longer save it.
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
}

class WriteFailure : public TempFolderTest {};

// A failed write says why.
TEST_F(WriteFailure, NamesTheReason) {
    make_folder("folder");
    // The link's relative target is its own name, so resolving it never ends.
    std::filesystem::create_symlink("loop", site::to_path(at("loop")));
    const std::pair<std::string, std::errc> cases[] = {
        {"folder", std::errc::is_a_directory},
        {"missing/f", std::errc::no_such_file_or_directory},
        {"loop", std::errc::too_many_symbolic_link_levels},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        std::error_code error;
        EXPECT_FALSE(site::write_whole_file(at(name), "x", error));
        EXPECT_EQ(error, std::make_error_code(reason));
        // Clearing the error between calls means the second check cannot pass on the first call's
        // leftover code.
        error.clear();
        EXPECT_FALSE(site::write_setting(at(name), "Config", "Port", "1", error));
        EXPECT_EQ(error, std::make_error_code(reason));
    }
}

}  // namespace
