#include "server/answers/answer_headers.h"

#include "server/answers/validators.h"
#include "server/options/cors.h"

namespace {

thread_local AnswerHeaders* current = nullptr;

}  // namespace

AnswerHeaders::AnswerHeaders(const ServeOptions& options) : outer_(current) {
    const bool isolated = options.On(ServeOption::kCrossOriginIsolation);
    const bool cors = options.On(ServeOption::kCors);
    if (isolated) {
        // Together these make the page cross-origin isolated (SharedArrayBuffer, precise timers);
        // CORP lets our own resources load under COEP while keeping other sites from embedding
        // them, unless CORS was switched on to let other sites use them.
        fixed_.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
        fixed_.emplace_back("Cross-Origin-Embedder-Policy", "require-corp");
        fixed_.emplace_back("Cross-Origin-Resource-Policy", cors ? "cross-origin" : "same-origin");
    }
    if (cors) {
        fixed_.emplace_back(kAllowOriginHeader, kAllowAnyOrigin);
        fixed_.emplace_back(kExposeHeadersHeader, kExposedHeaders);
    }
    // A 304 leaves the browser's copy with the headers it does not carry itself, so a copy fetched
    // while CORS was on would stay readable by other sites after it is switched off: the options
    // that add headers give a file's answer a tag of its own.
    tag_mark_ = isolated ? (cors ? "-ic" : "-i") : (cors ? "-c" : "");
    current = this;
}

AnswerHeaders::~AnswerHeaders() { current = outer_; }

void AnswerHeaders::AddVary(std::string_view field) {
    if (!current) return;
    auto& vary = current->vary_;
    for (const auto known : vary) {
        if (known == field) return;
    }
    vary.push_back(field);
}

std::string AnswerHeaders::MarkTag(std::string tag) {
    if (!current) return tag;
    return WithTagSuffix(std::move(tag), current->tag_mark_);
}

void AnswerHeaders::AddTo(MHD_Response* response) {
    if (!current) return;
    for (const auto& [name, value] : current->fixed_) {
        MHD_add_response_header(response, name, value);
    }
    std::string vary;
    for (const auto field : current->vary_) {
        if (!vary.empty()) vary += ", ";
        vary += field;
    }
    if (!vary.empty()) MHD_add_response_header(response, "Vary", vary.c_str());
}
