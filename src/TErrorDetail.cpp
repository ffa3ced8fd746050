#include "TErrorDetail.h"

#include <cstring>

#include "TTrace.h"
#include "ZELTypes.h"

namespace {
// Plain arrays: a thread_local with a destructor is not safe in a DLL that
// threads of the host enter and leave as they like.
constexpr std::size_t DetailSize = 512;
thread_local char Pending[DetailSize];
thread_local char LastDetail[DetailSize];

void Store(char (&to)[DetailSize], const std::string &text) {
    const std::size_t n = text.size() < DetailSize - 1 ? text.size() : DetailSize - 1;
    std::memcpy(to, text.data(), n);
    to[n] = 0;
}

// What a status says when nothing more particular was noted.
const char *Plain(int status) {
    switch (status) {
        case Status::BadHandle:
            return "the handle names no probe of this library";
        case Status::Busy:
            return "an operation still runs on the probe";
        case Status::NoManager:
            return "no probe has been created yet";
        case Status::InvalidParameter:
            return "an argument is null or out of range";
        default:
            return nullptr;
    }
}
}  // namespace

void TErrorDetail::Begin() {
    Pending[0] = 0;
}

void TErrorDetail::Note(const std::string &cause) {
    if (cause.empty()) return;
    Store(Pending, Pending[0] ? std::string(Pending) + "; " + cause : cause);
}

int TErrorDetail::End(const char *exportName, int status, const std::string &context) {
    if (status == Status::Ok) return status;
    try {
        Keep(exportName, status, context);
    } catch (...) {
        // Out of memory: the status still reaches the host.
    }
    Pending[0] = 0;
    return status;
}

void TErrorDetail::Keep(const char *exportName, int status, const std::string &context) {
    std::string detail = exportName ? exportName : "";
    if (!context.empty()) detail += " (" + context + ")";
    if (Pending[0]) {
        detail += std::string(": ") + Pending;
    } else if (const char *plain = Plain(status)) {
        detail += std::string(": ") + plain;
    } else {
        detail += ": status " + std::to_string(status);
    }
    Store(LastDetail, detail);
    TTrace::Note("library", LastDetail);
}

std::string TErrorDetail::Last() {
    return LastDetail;
}
