#include "TSharedText.h"

namespace {
class Guard {
public:
    explicit Guard(void *lock) : L(lock) { Platform::LockEnter(L); }
    ~Guard() { Platform::LockLeave(L); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

private:
    void *L;
};
}  // namespace

TSharedText::TSharedText() {
    Platform::LockInit(Lock);
}

TSharedText::TSharedText(const char *initial) : Text(initial) {
    Platform::LockInit(Lock);
}

TSharedText::~TSharedText() {
    Platform::LockDestroy(Lock);
}

TSharedText &TSharedText::operator=(const std::string &text) {
    Guard g(Lock);
    Text = text;
    return *this;
}

TSharedText &TSharedText::operator+=(const std::string &text) {
    Guard g(Lock);
    Text += text;
    return *this;
}

std::string TSharedText::Get() const {
    Guard g(Lock);
    return Text;
}

void TSharedText::Clear() {
    Guard g(Lock);
    Text.clear();
}

bool TSharedText::Empty() const {
    Guard g(Lock);
    return Text.empty();
}

std::size_t TSharedText::Length() const {
    Guard g(Lock);
    return Text.size();
}
