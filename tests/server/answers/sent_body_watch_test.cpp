#include "server/answers/sent_body_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

constexpr std::size_t kFileSize = 1000;
// Longer than three of the watch's checks, for the cases where nothing may happen.
constexpr int kQuietMs = 400;
// Generous, for the cases where the socket must be shut down.
constexpr int kCutWithinMs = 10000;

// A file being "sent" on one end of a socket pair; the other end sees the watch's shutdown as an
// end of stream. The file's time is set well in the past, so any write shows as a new time.
class SentBodyWatchTest : public testing::Test {
  protected:
    void SetUp() override {
        char path[] = "/tmp/sent-body-watch-XXXXXX";
        file_ = UniqueFd(mkstemp(path));
        ASSERT_TRUE(file_);
        unlink(path);
        ASSERT_EQ(ftruncate(file_.get(), kFileSize), 0);
        const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(futimens(file_.get(), old_times), 0);
        struct stat info {};
        ASSERT_EQ(fstat(file_.get(), &info), 0);
        modified_ = info.st_mtim;
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        sending_ = UniqueFd(ends[0]);
        receiving_ = UniqueFd(ends[1]);
    }

    void TearDown() override { SentBodyWatch::Instance().Unwatch(Connection()); }

    // Any address serves as the connection's key.
    const MHD_Connection* Connection() const {
        return reinterpret_cast<const MHD_Connection*>(&file_);
    }

    bool Watch() {
        UniqueFd watched(fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
        return SentBodyWatch::Instance().Watch(Connection(), sending_.get(), watched, kFileSize,
                                               modified_);
    }

    // True once the receiving end sees the sending end shut down, within `limit_ms`.
    bool CutWithin(int limit_ms) const {
        pollfd ready{receiving_.get(), POLLIN, 0};
        if (poll(&ready, 1, limit_ms) != 1) return false;
        char byte;
        return recv(receiving_.get(), &byte, 1, MSG_DONTWAIT) == 0;
    }

    UniqueFd file_;
    timespec modified_{};
    UniqueFd sending_;
    UniqueFd receiving_;
};

struct FileChange {
    std::string name;
    std::function<void(int fd)> apply;
    bool cut;
};

class SentBodyWatchChangeTest : public SentBodyWatchTest,
                                public testing::WithParamInterface<FileChange> {};

TEST_P(SentBodyWatchChangeTest, CutsTheDownloadOfAChangedFileOnly) {
    ASSERT_TRUE(Watch());
    GetParam().apply(file_.get());
    EXPECT_EQ(CutWithin(GetParam().cut ? kCutWithinMs : kQuietMs), GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SentBodyWatchChangeTest,
    testing::Values(
        FileChange{"Untouched", [](int) {}, false},
        FileChange{"Shrunk", [](int fd) { ASSERT_EQ(ftruncate(fd, kFileSize / 2), 0); }, true},
        FileChange{"EmptiedToNothing", [](int fd) { ASSERT_EQ(ftruncate(fd, 0), 0); }, true},
        FileChange{"WrittenInPlace", [](int fd) { ASSERT_EQ(pwrite(fd, "x", 1, 10), 1); }, true},
        FileChange{"Grown", [](int fd) { ASSERT_EQ(pwrite(fd, "x", 1, kFileSize), 1); }, true}),
    [](const testing::TestParamInfo<FileChange>& info) { return info.param.name; });

TEST_F(SentBodyWatchTest, AnEndedWatchLeavesTheSocketAlone) {
    ASSERT_TRUE(Watch());
    SentBodyWatch::Instance().Unwatch(Connection());
    ASSERT_EQ(ftruncate(file_.get(), 0), 0);
    EXPECT_FALSE(CutWithin(kQuietMs));
}

TEST_F(SentBodyWatchTest, WatchesAgainAfterItsThreadHasEnded) {
    ASSERT_TRUE(Watch());
    SentBodyWatch::Instance().Unwatch(Connection());
    // The thread ends at its next check that finds nothing watched.
    EXPECT_FALSE(CutWithin(kQuietMs));
    ASSERT_TRUE(Watch());
    ASSERT_EQ(ftruncate(file_.get(), 0), 0);
    EXPECT_TRUE(CutWithin(kCutWithinMs));
}

}  // namespace
