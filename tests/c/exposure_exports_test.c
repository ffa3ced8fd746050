/* The exposure exports as a C host calls them: C99, the public header and the
 * shipped library only. Exits 0 when every check holds, 1 otherwise. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ZELProbe.h"

static int failures = 0;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)
#define NEAR(a, b, tolerance) CHECK(fabs((a) - (b)) <= (tolerance))

static void standards(void) {
    char id[64], title[128];
    int count = 0;
    while (ZELX_ExposureStandard(count, id, sizeof id, title, sizeof title) == 0) ++count;
    CHECK(count == 8);
    CHECK(ZELX_ExposureStandard(2, id, sizeof id, NULL, 0) == 0);
    CHECK(strcmp(id, "icnirp-2020-public") == 0);
    CHECK(ZELX_ExposureStandard(2, id, sizeof id, title, sizeof title) == 0);
    CHECK(strcmp(title, "ICNIRP 2020, whole-body exposure, general public") == 0);
    CHECK(ZELX_ExposureStandard(-1, id, sizeof id, title, sizeof title) == 11);
    CHECK(ZELX_ExposureStandard(0, NULL, 5, title, sizeof title) == 11);
    /* the text-output rule: cut and terminated */
    CHECK(ZELX_ExposureStandard(7, id, 4, NULL, 0) == 0);
    CHECK(strcmp(id, "fcc") == 0);
}

static void parsing(void) {
    double hz = 0, toSI = 0;
    int quantity = 0;
    CHECK(ZELX_ExposureParseFrequency("900MHz", &hz) == 0);
    NEAR(hz, 900e6, 1e-3);
    CHECK(ZELX_ExposureParseFrequency("2.45 GHz", &hz) == 0);
    NEAR(hz, 2.45e9, 1e-3);
    CHECK(ZELX_ExposureParseFrequency("fast", &hz) == 11);
    CHECK(ZELX_ExposureParseFrequency(NULL, &hz) == 11);
    CHECK(ZELX_ExposureUnits("mW/cm\xB2", &quantity, &toSI) == 0);
    CHECK(quantity == ZELX_EXPOSURE_S);
    NEAR(toSI, 10.0, 1e-12);
    CHECK(ZELX_ExposureUnits("A/m", &quantity, &toSI) == 0);
    CHECK(quantity == ZELX_EXPOSURE_H);
    CHECK(ZELX_ExposureUnits("mA", &quantity, &toSI) == 11);
}

static void levels(void) {
    double level = 0, seconds = 0;
    int planeWave = -1;
    char text[160];
    CHECK(ZELX_ExposureReferenceLevel("icnirp-2020-public", ZELX_EXPOSURE_E, 900e6, &level, &seconds, &planeWave) == 0);
    NEAR(level, 41.25, 1e-9); /* 1.375 * sqrt(900) */
    NEAR(seconds, 1800, 1e-9);
    CHECK(planeWave == 0);
    CHECK(ZELX_ExposureReferenceLevel("icnirp-2020-public", ZELX_EXPOSURE_E, 3.5e9, &level, &seconds, &planeWave) == 0);
    NEAR(level, 61.40, 0.01); /* sqrt(10 W/m2 * 120 pi) */
    CHECK(planeWave == 1);
    CHECK(ZELX_ExposureSource("icnirp-2020-public", ZELX_EXPOSURE_E, 3.5e9, text, sizeof text) == 0);
    CHECK(strcmp(text, "ICNIRP 2020, Table 5; band >2-300 GHz; plane-wave equivalent of S") == 0);
    CHECK(ZELX_ExposureReferenceLevel("fcc-occupational", ZELX_EXPOSURE_S, 100e6, &level, &seconds, &planeWave) == 0);
    NEAR(level, 10.0, 1e-12); /* 1.0 mW/cm2 */
    NEAR(seconds, 360, 1e-9);
    level = 7;
    CHECK(ZELX_ExposureReferenceLevel("icnirp-2020-public", ZELX_EXPOSURE_E, 50e3, &level, &seconds, &planeWave) == 11);
    CHECK(level == 7);
    CHECK(ZELX_ExposureReferenceLevel("nobody", ZELX_EXPOSURE_E, 900e6, &level, &seconds, &planeWave) == 11);
    CHECK(ZELX_ExposureReferenceLevel("fcc-public", 4, 900e6, &level, &seconds, &planeWave) == 11);

    CHECK(ZELX_ExposureExplain("icnirp-2020-public", "V/m", "900MHz", text, sizeof text) == 0);
    CHECK(text[0] == '\0');
    CHECK(ZELX_ExposureExplain("icnirp-2020-public", "V/m", "50kHz", text, sizeof text) == 11);
    CHECK(strstr(text, "50 kHz lies outside the bands of icnirp-2020-public") != NULL);
    CHECK(ZELX_ExposureExplain("icnirp-2020-public", "counts", NULL, text, sizeof text) == 11);
    CHECK(strstr(text, "\"counts\"") != NULL);
    CHECK(ZELX_ExposureExplain("nobody", NULL, NULL, text, sizeof text) == 11);
    CHECK(strstr(text, "no exposure standard \"nobody\"") != NULL);
    CHECK(ZELX_ExposureExplain(NULL, NULL, "x", text, sizeof text) == 11);
    CHECK(ZELX_ExposureExplain(NULL, NULL, NULL, NULL, 0) == 11);
}

