/*
 * Turns a file's size, modification time and entity tag, plus the request's conditional and Range
 * headers, into one FilePlan. The two helpers below decide 412 and 304 first. Only a plain answer
 * goes on to the Range step, which may narrow it to 206 or refuse it with 416.
 */
#include "server/answers/file_plan.h"

#include "server/answers/byte_ranges.h"
#include "server/answers/validators.h"

namespace {

// A present If-Match alone decides, compared strongly. If-Unmodified-Since fails only when its
// date parses and the file changed after it, so an unreadable date lets the request through.
bool FailsPrecondition(const FileFacts& file, const FileConditions& request) {
    if (request.if_match) {
        return !EtagListMatches(*request.if_match, file.etag, TagComparison::kStrong);
    }
    if (!request.if_unmodified_since) return false;
    const auto since = ParseHttpDate(*request.if_unmodified_since);
    return since && file.modified > *since;
}

// An If-None-Match present settles revalidation by tag, and the date is then ignored. An
// unparsable If-Modified-Since gives a full answer.
bool IsNotModified(const FileFacts& file, const FileConditions& request) {
    if (request.if_none_match) return EtagListMatches(*request.if_none_match, file.etag);
    if (!request.if_modified_since) return false;
    const auto since = ParseHttpDate(*request.if_modified_since);
    return since && file.modified <= *since;
}

}  // namespace

FilePlan PlanFileResponse(const FileFacts& file, const FileConditions& request) {
    FilePlan plan;
    if (FailsPrecondition(file, request)) {
        plan.status = 412;
        return plan;
    }
    if (IsNotModified(file, request)) {
        plan.status = 304;
        return plan;
    }
    // The length is set only here, so 412 and 304 keep length 0 and send no body.
    plan.length = file.size;
    if (!request.range) return plan;
    // If-Range no longer matching the file drops the Range, and the whole file goes out with 200.
    if (request.if_range && !IfRangeMatches(*request.if_range, file.etag, file.modified)) {
        return plan;
    }
    const RangeRequest range = ParseRange(*request.range, file.size);
    const std::string size = std::to_string(file.size);
    switch (range.kind) {
        case RangeRequest::Kind::kWhole:
            break;
        case RangeRequest::Kind::kPartial:
            plan.status = 206;
            plan.offset = range.first;
            plan.length = range.length;
            // The end is inclusive: first 100, length 50, size 1000 gives "bytes 100-149/1000".
            plan.content_range = "bytes " + std::to_string(range.first) + "-" +
                                 std::to_string(range.first + range.length - 1) + "/" + size;
            break;
        case RangeRequest::Kind::kUnsatisfiable:
            plan.status = 416;
            plan.length = 0;
            plan.content_range = "bytes */" + size;
            break;
    }
    return plan;
}
