#include "site/utf8_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A path's bytes reach the file system and come back unchanged, UTF-8 or not: a folder unzipped
// from an archive made on Windows has a GBK name, which must still name that folder.
TEST(Utf8Path, KeepsEveryByteBothWays) {
    const std::string paths[] = {
        "/srv/站点 一",
        "/srv/\xcd\xf8\xd5\xbe \xc6\xf4\xb6\xaf/web",  // GBK
        "/srv/\x80\xff\xc3",                           // stray bytes, a cut sequence
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::filesystem::path converted = site::to_path(path);
        EXPECT_EQ(converted.native(), path);
        EXPECT_EQ(site::to_utf8(converted), path);
    }
}

}  // namespace