static void assessment(void) {
    ZELX_Exposure e = NULL;
    double average, coverage, percent, ratio, maxInstant, maxInstantAt, maxAverage, maxAverageAt, maxCoverage;
    double timeAbove, covered;
    int readings, gaps, s;
    CHECK(ZELX_ExposureCreate(ZELX_EXPOSURE_E, 41.25, 360, &e) == 0);
    CHECK(e != NULL);
    /* Before any reading: nothing covers the window. */
    CHECK(ZELX_ExposureAverage(e, 0, &average, &coverage, &percent, &ratio) == 0);
    CHECK(coverage == 0 && isnan(average));
    /* 10 V/m for three minutes, then 50 V/m for three: sqrt(1300) V/m. */
    for (s = 0; s < 180; ++s) CHECK(ZELX_ExposureAdd(e, s, 10.0, 1) == 0);
    for (s = 180; s <= 360; ++s) CHECK(ZELX_ExposureAdd(e, s, 50.0, 1) == 0);
    CHECK(ZELX_ExposureAverage(e, 360, &average, &coverage, &percent, &ratio) == 0);
    NEAR(average, sqrt(1300.0), 1e-9);
    NEAR(coverage, 1.0, 1e-12);
    NEAR(percent, 100.0 * sqrt(1300.0) / 41.25, 1e-9);
    NEAR(ratio, 1300.0 / (41.25 * 41.25), 1e-12);
    CHECK(ZELX_ExposureAdd(e, 100, 1.0, 1) == 11); /* time going back */
    CHECK(ZELX_ExposureAdd(e, 361, 0.0, 0) == 0);  /* a failed reading */
    CHECK(ZELX_ExposureMaximum(e, &maxInstant, &maxInstantAt, &maxAverage, &maxAverageAt, &maxCoverage) == 0);
    NEAR(maxInstant, 50, 1e-12);
    NEAR(maxInstantAt, 180, 1e-12);
    /* The window ending at the failed reading holds 179 s of 10 and 181 s of 50 V/m. */
    NEAR(maxAverage, sqrt((179 * 100.0 + 181 * 2500.0) / 360), 1e-9);
    NEAR(maxAverageAt, 361, 1e-9);
    NEAR(maxCoverage, 1.0, 1e-12);
    CHECK(ZELX_ExposurePercent(e, 82.5, &percent, &ratio) == 0);
    NEAR(percent, 200.0, 1e-12);
    NEAR(ratio, 4.0, 1e-12);
    CHECK(ZELX_ExposurePercent(e, 82.5, NULL, &ratio) == 11);
    CHECK(ZELX_ExposureTotals(e, &readings, &gaps, &timeAbove, &covered) == 0);
    CHECK(readings == 362 && gaps == 1);
    NEAR(timeAbove, 181, 1e-9); /* 50 V/m from 180 s to 361 s */
    NEAR(covered, 361, 1e-9);
    CHECK(ZELX_ExposureAverage(e, 360, &average, &coverage, &percent, &ratio) == 11);
    CHECK(ZELX_ExposureAverage(e, 400, NULL, &coverage, &percent, &ratio) == 11);
    CHECK(ZELX_ExposureDestroy(e) == 0);
    /* A destroyed or foreign assessment is refused, not followed. */
    CHECK(ZELX_ExposureDestroy(e) == 11);
    CHECK(ZELX_ExposureAdd(e, 400, 1.0, 1) == 11);
    CHECK(ZELX_ExposureAdd((ZELX_Exposure)&failures, 400, 1.0, 1) == 11);
    CHECK(ZELX_ExposureCreate(ZELX_EXPOSURE_S, -1, 360, &e) == 11);
    CHECK(ZELX_ExposureCreate(ZELX_EXPOSURE_S, 10, 0, &e) == 11);
    CHECK(ZELX_ExposureCreate(9, 10, 360, &e) == 11);
    CHECK(ZELX_ExposureCreate(ZELX_EXPOSURE_S, 10, 360, NULL) == 11);
}

/* Readings at 60 s between 20 V/m at 0 s and at 120 s, in a 120 s window: of
 * readings at one time the highest holds, 60 V/m for the second minute
 * (sqrt((400 + 3600) / 2) V/m); a value that is no field is a gap, leaving the
 * first minute's 20 V/m over half the window. */
