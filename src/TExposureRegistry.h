// The assessments hosts create through the ZELX_ exposure exports: each one
// is registered while it lives, so a stale or foreign pointer is refused
// instead of followed.
#pragma once
#include <functional>

#include "TExposureAssessment.h"

class TExposureRegistry {
public:
    static TExposureAssessment *Create(ExposureQuantity quantity, double reference, double windowSeconds);
    // Runs use on the assessment if it is registered and answers true; false,
    // and nothing runs, if not. Every call holds the registry's one lock (the
    // work is a few arithmetic steps), so hosts may use and destroy
    // assessments from any threads.
    static bool With(void *handle, const std::function<void(TExposureAssessment &)> &use);
    static bool Destroy(void *handle);
    // Library unload: every assessment a host left behind.
    static void DestroyAll();
};
