#include "TExposureRegistry.h"

#include <set>

#include "TWCCriticalSection.h"

namespace {
// Created on first use and kept to the end of the process, so that no
// order of static destruction can leave a call without its lock.
TWCCriticalSection &Section() {
    static TWCCriticalSection *section = new TWCCriticalSection;
    return *section;
}
std::set<TExposureAssessment *> &Live() {
    static std::set<TExposureAssessment *> *live = new std::set<TExposureAssessment *>;
    return *live;
}
}  // namespace

TExposureAssessment *TExposureRegistry::Create(ExposureQuantity quantity, double reference, double windowSeconds) {
    TWCSectionGuard guard(Section());
    TExposureAssessment *created = new TExposureAssessment(quantity, reference, windowSeconds);
    Live().insert(created);
    return created;
}

bool TExposureRegistry::With(void *handle, const std::function<void(TExposureAssessment &)> &use) {
    TWCSectionGuard guard(Section());
    auto found = Live().find(static_cast<TExposureAssessment *>(handle));
    if (found == Live().end()) return false;
    use(**found);
    return true;
}

bool TExposureRegistry::Destroy(void *handle) {
    TWCSectionGuard guard(Section());
    auto found = Live().find(static_cast<TExposureAssessment *>(handle));
    if (found == Live().end()) return false;
    delete *found;
    Live().erase(found);
    return true;
}

void TExposureRegistry::DestroyAll() {
    TWCSectionGuard guard(Section());
    for (TExposureAssessment *a : Live()) delete a;
    Live().clear();
}