static void at_one_time(void) {
    static const struct {
        int count;
        double values[2];
        int valid[2];
        double average, coverage;
    } cases[] = {
        {2, {10, 60}, {1, 1}, 44.721359549995796, 1},
        {2, {60, 10}, {1, 1}, 44.721359549995796, 1},
        {2, {60, 0}, {1, 0}, 44.721359549995796, 1},
        {1, {-60, 0}, {1, 0}, 20, 0.5},
        {1, {1e200, 0}, {1, 0}, 20, 0.5},
    };
    size_t c;
    int i;
    for (c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        ZELX_Exposure e = NULL;
        double average, coverage, percent, ratio;
        CHECK(ZELX_ExposureCreate(ZELX_EXPOSURE_E, 41.25, 120, &e) == 0);
        CHECK(ZELX_ExposureAdd(e, 0, 20, 1) == 0);
        for (i = 0; i < cases[c].count; ++i) CHECK(ZELX_ExposureAdd(e, 60, cases[c].values[i], cases[c].valid[i]) == 0);
        CHECK(ZELX_ExposureAdd(e, 120, 20, 1) == 0);
        CHECK(ZELX_ExposureAverage(e, 120, &average, &coverage, &percent, &ratio) == 0);
        NEAR(average, cases[c].average, 1e-9);
        NEAR(coverage, cases[c].coverage, 1e-12);
        CHECK(ZELX_ExposureDestroy(e) == 0);
    }
}

static void spatial(void) {
    const double points[] = {10, 20, 30, 40};
    const double bad[] = {1, NAN};
    double average = 0;
    CHECK(ZELX_ExposureSpatialAverage(ZELX_EXPOSURE_E, points, 4, &average) == 0);
    NEAR(average, sqrt(750.0), 1e-12);
    CHECK(ZELX_ExposureSpatialAverage(ZELX_EXPOSURE_S, points, 4, &average) == 0);
    NEAR(average, 25.0, 1e-12);
    CHECK(ZELX_ExposureSpatialAverage(ZELX_EXPOSURE_E, points, 0, &average) == 11);
    CHECK(ZELX_ExposureSpatialAverage(ZELX_EXPOSURE_E, bad, 2, &average) == 11);
}

static void ranges(void) {
    double low = 0, high = 0, level = 0, seconds = 0, at = 0;
    int planeWave = -1;
    char text[200];
    CHECK(ZELX_ExposureParseFrequencyRange("80MHz-6GHz", &low, &high) == 0);
    NEAR(low, 80e6, 1e-3);
    NEAR(high, 6e9, 1e-3);
    CHECK(ZELX_ExposureParseFrequencyRange("400-2000MHz", &low, &high) == 0);
    NEAR(low, 400e6, 1e-3);
    CHECK(ZELX_ExposureParseFrequencyRange("6GHz-80MHz", &low, &high) == 11);
    CHECK(ZELX_ExposureParseFrequencyRange(NULL, &low, &high) == 11);
    /* 1.375 * sqrt(400) = 27.5 V/m just above 400 MHz, below the 27.7 of >30-400 MHz */
    CHECK(ZELX_ExposureReferenceLevelOver("icnirp-2020-public", ZELX_EXPOSURE_E, 80e6, 6e9, &level, &seconds,
                                          &planeWave, &at) == 0);
    NEAR(level, 27.5, 1e-9);
    NEAR(seconds, 1800, 1e-9);
    NEAR(at, 400e6, 1e-3);
    CHECK(planeWave == 0);
    CHECK(ZELX_ExposureSourceOver("icnirp-2020-public", ZELX_EXPOSURE_E, 80e6, 6e9, text, sizeof text) == 0);
    CHECK(strcmp(text, "ICNIRP 2020, Table 5; band >400-2000 MHz; lowest over 80 MHz to 6 GHz at 400 MHz") == 0);
    /* one frequency: what ZELX_ExposureReferenceLevel answers */
    CHECK(ZELX_ExposureReferenceLevelOver("icnirp-2020-public", ZELX_EXPOSURE_E, 900e6, 900e6, &level, &seconds,
                                          &planeWave, &at) == 0);
    NEAR(level, 41.25, 1e-9);
    level = 7;
    CHECK(ZELX_ExposureReferenceLevelOver("icnirp-2020-public", ZELX_EXPOSURE_E, 50e3, 6e9, &level, &seconds,
                                          &planeWave, &at) == 11);
    CHECK(level == 7);
    CHECK(ZELX_ExposureReferenceLevelOver("icnirp-2020-public", ZELX_EXPOSURE_E, 80e6, 6e9, &level, &seconds,
                                          &planeWave, NULL) == 11);
    CHECK(ZELX_ExposureExplain("icnirp-2020-public", "V/m", "80MHz-6GHz", text, sizeof text) == 0);
    CHECK(ZELX_ExposureExplain("icnirp-2020-public", "V/m", "50kHz-6GHz", text, sizeof text) == 11);
    CHECK(strstr(text, "leaves the bands of icnirp-2020-public (100 kHz to 300 GHz)") != NULL);
}

