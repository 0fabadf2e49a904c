#include "server/requests/request_handler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "server/answers/answer_headers.h"
#include "server/answers/directory_listing.h"
#include "server/answers/mime_types.h"
#include "server/answers/replies.h"
#include "server/answers/text_charset.h"
#include "server/files/open_beneath.h"
#include "server/files/precompressed.h"
#include "server/live_reload/live_reload_page.h"
#include "server/options/cors.h"
#include "server/options/single_page.h"
#include "server/requests/host_check.h"
#include "server/requests/request_header.h"
#include "server/requests/request_path.h"
#include "server/requests/target_form.h"
#include "server/requests/text_codec.h"
#include "server/unique_fd.h"

namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::size_t kMaxNotFoundPageBytes = 1024 * 1024;

struct HostHeaders {
    int count = 0;
    const char* value = nullptr;
};

MHD_Result CountHost(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* hosts = static_cast<HostHeaders*>(cls);
    if (EqualsIgnoringCase(key, MHD_HTTP_HEADER_HOST)) {
        ++hosts->count;
        hosts->value = value;
    }
    return MHD_YES;
}

// 0 when the Host header is acceptable, otherwise the status to answer. The host of an
// absolute-form target is judged in its place, though the header must still be there once.
unsigned CheckHost(MHD_Connection* connection, const ServeSettings& settings,
                   const RequestContext& request, std::string_view version) {
    HostHeaders hosts;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &CountHost, &hosts);
    if (hosts.count > 1) return MHD_HTTP_BAD_REQUEST;
    if (hosts.count == 0 && version != MHD_HTTP_VERSION_1_0) return MHD_HTTP_BAD_REQUEST;
    // An HTTP/1.0 request may name no host at all, which leaves nothing to judge.
    if (!request.target_host && hosts.count == 0) return 0;
    const std::string_view host = request.target_host ? std::string_view(*request.target_host)
                                  : hosts.value       ? std::string_view(hosts.value)
                                                      : std::string_view();
    if (IsLoopbackHost(host)) return 0;
    if (settings.own_addresses && settings.own_addresses->Admits(host)) return 0;
    return MHD_HTTP_FORBIDDEN;
}

