#include "server/files/precompressed.h"

#include <span>
#include <utility>

#include "server/answers/answer_headers.h"
#include "server/answers/mime_types.h"
#include "server/answers/replies.h"
#include "server/answers/text_charset.h"
#include "server/files/open_beneath.h"
#include "server/requests/quality_list.h"
#include "server/requests/request_header.h"
#include "server/requests/text_codec.h"

namespace {

struct Suffix {
    std::string_view suffix;
    std::string_view coding;
};

constexpr Suffix kBrotli{".br", "br"};
constexpr Suffix kGzip{".gz", "gzip"};

// A compressed sibling of the file a request names: open, a regular file, and not older than that
// file (an older one is left over from an earlier build).
struct Sibling {
    UniqueFd fd;
    struct stat info {};
    bool present = false;  // a regular file of that name lies beside
    bool fresh = false;    // and may stand for the file
};

void OpenSibling(int root_fd, std::vector<std::string> segments, const Suffix& kind,
                 const struct stat& original, Sibling& sibling) {
    segments.back() += kind.suffix;
    sibling.fd = OpenBeneath(root_fd, segments);
    if (!sibling.fd) return;
    if (fstat(sibling.fd.get(), &sibling.info) != 0 || !S_ISREG(sibling.info.st_mode)) return;
    sibling.present = true;
    const timespec& copy = sibling.info.st_mtim;
    const timespec& file = original.st_mtim;
    // `brotli -k` gives the copy the file's time cut to the whole second.
    const bool cut_to_the_second = copy.tv_sec == file.tv_sec && copy.tv_nsec == 0;
    sibling.fresh = copy.tv_sec > file.tv_sec ||
                    (copy.tv_sec == file.tv_sec && copy.tv_nsec >= file.tv_nsec) ||
                    cut_to_the_second;
}

// A link followed or an address typed. Browsers say so in Sec-Fetch-Mode, but only to localhost
// and HTTPS; to a LAN address a navigation is told by Upgrade-Insecure-Requests, which fetches and
// subresources do not send.
bool IsNavigation(MHD_Connection* connection) {
    if (const auto mode = RequestHeader(connection, "Sec-Fetch-Mode")) {
        return EqualsIgnoringCase(TrimSpaces(*mode), "navigate");
    }
    const auto upgrade = RequestHeader(connection, "Upgrade-Insecure-Requests");
    return upgrade && TrimSpaces(*upgrade) == "1";
}

// Types a browser shows in its window when a page of that type is opened; it saves the others.
bool ShownByBrowsers(std::string_view type) {
    type = MediaType(type);
    for (const std::string_view prefix : {"image/", "audio/", "video/"}) {
        if (type.starts_with(prefix)) return true;
    }
    for (const std::string_view shown :
         {"text/html", "text/plain", "text/css", "text/javascript", "application/json",
          "application/xml", "application/xhtml+xml", "application/pdf"}) {
        if (type == shown) return true;
    }
    return false;
}

}  // namespace

StoredType TypeOfStoredFile(std::string_view name) {
    for (const Suffix& kind : {kBrotli, kGzip}) {
        // The suffix alone (".gz") names no stored file.
        if (name.size() == kind.suffix.size() || !EndsWithIgnoringCase(name, kind.suffix)) continue;
        const auto inner = KnownContentTypeFor(name.substr(0, name.size() - kind.suffix.size()));
        if (inner) return {*inner, kind.coding};
    }
    return {ContentTypeFor(name), {}};
}

Coding ChooseCoding(std::optional<std::string_view> accept_encoding, bool have_brotli,
                    bool have_gzip) {
    if (!accept_encoding || (!have_brotli && !have_gzip)) return Coding::kIdentity;
    const std::vector<QualityItem> list = ParseQualityList(*accept_encoding);
    const int brotli = have_brotli ? WeightOf(list, "br").value_or(0) : 0;
    const int gzip = have_gzip ? WeightOf(list, "gzip", "x-gzip").value_or(0) : 0;
    const int best = std::max(brotli, gzip);
    if (best == 0) return Coding::kIdentity;
    // Identity counts only where the client names it; it is acceptable anyway by default.
    for (const auto& item : list) {
        if (EqualsIgnoringCase(item.name, "identity") && item.weight > best) {
            return Coding::kIdentity;
        }
    }
    return brotli >= gzip ? Coding::kBrotli : Coding::kGzip;
}

MHD_Result QueueStoredFile(MHD_Connection* connection, const CompressedFolders& folders,
                           const FolderInUse& root, const std::vector<std::string>& segments,
                           UniqueFd&& fd, const struct stat& info) {
    const StoredType type = TypeOfStoredFile(segments.back());
    if (!type.content_encoding.empty()) {
        // Opened as a page of its own (a link followed, an address typed), "data.csv.gz" is a
        // download: a browser would unpack a coded answer and save the plain bytes under the
        // compressed name. Pages and loaders fetching it get it coded, and so does a page opened
        // of a type the browser shows ("manual.html.gz").
        if (!ShownByBrowsers(type.content_type)) {
            AnswerHeaders::AddVary("Sec-Fetch-Mode");
            AnswerHeaders::AddVary("Upgrade-Insecure-Requests");
            if (IsNavigation(connection)) {
                return QueueFile(connection, std::move(fd), info, ContentTypeFor(segments.back()));
            }
        }
        // Its bytes cannot be judged without unpacking them, so a text type keeps naming UTF-8,
        // in which build tools write the scripts and styles they compress.
        return QueueFile(connection, std::move(fd), info, type.content_type, type.content_encoding);
    }
    if (!folders.MayHoldCompressed(root, std::span(segments).first(segments.size() - 1))) {
        return QueueFile(connection, std::move(fd), info, type.content_type);
    }
    Sibling brotli;
    Sibling gzip;
    OpenSibling(root.fd, segments, kBrotli, info, brotli);
    OpenSibling(root.fd, segments, kGzip, info, gzip);
    if (!brotli.present && !gzip.present) {
        return QueueFile(connection, std::move(fd), info, type.content_type);
    }
    AnswerHeaders::AddVary("Accept-Encoding");
    // A copy's charset is judged by the plain file, which holds the same text unpacked.
    const auto copy_type = [&] {
        return NamesUtf8Charset(type.content_type)
                   ? TextContentTypeOfFile(type.content_type, fd.get())
                   : type.content_type;
    };
    switch (ChooseCoding(RequestHeader(connection, MHD_HTTP_HEADER_ACCEPT_ENCODING), brotli.fresh,
                         gzip.fresh)) {
        case Coding::kBrotli:
            return QueueFile(connection, std::move(brotli.fd), brotli.info, copy_type(),
                             kBrotli.coding);
        case Coding::kGzip:
            return QueueFile(connection, std::move(gzip.fd), gzip.info, copy_type(), kGzip.coding);
        case Coding::kIdentity:
            break;
    }
    return QueueFile(connection, std::move(fd), info, type.content_type);
}