static void decisions(void) {
    double db = 0, percent = 0, lower = 0, upper = 0;
    int statement = -1;
    char words[40], terms[40], id[20];
    CHECK(ZELX_ExposureParseUncertainty("2dB", &db, &percent) == 0);
    NEAR(db, 2.0, 1e-12);
    CHECK(isnan(percent));
    CHECK(ZELX_ExposureParseUncertainty("25%", &db, NULL) == 0);
    NEAR(db, 1.93820, 1e-5); /* 20 log10(1.25) */
    CHECK(ZELX_ExposureParseUncertainty("2", &db, &percent) == 11);
    /* 85 % of the level with 2 dB: 85 * 10^0.1 = 107.01 above, 85 / 10^0.1 = 67.52 below 100 */
    CHECK(ZELX_ExposureDecide(ZELX_EXPOSURE_E, 85, 100, 2, ZELX_DECISION_NON_BINARY, &statement, &lower, &upper) == 0);
    CHECK(statement == ZELX_STATEMENT_CONDITIONALLY_WITHIN);
    NEAR(lower, 67.5179, 1e-4);
    NEAR(upper, 107.0087, 1e-4);
    CHECK(ZELX_ExposureDecide(ZELX_EXPOSURE_E, 85, 100, 2, ZELX_DECISION_GUARD_BAND, &statement, &lower, &upper) == 0);
    CHECK(statement == ZELX_STATEMENT_EXCEEDS);
    CHECK(ZELX_ExposureDecide(ZELX_EXPOSURE_E, 85, 100, 2, ZELX_DECISION_SIMPLE, &statement, &lower, &upper) == 0);
    CHECK(statement == ZELX_STATEMENT_WITHIN);
    /* a ratio of 0.5 with 3 dB: 0.5 * 10^0.3 = 0.9976 */
    CHECK(ZELX_ExposureDecide(ZELX_EXPOSURE_RATIO, 0.5, 1, 3, ZELX_DECISION_NON_BINARY, &statement, &lower, &upper) ==
          0);
    CHECK(statement == ZELX_STATEMENT_WITHIN);
    NEAR(upper, 0.997631, 1e-6);
    CHECK(ZELX_ExposureDecide(ZELX_EXPOSURE_S, NAN, 100, 2, ZELX_DECISION_SIMPLE, &statement, &lower, &upper) == 0);
    CHECK(statement == ZELX_STATEMENT_NOT_DECIDED && isnan(lower) && isnan(upper));
    CHECK(ZELX_ExposureDecide(ZELX_EXPOSURE_E, 85, 0, 2, ZELX_DECISION_SIMPLE, &statement, &lower, &upper) == 11);
    CHECK(ZELX_ExposureDecide(ZELX_EXPOSURE_E, 85, 100, -1, ZELX_DECISION_SIMPLE, &statement, &lower, &upper) == 11);
    CHECK(ZELX_ExposureDecide(5, 85, 100, 2, ZELX_DECISION_SIMPLE, &statement, &lower, &upper) == 11);
    CHECK(ZELX_ExposureDecide(ZELX_EXPOSURE_E, 85, 100, 2, 3, &statement, &lower, &upper) == 11);
    CHECK(ZELX_ExposureDecide(ZELX_EXPOSURE_E, INFINITY, 100, 2, 0, &statement, &lower, &upper) == 11);
    CHECK(ZELX_ExposureStatement(ZELX_STATEMENT_CONDITIONALLY_EXCEEDS, words, sizeof words, terms, sizeof terms) == 0);
    CHECK(strcmp(words, "conditionally exceeds") == 0 && strcmp(terms, "conditional fail") == 0);
    CHECK(ZELX_ExposureStatement(5, words, sizeof words, NULL, 0) == 11);
    CHECK(ZELX_ExposureRule(ZELX_DECISION_GUARD_BAND, id, sizeof id, NULL, 0) == 0);
    CHECK(strcmp(id, "guard-band") == 0);
    CHECK(ZELX_ExposureRule(3, id, sizeof id, NULL, 0) == 11);
    CHECK(ZELX_ExposureRule(0, NULL, 4, NULL, 0) == 11);
}

int main(void) {
    standards();
    parsing();
    levels();
    assessment();
    at_one_time();
    spatial();
    ranges();
    decisions();
    if (failures) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("exposure exports: every check held\n");
    return 0;
}
