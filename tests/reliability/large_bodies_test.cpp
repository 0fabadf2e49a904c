// Large bodies and large ranges of them, whichever way the server sends them (streamed in blocks
// or from a mapping of the file, whose start must fall on a page): every byte from its right place.
#include <string>

#include "tests/reliability/raw_http.h"
#include "tests/reliability/test_site.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// Not a whole number of pages, so that the last page of the file is a partial one.
const GeneratedFile kBig{"大 文件.bin", 11, 6 * kMiB + 1234};

struct RangeCase {
    const char* name;
    std::string range;  // the Range header's value; none when empty
    std::uint64_t first = 0;
    std::uint64_t length = kBig.size;
    const char* method = "GET";
};

class LargeBodyTest : public ServedSiteTest, public ::testing::WithParamInterface<RangeCase> {
  protected:
    void SetUp() override {
        ServedSiteTest::SetUp();
        Write(kBig);
        ASSERT_TRUE(StartServer());
    }
};

TEST_P(LargeBodyTest, ArrivesWholeFromItsPlace) {
    const RangeCase& c = GetParam();
    const std::string range = c.range.empty() ? "" : "Range: bytes=" + c.range + "\r\n";

    Connection connection(port_);
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(connection.Send(Request(c.method, kBig.name, range)));
    std::string raw;
    ASSERT_EQ(connection.ReceiveUntilClosed(raw), Connection::Outcome::kClosed);
    const auto response = ParseResponse(raw);
    ASSERT_TRUE(response);

    EXPECT_EQ(response->status, c.range.empty() ? 200 : 206);
    EXPECT_EQ(ContentLength(*response), c.length);
    if (!c.range.empty()) {
        EXPECT_EQ(response->headers.at("content-range"),
                  "bytes " + std::to_string(c.first) + "-" +
                      std::to_string(c.first + c.length - 1) + "/" + std::to_string(kBig.size));
    }
    if (std::string(c.method) == "HEAD") {
        EXPECT_EQ(response->body, "");
    } else {
        EXPECT_EQ(response->body.size(), c.length);
        EXPECT_TRUE(MatchesFile(kBig.seed, c.first, response->body));
    }
    EXPECT_TRUE(ServesIntact(port_, kSmall));
}

std::string Span(std::uint64_t first, std::uint64_t length) {
    return std::to_string(first) + "-" + std::to_string(first + length - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, LargeBodyTest,
    ::testing::Values(RangeCase{"Whole", ""}, RangeCase{"WholeHead", "", 0, kBig.size, "HEAD"},
                      RangeCase{"FromAPageStart", Span(4096, 5 * kMiB), 4096, 5 * kMiB},
                      RangeCase{"FromInsideAPage", Span(4097, 5 * kMiB), 4097, 5 * kMiB},
                      RangeCase{"ToTheEnd", "12345-", 12345, kBig.size - 12345},
                      RangeCase{"Suffix", "-" + std::to_string(4 * kMiB + 7),
                                kBig.size - 4 * kMiB - 7, 4 * kMiB + 7},
                      RangeCase{"JustUnderFourMiB", Span(999, 4 * kMiB - 1), 999, 4 * kMiB - 1},
                      RangeCase{"JustFourMiB", Span(999, 4 * kMiB), 999, 4 * kMiB}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