std::optional<std::string> ReadSmallFile(int fd, std::size_t limit) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > limit) {
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got =
            pread(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    content.resize(done);
    return content;
}

bool LiveReloadOn(const ServeSettings& settings) {
    return settings.options.On(ServeOption::kLiveReload);
}

// An HTML page we wrote or read whole, with the live reload script when that is on.
MHD_Result QueueHtml(MHD_Connection* connection, const ServeSettings& settings, unsigned status,
                     std::string_view page, std::string_view content_type = kHtml) {
    if (!LiveReloadOn(settings)) return QueueBody(connection, status, page, content_type);
    return QueueBody(connection, status, WithReloadScript(page, settings.reload_streams.StateId()),
                     content_type);
}

// The folder's own 404.html, read afresh each time since the user may edit it.
MHD_Result QueueNotFound(MHD_Connection* connection, const ServeSettings& settings, int root_fd) {
    std::optional<std::string> page;
    if (root_fd >= 0) {
        if (const UniqueFd fd = OpenBeneath(root_fd, {"404.html"})) {
            page = ReadSmallFile(fd.get(), kMaxNotFoundPageBytes);
        }
    }
    if (!page) {
        if (!LiveReloadOn(settings)) return QueueStatusPage(connection, MHD_HTTP_NOT_FOUND);
        return QueueHtml(connection, settings, MHD_HTTP_NOT_FOUND, StatusPage(MHD_HTTP_NOT_FOUND));
    }
    // The user's page, like any of their files, names UTF-8 only when its bytes bear it out.
    return QueueHtml(connection, settings, MHD_HTTP_NOT_FOUND, *page,
                     TextContentType(kHtml, *page));
}

// A regular file at `segments`: an HTML page carries the live reload script when that is on (sent
// from the plain file, whatever compressed copies lie beside it); anything else may be sent as a
// compressed copy.
MHD_Result QueueServedFile(MHD_Connection* connection, const ServeSettings& settings,
                           const FolderInUse& root, const std::vector<std::string>& segments,
                           UniqueFd&& fd, const struct stat& info) {
    const std::string_view content_type = ContentTypeFor(segments.back());
    if (LiveReloadOn(settings) && content_type == kHtml &&
        static_cast<std::uint64_t>(info.st_size) <= kMaxReloadPageBytes) {
        return QueueReloadPage(connection, std::move(fd), info, content_type,
                               settings.reload_streams.StateId());
    }
    return QueueStoredFile(connection, settings.compressed_folders, root, segments, std::move(fd),
                           info);
}

// A file that could not be opened because the process or the system is out of descriptors or
// memory is there all the same: the answer is "try again", not "not found".
bool IsOutOfResources(int open_error) {
    return open_error == EMFILE || open_error == ENFILE || open_error == ENOMEM;
}

MHD_Result QueueBusy(MHD_Connection* connection) {
    return QueueStatusPage(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                           {{MHD_HTTP_HEADER_RETRY_AFTER, "1"}});
}

// The regular file at `index_path` (a folder's index.html), when there is one.
std::optional<MHD_Result> QueueIndexPage(MHD_Connection* connection, const ServeSettings& settings,
                                         const FolderInUse& root,
                                         const std::vector<std::string>& index_path) {
    UniqueFd index = OpenBeneath(root.fd, index_path);
    if (!index && IsOutOfResources(errno)) return QueueBusy(connection);
    struct stat info {};
    if (!index || fstat(index.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return QueueServedFile(connection, settings, root, index_path, std::move(index), info);
}

std::string DisplayPath(const std::vector<std::string>& segments) {
    std::string path = "/";
    for (const auto& segment : segments) path += segment + "/";
    return path;
}

MHD_Result ServeFolder(MHD_Connection* connection, const ServeSettings& settings,
                       const FolderInUse& root, const RequestTarget& target) {
    if (!target.directory) {
        std::string location = EncodePath(target.segments, true);
        if (target.query) location += "?" + *target.query;
        return QueueStatusPage(connection, MHD_HTTP_MOVED_PERMANENTLY,
                               {{MHD_HTTP_HEADER_LOCATION, location}});
    }
    std::vector<std::string> index_path = target.segments;
    index_path.push_back("index.html");
    if (auto answered = QueueIndexPage(connection, settings, root, index_path)) return *answered;
    const std::string page = RenderListing(DisplayPath(target.segments), target.segments.empty(),
                                           ReadListing(root.fd, target.segments));
    return QueueHtml(connection, settings, MHD_HTTP_OK, page);
}

MHD_Result ServeTarget(MHD_Connection* connection, const ServeSettings& settings,
                       const FolderInUse& root, const RequestTarget& target) {
    UniqueFd fd = OpenBeneath(root.fd, target.segments);
    const int open_error = fd ? 0 : errno;
    if (IsOutOfResources(open_error)) return QueueBusy(connection);
    // Single-page apps: a missing route path of a page load answers the root index.html.
    if ((open_error == ENOENT || open_error == ENOTDIR) &&
        settings.options.On(ServeOption::kSinglePageApp) &&
        WantsAppIndex(connection, target.segments)) {
        if (auto answered = QueueIndexPage(connection, settings, root, {"index.html"})) {
            return *answered;
        }
    }
    struct stat info {};
    if (!fd || fstat(fd.get(), &info) != 0) return QueueNotFound(connection, settings, root.fd);
    if (S_ISDIR(info.st_mode)) {
        fd.reset();
        return ServeFolder(connection, settings, root, target);
    }
    if (S_ISREG(info.st_mode) && !target.directory) {
        return QueueServedFile(connection, settings, root, target.segments, std::move(fd), info);
    }
    fd.reset();
    return QueueNotFound(connection, settings, root.fd);
}

// The reserved live reload paths, answered only while live reload is on; otherwise they are
// ordinary paths of the folder.
std::optional<MHD_Result> ServeReserved(MHD_Connection* connection, ServeSettings& settings,
                                        const RequestTarget& target, std::string_view method) {
    if (!LiveReloadOn(settings) || target.directory || target.segments.size() != 2 ||
        target.segments[0] != kReservedFolder) {
        return std::nullopt;
    }
    const std::string path = "/" + target.segments[0] + "/" + target.segments[1];
    if (path == kReloadScriptPath) {
        return QueueBody(connection, MHD_HTTP_OK, ReloadScript(), "text/javascript; charset=utf-8");
    }
    if (path != kReloadStreamPath) return std::nullopt;
    if (method == MHD_HTTP_METHOD_HEAD) {
        return QueueBody(connection, MHD_HTTP_OK, "", "text/event-stream; charset=utf-8");
    }
    // EventSource sends Last-Event-ID when it reconnects; a page taking over the stream shared by
    // the site's pages has only the id the others heard, and puts it in the query.
    std::optional<std::string> last_id;
    if (const auto header = RequestHeader(connection, "Last-Event-ID")) {
        last_id = std::string(*header);
    } else if (target.query) {
        last_id = QueryValue(*target.query, "last-event-id");
    }
    return settings.reload_streams.Open(connection, last_id);
}

// 0 when the request may be served, otherwise the status that refuses it.
unsigned RefusalStatus(MHD_Connection* connection, const ServeSettings& settings,
                       RequestContext& request, std::string_view method, std::string_view version) {
    if (request.raw_target.size() > settings.max_target_bytes) return MHD_HTTP_URI_TOO_LONG;
    if (!ReduceToOriginForm(request.raw_target, request.target_host)) return MHD_HTTP_BAD_REQUEST;
    if (const unsigned refusal = CheckHost(connection, settings, request, version)) return refusal;
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD &&
        !(settings.options.On(ServeOption::kCors) && IsPreflight(connection, method))) {
        return MHD_HTTP_METHOD_NOT_ALLOWED;
    }
    return 0;
}

MHD_Result QueueRefusal(MHD_Connection* connection, unsigned status) {
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        return QueueStatusPage(connection, status, {{MHD_HTTP_HEADER_ALLOW, "GET, HEAD"}});
    }
    return QueueStatusPage(connection, status);
}

MHD_Result Serve(MHD_Connection* connection, ServeSettings& settings, const RequestContext& request,
                 std::string_view method) {
    // Only preflights get this far with OPTIONS.
    if (method == MHD_HTTP_METHOD_OPTIONS) return QueuePreflight(connection);
    const std::optional<RequestTarget> target = ParseRequestTarget(request.raw_target);
    if (!target) return QueueStatusPage(connection, MHD_HTTP_BAD_REQUEST);
    if (auto reserved = ServeReserved(connection, settings, *target, method)) return *reserved;
    FolderInUse root{-1, {}};
    const auto held = settings.root.Get(root.info);
    if (!held) return QueueNotFound(connection, settings, -1);
    root.fd = held->fd();
    return ServeTarget(connection, settings, root, *target);
}

}  // namespace

MHD_Result HandleRequest(MHD_Connection* connection, ServeSettings& settings,
                         RequestContext& request, std::string_view method, std::string_view version,
                         std::size_t* upload_size) {
    using Stage = RequestContext::Stage;
    const AnswerHeaders answer_headers(settings.options);
    switch (request.stage) {
        case Stage::kHeadersRead:
            if (const unsigned refusal =
                    RefusalStatus(connection, settings, request, method, version)) {
                request.stage = Stage::kAnswered;
                return QueueRefusal(connection, refusal);
            }
            request.stage = Stage::kReadingBody;
            return MHD_YES;
        case Stage::kReadingBody:
            if (*upload_size > 0) {
                *upload_size = 0;
                return MHD_YES;
            }
            request.stage = Stage::kAnswered;
            return Serve(connection, settings, request, method);
        case Stage::kAnswered:
            *upload_size = 0;
            return MHD_YES;
    }
    return MHD_NO;
}
