#include "server/answers/replies.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "server/answers/answer_headers.h"
#include "server/answers/mapped_body.h"
#include "server/answers/sendfile_body.h"
#include "server/answers/text_charset.h"
#include "server/answers/validators.h"
#include "server/live_reload/live_reload_page.h"
#include "server/requests/request_header.h"

namespace {

constexpr const char* kServerName = "SiteLauncher";

void AddCommonHeaders(MHD_Response* response) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_SERVER, kServerName);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
}

MHD_Response* EmptyResponse() {
    return MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
}

// Streams [offset, offset + length) of a file. A read that falls short of what was promised (the
// file shrank or vanished underneath) ends the response with an error, so MHD closes the
// connection at once instead of waiting for bytes that will never come. Between the sendfile band
// and the mapped sizes we read bodies ourselves rather than handing MHD the descriptor: there
// libmicrohttpd's sendfile answered fewer requests than this copy (sendfile_body.h), and a body
// sent from the file needs watching while it goes out (sent_body_watch.h), which a read does not.
struct FileStream {
    UniqueFd fd;
    std::uint64_t offset;
};

ssize_t ReadFileStream(void* cls, std::uint64_t position, char* buffer, std::size_t max) {
    const auto* stream = static_cast<const FileStream*>(cls);
    const ssize_t got =
        pread(stream->fd.get(), buffer, max, static_cast<off_t>(stream->offset + position));
    if (got <= 0) return MHD_CONTENT_READER_END_WITH_ERROR;
    return got;
}

void CloseFileStream(void* cls) { delete static_cast<FileStream*>(cls); }

// Bodies up to where sendfile starts paying are read whole and sent with the headers.
constexpr std::uint64_t kWholeBodyLimit = kSendfileBodyAbove;
// Bodies between the sendfile band and the size sent from a mapping, and any body whose own way
// could not be set up, are streamed in blocks of this size: big enough to keep the system calls
// per megabyte few, small enough that many parallel downloads stay light. A shorter body gets a
// block of its own size.
constexpr std::size_t kStreamBlock = 256 * 1024;

// Whether a body of `length` bytes is read whole into memory (and its bytes can be looked at).
bool IsReadWhole(std::uint64_t length) { return length <= kWholeBodyLimit; }

// A small body is read whole with one pread, so that MHD sends it together with the
// headers. Nothing when the file no longer holds the promised bytes; the streamed answer then
// ends short as it should.
MHD_Response* ReadWholeBody(int fd, std::uint64_t offset, std::uint64_t length,
                            std::string_view* read) {
    if (length == 0) return EmptyResponse();
    auto* body = static_cast<char*>(std::malloc(length));
    if (!body) return nullptr;
    if (pread(fd, body, length, static_cast<off_t>(offset)) != static_cast<ssize_t>(length)) {
        std::free(body);
        return nullptr;
    }
    MHD_Response* response = MHD_create_response_from_buffer(length, body, MHD_RESPMEM_MUST_FREE);
    if (!response) {
        std::free(body);
        return nullptr;
    }
    *read = std::string_view(body, length);
    return response;
}

// Bodies read whole are also left in `read` (owned by the response), so that their bytes can be
// looked at without reading them again.
MHD_Response* FileResponse(MHD_Connection* connection, UniqueFd fd, const timespec& modified,
                           std::uint64_t offset, std::uint64_t length, std::string_view* read) {
    if (IsReadWhole(length)) {
        if (MHD_Response* response = ReadWholeBody(fd.get(), offset, length, read)) return response;
    } else if (length <= kSendfileBodyUpTo) {
        if (MHD_Response* response = SendfileBodyResponse(connection, fd, modified, offset, length))
            return response;
    } else if (length >= kMappedBodyMinimum) {
        if (MHD_Response* response = MappedBodyResponse(connection, fd, modified, offset, length))
            return response;
    }
    auto* stream = new FileStream{std::move(fd), offset};
    MHD_Response* response = MHD_create_response_from_callback(
        length, static_cast<std::size_t>(std::min<std::uint64_t>(length, kStreamBlock)),
        &ReadFileStream, stream, &CloseFileStream);
    if (!response) CloseFileStream(stream);
    return response;
}

// `"tag"` becomes `"tag-br"` for a file sent in brotli.
std::string TagForCoding(std::string tag, std::string_view coding) {
    if (coding.empty()) return tag;
    return WithTagSuffix(std::move(tag), "-" + std::string(coding));
}

}  // namespace

MHD_Result QueueResponse(MHD_Connection* connection, unsigned status, MHD_Response* response) {
    if (!response) return MHD_NO;
    AddCommonHeaders(response);
    AnswerHeaders::AddTo(response);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result QueueBody(MHD_Connection* connection, unsigned status, std::string_view body,
                     std::string_view content_type, std::initializer_list<ExtraHeader> extra) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                            std::string(content_type).c_str());
    for (const auto& header : extra) {
        MHD_add_response_header(response, header.name, header.value.c_str());
    }
    return QueueResponse(connection, status, response);
}

std::string StatusPage(unsigned status) {
    const char* reason = MHD_get_reason_phrase_for(status);
    const std::string title = std::to_string(status) + " " + reason;
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body><h1>" + title + "</h1></body></html>\n";
}

