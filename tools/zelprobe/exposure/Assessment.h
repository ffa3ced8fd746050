// The figures of each point's readings against the reference level (the
// library's assessment, a reading at a time), and of several points
// together, their spatial average.
#pragma once
#include <string>
#include <vector>

#include "Exposure.h"
#include "LogReader.h"

namespace Exposure {

struct Figures {
    std::string Name;
    std::vector<std::string> Files;
    std::string Units;  // as the log has them
    ExposureLevel Level;
    ExposureTracker::Peaks Peaks{};
    ExposureTracker::Counts Counts{};
    double Percent = 0, Ratio = 0;
    double First = 0, Last = 0;
    // For the report's plot: (time, field in SI units, running average) per reading.
    std::vector<double> Times, Field, Running;
};

// One point's figures (its rows sorted by time on the way). False, naming the
// point, when its units are no field strength or power density or measure
// different quantities.
bool Assess(const ExposureSetting &setting, Point &point, Figures &out, std::string &error);

// Every point's figures, in the points' order; false at the first that fails.
bool AssessPoints(const ExposureSetting &setting, std::vector<Point> &points, std::vector<Figures> &all,
                  std::string &error);

struct Spatial {
    bool Present = false;
    std::string Why;  // when absent though several points were given
    double Average = 0, Percent = 0, Ratio = 0;
    ExposureLevel Level;
    std::size_t Points = 0;
};

// The spatial average of the points' maximum averages: present with two
// points or more that measure one quantity and all have an average.
Spatial SpatialOf(const std::vector<Figures> &all);

// Whether any point's maximum average, or the spatial average, passes
// percent of the reference level.
bool AnyAbove(const std::vector<Figures> &all, const Spatial &spatial, double percent);

}  // namespace Exposure
