// The reference levels of the exposure guidelines, read from the table the
// library carries (data/reference-levels.csv, compiled in).
#pragma once
#include <string>
#include <vector>

#include "TExposureUnits.h"

struct TExposureStandard {
    std::string Id;     // "icnirp-2020-public"
    std::string Title;  // "ICNIRP 2020, whole-body exposure, general public"
};

// One reference level, as it applies to a probe of one quantity at one frequency.
struct TReferenceLevel {
    double Value = 0;             // in V/m, A/m or W/m2
    double AveragingSeconds = 0;  // the standard's averaging time at this frequency
    // The row gives no value for the quantity: this one is the plane-wave
    // equivalent of another quantity of the row, through 120 pi ohms.
    bool PlaneWave = false;
    ExposureQuantity From = ExposureQuantity::E;  // the quantity it was derived from
    std::string Band;                             // the row's band: ">400-2000 MHz"
    std::string Source;                           // the publication's table
};

class TReferenceLevels {
public:
    // The table compiled into the library.
    static const TReferenceLevels &Builtin();

    // Parses the two tables (standards; levels), as the files hold them.
    // A fault is kept and reported by every lookup.
    TReferenceLevels(const std::string &standardsCsv, const std::string &levelsCsv);

    // Empty when both tables parsed; else the first fault, with its line.
    const std::string &Fault() const { return Error; }
    const std::vector<TExposureStandard> &Standards() const { return StandardList; }
    const TExposureStandard *FindStandard(const std::string &id) const;

    // The reference level of a standard for a quantity at a frequency (Hz).
    // Where the standard gives no value for the quantity but another of the
    // same row, the plane-wave equivalent (E = sqrt(S 120 pi), H = sqrt(S /
    // 120 pi), S = E^2 / 120 pi) is answered and marked so. False, with a
    // sentence saying why, for an unknown standard, a frequency outside the
    // standard's bands, or a band that gives nothing to compare with.
    bool Find(const std::string &standard, ExposureQuantity quantity, double hertz, TReferenceLevel &level,
              std::string &error) const;

    // The strictest level over a band of frequencies [low, high] (Hz), for a
    // broadband probe that cannot tell where in it a field lies: the lowest
    // level any frequency of the range has (an edge a band leaves out counts
    // as reached, since frequencies just inside come as close as one likes),
    // with the Band and Source of the band reaching it, and the shortest
    // averaging time of the range. at: the lowest frequency where the level
    // is reached; windowAt: at, where the level's band has that averaging
    // time, else the lowest frequency that has it. low ==
    // high answers what Find answers. False, with a sentence naming the
    // standard's bands, for a range that leaves them.
    bool FindOver(const std::string &standard, ExposureQuantity quantity, double low, double high,
                  TReferenceLevel &level, double &at, double &windowAt, std::string &error) const;

    // The standard's bands, "0.1 MHz to 300 GHz", for messages.
    std::string Span(const std::string &standard) const;

private:
    // value = Coefficient * f^Power, f in the row's unit; absent when not given.
    struct Term {
        bool Given = false;
        double Coefficient = 0, Power = 0;
        double At(double f) const;
    };
    struct Row {
        std::string Standard;
        double From = 0, To = 0;  // in hertz
        bool FromIncluded = true, ToIncluded = true;
        double Unit = 1e6;  // hertz per unit of f in the formulas
        std::string UnitName;
        Term Field[3];      // E, H, S in SI units after SScale
        double SScale = 1;  // the row's S units in W/m2
        Term Minutes;
        std::string Band, Source;
    };
    bool Value(const Row &row, ExposureQuantity quantity, double hertz, TReferenceLevel &level) const;
    // The table's fault, an unknown standard or quantity: false with a sentence.
    bool Checked(const std::string &standard, ExposureQuantity quantity, std::string &error) const;
    static bool ParseTerm(const std::string &text, Term &term);

    std::vector<TExposureStandard> StandardList;
    std::vector<Row> Rows;
    std::string Error;
};