MHD_Result QueueStatusPage(MHD_Connection* connection, unsigned status,
                           std::initializer_list<ExtraHeader> extra) {
    return QueueBody(connection, status, StatusPage(status), "text/html; charset=utf-8", extra);
}

MHD_Result QueueEmpty(MHD_Connection* connection, unsigned status,
                      std::initializer_list<ExtraHeader> extra) {
    MHD_Response* response = EmptyResponse();
    if (!response) return MHD_NO;
    for (const auto& header : extra) {
        MHD_add_response_header(response, header.name, header.value.c_str());
    }
    return QueueResponse(connection, status, response);
}

MHD_Result QueueFile(MHD_Connection* connection, UniqueFd&& fd, const struct stat& info,
                     std::string_view content_type, std::string_view content_encoding) {
    FileFacts file{static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec,
                   AnswerHeaders::MarkTag(TagForCoding(MakeETag(info), content_encoding))};
    const FilePlan plan =
        PlanFileResponse(file, {RequestHeader(connection, MHD_HTTP_HEADER_IF_MATCH),
                                RequestHeader(connection, MHD_HTTP_HEADER_IF_UNMODIFIED_SINCE),
                                RequestHeader(connection, MHD_HTTP_HEADER_IF_NONE_MATCH),
                                RequestHeader(connection, MHD_HTTP_HEADER_IF_MODIFIED_SINCE),
                                RequestHeader(connection, MHD_HTTP_HEADER_RANGE),
                                RequestHeader(connection, MHD_HTTP_HEADER_IF_RANGE)});
    MHD_Response* response = nullptr;
    std::string_view type_sent = content_type;
    if (plan.status == MHD_HTTP_OK || plan.status == MHD_HTTP_PARTIAL_CONTENT) {
        // A text file's charset is judged by its first bytes, whatever range is sent; a body read
        // whole from the file's start already holds them, any other body needs them read first,
        // before its way of sending takes the file. A stored coding's bytes cannot be judged
        // without unpacking them: its caller names the type.
        const bool judged = content_encoding.empty() && NamesUtf8Charset(content_type);
        const bool body_is_start =
            plan.offset == 0 && plan.length == file.size && IsReadWhole(plan.length);
        if (judged && !body_is_start) type_sent = TextContentTypeOfFile(content_type, fd.get());
        std::string_view read;
        response =
            FileResponse(connection, std::move(fd), info.st_mtim, plan.offset, plan.length, &read);
        if (judged && body_is_start) type_sent = TextContentType(content_type, read);
    } else {
        fd.reset();
        // HTTP wants a 304 to state no length or the one the 200 would carry, but libmicrohttpd
        // always states one; given the 200's, clients built on the old http_parser (wrk among
        // them) wait for a body that a 304 never has. So it says 0, which they and browsers read
        // as no body.
        response = EmptyResponse();
    }
    if (!response) return QueueStatusPage(connection, MHD_HTTP_INTERNAL_SERVER_ERROR);
    if (plan.status == MHD_HTTP_OK || plan.status == MHD_HTTP_PARTIAL_CONTENT) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                std::string(type_sent).c_str());
        if (!content_encoding.empty()) {
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING,
                                    std::string(content_encoding).c_str());
        }
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, file.etag.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_LAST_MODIFIED,
                            FormatHttpDate(file.modified).c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    if (!plan.content_range.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE,
                                plan.content_range.c_str());
    }
    return QueueResponse(connection, plan.status, response);
}

MHD_Result QueueReloadPage(MHD_Connection* connection, UniqueFd&& fd, const struct stat& info,
                           std::string_view content_type, std::string_view state) {
    std::string html(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < html.size()) {
        const ssize_t got =
            pread(fd.get(), html.data() + done, html.size() - done, static_cast<off_t>(done));
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    fd.reset();
    html.resize(done);  // a file that shrank meanwhile is sent as it was read
    const std::string etag = AnswerHeaders::MarkTag(ReloadPageETag(MakeETag(info), state));
    // Revalidated by the tag alone: a date matches the plain file a browser may hold as well.
    const FilePlan plan = PlanFileResponse(
        {html.size(), info.st_mtim.tv_sec, etag},
        {.if_none_match = RequestHeader(connection, MHD_HTTP_HEADER_IF_NONE_MATCH)});
    MHD_Response* response = nullptr;
    if (plan.status == MHD_HTTP_NOT_MODIFIED) {
        response = EmptyResponse();
    } else {
        const std::string page = WithReloadScript(html, state);
        response = MHD_create_response_from_buffer(page.size(), const_cast<char*>(page.data()),
                                                   MHD_RESPMEM_MUST_COPY);
        if (response) {
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                    std::string(TextContentType(content_type, html)).c_str());
        }
    }
    if (!response) return QueueStatusPage(connection, MHD_HTTP_INTERNAL_SERVER_ERROR);
    MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, etag.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_LAST_MODIFIED,
                            FormatHttpDate(info.st_mtim.tv_sec).c_str());
    return QueueResponse(connection, plan.status, response);
}
