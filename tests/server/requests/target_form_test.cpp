/*
 * Checks how request targets in absolute form are told apart from origin form and reduced to a
 * host plus an origin-form path. Each row gives the target, whether it counts as absolute, the
 * host expected or nothing where it must be refused, and the path left over. ReduceToOriginForm,
 * which rewrites the target in place and fills the host, must agree with IsAbsoluteForm and
 * SplitAbsoluteTarget on every row.
 */
#include "server/requests/target_form.h"

#include <gtest/gtest.h>

namespace {

struct FormCase {
    std::string target;
    bool absolute;
    std::optional<std::string> host;  // nothing where an absolute target is refused
    std::string origin = "";
};

class TargetFormTest : public testing::TestWithParam<FormCase> {};

TEST_P(TargetFormTest, SplitsHttpUrlsAndRefusesOtherSchemes) {
    const FormCase& c = GetParam();
    std::string reduced = c.target;
    std::optional<std::string> host;
    // Reduction fails only for an absolute target that is refused; an origin-form target passes
    // through unchanged and leaves host empty.
    EXPECT_EQ(ReduceToOriginForm(reduced, host), !c.absolute || c.host.has_value()) << c.target;
    if (!c.absolute || c.host) {
        EXPECT_EQ(reduced, c.absolute ? c.origin : c.target);
        EXPECT_EQ(host, c.absolute ? c.host : std::nullopt);
    }
    ASSERT_EQ(IsAbsoluteForm(c.target), c.absolute) << c.target;
    if (!c.absolute) return;
    const auto split = SplitAbsoluteTarget(c.target);
    ASSERT_EQ(split.has_value(), c.host.has_value()) << c.target;
    if (!split) return;
    EXPECT_EQ(split->host, *c.host);
    EXPECT_EQ(split->origin, c.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, TargetFormTest,
    testing::Values(FormCase{"/a/b?x=1", false, {}}, FormCase{"*", false, {}},
                    FormCase{"../secret.txt", false, {}}, FormCase{"/http://x/", false, {}},
                    FormCase{"", false, {}}, FormCase{"1http://x/", false, {}},
                    FormCase{"http://127.0.0.1:8080/a/b?x=1", true, "127.0.0.1:8080", "/a/b?x=1"},
                    FormCase{"HTTP://LocalHost", true, "LocalHost", "/"},
                    FormCase{"http://[::1]:80?x=/y", true, "[::1]:80", "/?x=/y"},
                    FormCase{"http://127.0.0.1/../secret.txt", true, "127.0.0.1", "/../secret.txt"},
                    FormCase{"https://127.0.0.1/", true, {}},
                    FormCase{"ftp://127.0.0.1/", true, {}}, FormCase{"localhost:8080/a", true, {}},
                    FormCase{"http:/a", true, {}}, FormCase{"http:127.0.0.1/", true, {}},
                    FormCase{"http:///a", true, {}}, FormCase{"http://", true, {}},
                    FormCase{"http://user@127.0.0.1/", true, {}},
                    FormCase{"http://evil.example@127.0.0.1/", true, {}}));

}  // namespace
