#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TExposureUnits.h"
#include "TReferenceLevels.h"

namespace {
constexpr ExposureQuantity E = ExposureQuantity::E, H = ExposureQuantity::H, S = ExposureQuantity::S;

struct LevelCase {
    const char *Standard;
    ExposureQuantity Quantity;
    double Hertz;
    double Level;  // V/m, A/m, W/m2
    bool PlaneWave;
    double Minutes;
};

// Written out from the publications' tables, at both edges and inside every
// band (the geometric middle), for every quantity a band gives or implies.
// S in W/m2 (FCC's mW/cm2 times 10); plane-wave equivalents through 120 pi
// ohms. At an edge two bands share (plain "a-b" in the publication) the
// stricter value; ICNIRP 2020's ">30" edges belong to the band below.
const LevelCase LevelCases[] = {
    {"icnirp-1998-public", E, 100000, 87, false, 6},
    {"icnirp-1998-public", H, 100000, 5, false, 6},
    {"icnirp-1998-public", S, 100000, 20.0774, true, 6},
    {"icnirp-1998-public", E, 122474.487139, 87, false, 6},
    {"icnirp-1998-public", H, 122474.487139, 5, false, 6},
    {"icnirp-1998-public", S, 122474.487139, 20.0774, true, 6},
    {"icnirp-1998-public", E, 150000, 87, false, 6},
    {"icnirp-1998-public", H, 150000, 4.86667, false, 6},
    {"icnirp-1998-public", S, 150000, 20.0774, true, 6},
    {"icnirp-1998-public", E, 387298.334621, 87, false, 6},
    {"icnirp-1998-public", H, 387298.334621, 1.88485, false, 6},
    {"icnirp-1998-public", S, 387298.334621, 20.0774, true, 6},
    {"icnirp-1998-public", E, 1000000, 87, false, 6},
    {"icnirp-1998-public", H, 1000000, 0.73, false, 6},
    {"icnirp-1998-public", S, 1000000, 20.0774, true, 6},
    {"icnirp-1998-public", E, 3162277.66017, 48.9237, false, 6},
    {"icnirp-1998-public", H, 3162277.66017, 0.230846, false, 6},
    {"icnirp-1998-public", S, 3162277.66017, 6.34903, true, 6},
    {"icnirp-1998-public", E, 10000000, 27.5118, false, 6},
    {"icnirp-1998-public", H, 10000000, 0.073, false, 6},
    {"icnirp-1998-public", S, 10000000, 2, false, 6},
    {"icnirp-1998-public", E, 63245553.2034, 28, false, 6},
    {"icnirp-1998-public", H, 63245553.2034, 0.073, false, 6},
    {"icnirp-1998-public", S, 63245553.2034, 2, false, 6},
    {"icnirp-1998-public", E, 400000000, 27.5, false, 6},
    {"icnirp-1998-public", H, 400000000, 0.073, false, 6},
    {"icnirp-1998-public", S, 400000000, 2, false, 6},
    {"icnirp-1998-public", E, 894427191, 41.1221, false, 6},
    {"icnirp-1998-public", H, 894427191, 0.110656, false, 6},
    {"icnirp-1998-public", S, 894427191, 4.47214, false, 6},
    {"icnirp-1998-public", E, 2000000000, 61, false, 6},
    {"icnirp-1998-public", H, 2000000000, 0.16, false, 6},
    {"icnirp-1998-public", S, 2000000000, 10, false, 6},
    {"icnirp-1998-public", E, 4472135955, 61, false, 6},
    {"icnirp-1998-public", H, 4472135955, 0.16, false, 6},
    {"icnirp-1998-public", S, 4472135955, 10, false, 6},
    {"icnirp-1998-public", E, 10000000000, 61, false, 6},
    {"icnirp-1998-public", H, 10000000000, 0.16, false, 6},
    {"icnirp-1998-public", S, 10000000000, 10, false, 6},
    {"icnirp-1998-public", E, 54772255750.5, 61, false, 1.0163},
    {"icnirp-1998-public", H, 54772255750.5, 0.16, false, 1.0163},
    {"icnirp-1998-public", S, 54772255750.5, 10, false, 1.0163},
    {"icnirp-1998-public", E, 300000000000, 61, false, 0.170424},
    {"icnirp-1998-public", H, 300000000000, 0.16, false, 0.170424},
    {"icnirp-1998-public", S, 300000000000, 10, false, 0.170424},
    {"icnirp-1998-occupational", E, 100000, 610, false, 6},
    {"icnirp-1998-occupational", H, 100000, 16, false, 6},
    {"icnirp-1998-occupational", S, 100000, 987.026, true, 6},
    {"icnirp-1998-occupational", E, 316227.766017, 610, false, 6},
    {"icnirp-1998-occupational", H, 316227.766017, 5.05964, false, 6},
    {"icnirp-1998-occupational", S, 316227.766017, 987.026, true, 6},
    {"icnirp-1998-occupational", E, 1000000, 610, false, 6},
    {"icnirp-1998-occupational", H, 1000000, 1.6, false, 6},
    {"icnirp-1998-occupational", S, 1000000, 987.026, true, 6},
    {"icnirp-1998-occupational", E, 3162277.66017, 192.899, false, 6},
    {"icnirp-1998-occupational", H, 3162277.66017, 0.505964, false, 6},
    {"icnirp-1998-occupational", S, 3162277.66017, 98.7026, true, 6},
    {"icnirp-1998-occupational", E, 10000000, 61, false, 6},
    {"icnirp-1998-occupational", H, 10000000, 0.16, false, 6},
    {"icnirp-1998-occupational", S, 10000000, 9.87026, true, 6},
    {"icnirp-1998-occupational", E, 63245553.2034, 61, false, 6},
    {"icnirp-1998-occupational", H, 63245553.2034, 0.16, false, 6},
    {"icnirp-1998-occupational", S, 63245553.2034, 10, false, 6},
    {"icnirp-1998-occupational", E, 400000000, 60, false, 6},
    {"icnirp-1998-occupational", H, 400000000, 0.16, false, 6},
    {"icnirp-1998-occupational", S, 400000000, 10, false, 6},
    {"icnirp-1998-occupational", E, 894427191, 89.7209, false, 6},
    {"icnirp-1998-occupational", H, 894427191, 0.239256, false, 6},
    {"icnirp-1998-occupational", S, 894427191, 22.3607, false, 6},
    {"icnirp-1998-occupational", E, 2000000000, 134.164, false, 6},
    {"icnirp-1998-occupational", H, 2000000000, 0.357771, false, 6},
    {"icnirp-1998-occupational", S, 2000000000, 50, false, 6},
    {"icnirp-1998-occupational", E, 4472135955, 137, false, 6},
    {"icnirp-1998-occupational", H, 4472135955, 0.36, false, 6},
    {"icnirp-1998-occupational", S, 4472135955, 50, false, 6},
    {"icnirp-1998-occupational", E, 10000000000, 137, false, 6},
    {"icnirp-1998-occupational", H, 10000000000, 0.36, false, 6},
    {"icnirp-1998-occupational", S, 10000000000, 50, false, 6},
    {"icnirp-1998-occupational", E, 54772255750.5, 137, false, 1.0163},
    {"icnirp-1998-occupational", H, 54772255750.5, 0.36, false, 1.0163},
    {"icnirp-1998-occupational", S, 54772255750.5, 50, false, 1.0163},
    {"icnirp-1998-occupational", E, 300000000000, 137, false, 0.170424},
    {"icnirp-1998-occupational", H, 300000000000, 0.36, false, 0.170424},
    {"icnirp-1998-occupational", S, 300000000000, 50, false, 0.170424},
    {"icnirp-2020-public", E, 100000, 1503.56, false, 30},
    {"icnirp-2020-public", H, 100000, 22, false, 30},
    {"icnirp-2020-public", S, 100000, 5996.69, true, 30},
    {"icnirp-2020-public", E, 1732050.80757, 204.234, false, 30},
    {"icnirp-2020-public", H, 1732050.80757, 1.27017, false, 30},
    {"icnirp-2020-public", S, 1732050.80757, 110.644, true, 30},
    {"icnirp-2020-public", E, 30000000, 27.7419, false, 30},
    {"icnirp-2020-public", H, 30000000, 0.0733333, false, 30},
    {"icnirp-2020-public", S, 30000000, 2.04146, true, 30},
    {"icnirp-2020-public", E, 109544511.501, 27.7, false, 30},
    {"icnirp-2020-public", H, 109544511.501, 0.073, false, 30},
    {"icnirp-2020-public", S, 109544511.501, 2, false, 30},
    {"icnirp-2020-public", E, 400000000, 27.7, false, 30},
    {"icnirp-2020-public", H, 400000000, 0.073, false, 30},
    {"icnirp-2020-public", S, 400000000, 2, false, 30},
    {"icnirp-2020-public", E, 894427191, 41.1221, false, 30},
    {"icnirp-2020-public", H, 894427191, 0.110656, false, 30},
    {"icnirp-2020-public", S, 894427191, 4.47214, false, 30},
    {"icnirp-2020-public", E, 2000000000, 61.4919, false, 30},
    {"icnirp-2020-public", H, 2000000000, 0.165469, false, 30},
    {"icnirp-2020-public", S, 2000000000, 10, false, 30},
    {"icnirp-2020-public", E, 24494897427.8, 61.3996, true, 30},
    {"icnirp-2020-public", H, 24494897427.8, 0.162868, true, 30},
    {"icnirp-2020-public", S, 24494897427.8, 10, false, 30},
    {"icnirp-2020-public", E, 300000000000, 61.3996, true, 30},
    {"icnirp-2020-public", H, 300000000000, 0.162868, true, 30},
    {"icnirp-2020-public", S, 300000000000, 10, false, 30},
    {"icnirp-2020-occupational", E, 100000, 3307.84, false, 30},
    {"icnirp-2020-occupational", H, 100000, 49, false, 30},
    {"icnirp-2020-occupational", S, 100000, 29024, true, 30},
    {"icnirp-2020-occupational", E, 1732050.80757, 449.316, false, 30},
    {"icnirp-2020-occupational", H, 1732050.80757, 2.82902, false, 30},
    {"icnirp-2020-occupational", S, 1732050.80757, 535.515, true, 30},
    {"icnirp-2020-occupational", E, 30000000, 61.0322, false, 30},
    {"icnirp-2020-occupational", H, 30000000, 0.163333, false, 30},
    {"icnirp-2020-occupational", S, 30000000, 9.88068, true, 30},
    {"icnirp-2020-occupational", E, 109544511.501, 61, false, 30},
    {"icnirp-2020-occupational", H, 109544511.501, 0.16, false, 30},
    {"icnirp-2020-occupational", S, 109544511.501, 10, false, 30},
    {"icnirp-2020-occupational", E, 400000000, 61, false, 30},
    {"icnirp-2020-occupational", H, 400000000, 0.16, false, 30},
    {"icnirp-2020-occupational", S, 400000000, 10, false, 30},
    {"icnirp-2020-occupational", E, 894427191, 89.7209, false, 30},
    {"icnirp-2020-occupational", H, 894427191, 0.239256, false, 30},
    {"icnirp-2020-occupational", S, 894427191, 22.3607, false, 30},
    {"icnirp-2020-occupational", E, 2000000000, 134.164, false, 30},
    {"icnirp-2020-occupational", H, 2000000000, 0.357771, false, 30},
    {"icnirp-2020-occupational", S, 2000000000, 50, false, 30},
    {"icnirp-2020-occupational", E, 24494897427.8, 137.294, true, 30},
    {"icnirp-2020-occupational", H, 24494897427.8, 0.364183, true, 30},
    {"icnirp-2020-occupational", S, 24494897427.8, 50, false, 30},
    {"icnirp-2020-occupational", E, 300000000000, 137.294, true, 30},
    {"icnirp-2020-occupational", H, 300000000000, 0.364183, true, 30},
    {"icnirp-2020-occupational", S, 300000000000, 50, false, 30},
    {"icnirp-2020-local-public", E, 100000, 3362.97, false, 6},
    {"icnirp-2020-local-public", H, 100000, 49, false, 6},
    {"icnirp-2020-local-public", S, 100000, 29999.5, true, 6},
    {"icnirp-2020-local-public", E, 1732050.80757, 456.804, false, 6},
    {"icnirp-2020-local-public", H, 1732050.80757, 2.82902, false, 6},
    {"icnirp-2020-local-public", S, 1732050.80757, 553.515, true, 6},
    {"icnirp-2020-local-public", E, 30000000, 62.0494, false, 6},
    {"icnirp-2020-local-public", H, 30000000, 0.163333, false, 6},
    {"icnirp-2020-local-public", S, 30000000, 10.2128, true, 6},
    {"icnirp-2020-local-public", E, 109544511.501, 62, false, 6},
    {"icnirp-2020-local-public", H, 109544511.501, 0.163, false, 6},
    {"icnirp-2020-local-public", S, 109544511.501, 10, false, 6},
    {"icnirp-2020-local-public", E, 400000000, 62, false, 6},
    {"icnirp-2020-local-public", H, 400000000, 0.163, false, 6},
    {"icnirp-2020-local-public", S, 400000000, 10, false, 6},
    {"icnirp-2020-local-public", E, 894427191, 87.7216, false, 6},
    {"icnirp-2020-local-public", H, 894427191, 0.228596, false, 6},
    {"icnirp-2020-local-public", S, 894427191, 20.0335, false, 6},
    {"icnirp-2020-local-public", E, 2000000000, 123.989, false, 6},
    {"icnirp-2020-local-public", H, 2000000000, 0.323108, false, 6},
    {"icnirp-2020-local-public", S, 2000000000, 40.0234, false, 6},
    {"icnirp-2020-local-public", E, 3464101615.14, 122.799, true, 6},
    {"icnirp-2020-local-public", H, 3464101615.14, 0.325735, true, 6},
    {"icnirp-2020-local-public", S, 3464101615.14, 40, false, 6},
    {"icnirp-2020-local-public", E, 6000000000, 122.799, true, 6},
    {"icnirp-2020-local-public", H, 6000000000, 0.325735, true, 6},
    {"icnirp-2020-local-public", S, 6000000000, 40, false, 6},
    {"icnirp-2020-local-public", E, 42426406871.2, 103.348, true, 6},
    {"icnirp-2020-local-public", H, 42426406871.2, 0.274138, true, 6},
    {"icnirp-2020-local-public", S, 42426406871.2, 28.3316, false, 6},
    {"icnirp-2020-local-public", E, 300000000000, 86.8322, true, 6},
    {"icnirp-2020-local-public", H, 300000000000, 0.230329, true, 6},
    {"icnirp-2020-local-public", S, 300000000000, 20, false, 6},
    {"icnirp-2020-local-occupational", E, 100000, 7537.86, false, 6},
    {"icnirp-2020-local-occupational", H, 100000, 108, false, 6},
    {"icnirp-2020-local-occupational", S, 100000, 150718, true, 6},
    {"icnirp-2020-local-occupational", E, 1732050.80757, 1023.89, false, 6},
    {"icnirp-2020-local-occupational", H, 1732050.80757, 6.23538, false, 6},
    {"icnirp-2020-local-occupational", S, 1732050.80757, 2780.86, true, 6},
    {"icnirp-2020-local-occupational", E, 30000000, 139.079, false, 6},
    {"icnirp-2020-local-occupational", H, 30000000, 0.36, false, 6},
    {"icnirp-2020-local-occupational", S, 30000000, 51.3091, true, 6},
    {"icnirp-2020-local-occupational", E, 109544511.501, 139, false, 6},
    {"icnirp-2020-local-occupational", H, 109544511.501, 0.36, false, 6},
    {"icnirp-2020-local-occupational", S, 109544511.501, 50, false, 6},
    {"icnirp-2020-local-occupational", E, 400000000, 139, false, 6},
    {"icnirp-2020-local-occupational", H, 400000000, 0.36, false, 6},
    {"icnirp-2020-local-occupational", S, 400000000, 50, false, 6},
    {"icnirp-2020-local-occupational", E, 894427191, 196.63, false, 6},
    {"icnirp-2020-local-occupational", H, 894427191, 0.509231, false, 6},
    {"icnirp-2020-local-occupational", S, 894427191, 100.167, false, 6},
    {"icnirp-2020-local-occupational", E, 2000000000, 277.926, false, 6},
    {"icnirp-2020-local-occupational", H, 2000000000, 0.71977, false, 6},
    {"icnirp-2020-local-occupational", S, 2000000000, 200.117, false, 6},
    {"icnirp-2020-local-occupational", E, 3464101615.14, 274.587, true, 6},
    {"icnirp-2020-local-occupational", H, 3464101615.14, 0.728366, true, 6},
    {"icnirp-2020-local-occupational", S, 3464101615.14, 200, false, 6},
    {"icnirp-2020-local-occupational", E, 6000000000, 274.587, true, 6},
    {"icnirp-2020-local-occupational", H, 6000000000, 0.728366, true, 6},
    {"icnirp-2020-local-occupational", S, 6000000000, 200, false, 6},
    {"icnirp-2020-local-occupational", E, 42426406871.2, 231.093, true, 6},
    {"icnirp-2020-local-occupational", H, 42426406871.2, 0.612992, true, 6},
    {"icnirp-2020-local-occupational", S, 42426406871.2, 141.658, false, 6},
    {"icnirp-2020-local-occupational", E, 300000000000, 194.163, true, 6},
    {"icnirp-2020-local-occupational", H, 300000000000, 0.515032, true, 6},
    {"icnirp-2020-local-occupational", S, 300000000000, 100, false, 6},
    {"fcc-public", E, 300000, 614, false, 30},
    {"fcc-public", H, 300000, 1.63, false, 30},
    {"fcc-public", S, 300000, 1000, false, 30},
    {"fcc-public", E, 634034.699366, 614, false, 30},
    {"fcc-public", H, 634034.699366, 1.63, false, 30},
    {"fcc-public", S, 634034.699366, 1000, false, 30},
    {"fcc-public", E, 1340000, 614, false, 30},
    {"fcc-public", H, 1340000, 1.63, false, 30},
    {"fcc-public", S, 1340000, 1000, false, 30},
    {"fcc-public", E, 6340346.99366, 129.961, false, 30},
    {"fcc-public", H, 6340346.99366, 0.345407, false, 30},
    {"fcc-public", S, 6340346.99366, 44.7761, false, 30},
    {"fcc-public", E, 30000000, 27.4667, false, 30},
    {"fcc-public", H, 30000000, 0.073, false, 30},
    {"fcc-public", S, 30000000, 2, false, 30},
    {"fcc-public", E, 94868329.8051, 27.5, false, 30},
    {"fcc-public", H, 94868329.8051, 0.073, false, 30},
    {"fcc-public", S, 94868329.8051, 2, false, 30},
    {"fcc-public", E, 300000000, 27.4587, true, 30},
    {"fcc-public", H, 300000000, 0.0728366, true, 30},
    {"fcc-public", S, 300000000, 2, false, 30},
    {"fcc-public", E, 670820393.25, 41.0604, true, 30},
    {"fcc-public", H, 670820393.25, 0.108916, true, 30},
    {"fcc-public", S, 670820393.25, 4.47214, false, 30},
    {"fcc-public", E, 1500000000, 61.3996, true, 30},
    {"fcc-public", H, 1500000000, 0.162868, true, 30},
    {"fcc-public", S, 1500000000, 10, false, 30},
    {"fcc-public", E, 12247448713.9, 61.3996, true, 30},
    {"fcc-public", H, 12247448713.9, 0.162868, true, 30},
    {"fcc-public", S, 12247448713.9, 10, false, 30},
    {"fcc-public", E, 100000000000, 61.3996, true, 30},
    {"fcc-public", H, 100000000000, 0.162868, true, 30},
    {"fcc-public", S, 100000000000, 10, false, 30},
    {"fcc-occupational", E, 300000, 614, false, 6},
    {"fcc-occupational", H, 300000, 1.63, false, 6},
    {"fcc-occupational", S, 300000, 1000, false, 6},
    {"fcc-occupational", E, 948683.298051, 614, false, 6},
    {"fcc-occupational", H, 948683.298051, 1.63, false, 6},
    {"fcc-occupational", S, 948683.298051, 1000, false, 6},
    {"fcc-occupational", E, 3000000, 614, false, 6},
    {"fcc-occupational", H, 3000000, 1.63, false, 6},
    {"fcc-occupational", S, 3000000, 1000, false, 6},
    {"fcc-occupational", E, 9486832.98051, 194.164, false, 6},
    {"fcc-occupational", H, 9486832.98051, 0.515451, false, 6},
    {"fcc-occupational", S, 9486832.98051, 100, false, 6},
    {"fcc-occupational", E, 30000000, 61.4, false, 6},
    {"fcc-occupational", H, 30000000, 0.163, false, 6},
    {"fcc-occupational", S, 30000000, 10, false, 6},
    {"fcc-occupational", E, 94868329.8051, 61.4, false, 6},
    {"fcc-occupational", H, 94868329.8051, 0.163, false, 6},
    {"fcc-occupational", S, 94868329.8051, 10, false, 6},
    {"fcc-occupational", E, 300000000, 61.3996, true, 6},
    {"fcc-occupational", H, 300000000, 0.162868, true, 6},
    {"fcc-occupational", S, 300000000, 10, false, 6},
    {"fcc-occupational", E, 670820393.25, 91.8138, true, 6},
    {"fcc-occupational", H, 670820393.25, 0.243544, true, 6},
    {"fcc-occupational", S, 670820393.25, 22.3607, false, 6},
    {"fcc-occupational", E, 1500000000, 137.294, true, 6},
    {"fcc-occupational", H, 1500000000, 0.364183, true, 6},
    {"fcc-occupational", S, 1500000000, 50, false, 6},
    {"fcc-occupational", E, 12247448713.9, 137.294, true, 6},
    {"fcc-occupational", H, 12247448713.9, 0.364183, true, 6},
    {"fcc-occupational", S, 12247448713.9, 50, false, 6},
    {"fcc-occupational", E, 100000000000, 137.294, true, 6},
    {"fcc-occupational", H, 100000000000, 0.364183, true, 6},
    {"fcc-occupational", S, 100000000000, 50, false, 6},
};

TEST(ReferenceLevels, EveryBandAtBothEdgesAndInsideMatchesThePublication) {
    const TReferenceLevels &table = TReferenceLevels::Builtin();
    ASSERT_EQ(table.Fault(), "");
    for (const LevelCase &c : LevelCases) {
        SCOPED_TRACE(std::string(c.Standard) + " " + TExposureUnits::Symbol(c.Quantity) + " at " +
                     std::to_string(c.Hertz) + " Hz");
        TReferenceLevel level;
        std::string error;
        ASSERT_TRUE(table.Find(c.Standard, c.Quantity, c.Hertz, level, error)) << error;
        EXPECT_NEAR(level.Value, c.Level, c.Level * 1e-5);
        EXPECT_EQ(level.PlaneWave, c.PlaneWave);
        EXPECT_NEAR(level.AveragingSeconds, c.Minutes * 60, c.Minutes * 60 * 1e-5);
        EXPECT_FALSE(level.Source.empty());
    }
}

TEST(ReferenceLevels, WorkedExamplesFromTheGuide) {
    // The numbers docs/exposure.md works through by hand.
    const TReferenceLevels &table = TReferenceLevels::Builtin();
    TReferenceLevel level;
    std::string error;
    ASSERT_TRUE(table.Find("icnirp-2020-public", E, 900e6, level, error)) << error;
    EXPECT_NEAR(level.Value, 41.25, 1e-9);  // 1.375 * sqrt(900)
    EXPECT_EQ(level.AveragingSeconds, 1800);
    EXPECT_EQ(level.Source, "ICNIRP 2020, Table 5");
    EXPECT_EQ(level.Band, ">400-2000 MHz");
    ASSERT_TRUE(table.Find("icnirp-2020-public", S, 900e6, level, error)) << error;
    EXPECT_NEAR(level.Value, 4.5, 1e-12);  // 900 / 200
    ASSERT_TRUE(table.Find("fcc-public", S, 900e6, level, error)) << error;
    EXPECT_NEAR(level.Value, 6.0, 1e-12);  // 900 / 1500 mW/cm2
    // FCC gives only S above 300 MHz: E is its plane-wave equivalent.
    ASSERT_TRUE(table.Find("fcc-public", E, 900e6, level, error)) << error;
    EXPECT_TRUE(level.PlaneWave);
    EXPECT_NEAR(level.Value, std::sqrt(6.0 * 120 * 3.14159265358979), 1e-9);  // 47.56 V/m
    // ICNIRP 1998 above 10 GHz averages over 68/f^1.05 minutes.
    ASSERT_TRUE(table.Find("icnirp-1998-public", S, 100e9, level, error)) << error;
    EXPECT_NEAR(level.AveragingSeconds, 60 * 68 / std::pow(100.0, 1.05), 1e-9);  // 32.4 s
}

TEST(ReferenceLevels, RefusalsSayWhy) {
    const TReferenceLevels &table = TReferenceLevels::Builtin();
    const struct {
        const char *Standard;
        double Hertz;
        const char *Says;
    } cases[] = {
        {"icnirp-2021-public", 900e6, "no exposure standard \"icnirp-2021-public\" (known: icnirp-1998-public"},
        {"", 900e6, "no exposure standard"},
        {"icnirp-2020-public", 99e3, "lies outside the bands of icnirp-2020-public (100 kHz to 300 GHz)"},
        {"icnirp-2020-public", 301e9, "outside the bands"},
        {"fcc-public", 0.29e6, "outside the bands of fcc-public (300 kHz to 100 GHz)"},
        {"fcc-occupational", 100.1e9, "outside the bands"},
        {"icnirp-2020-local-public", 0, "above zero"},
        {"icnirp-2020-local-public", std::nan(""), "above zero"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Standard);
        TReferenceLevel level;
        std::string error;
        EXPECT_FALSE(table.Find(c.Standard, E, c.Hertz, level, error));
        EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    }
}

TEST(ReferenceLevels, EveryStandardHasATitleAndRows) {
    const TReferenceLevels &table = TReferenceLevels::Builtin();
    ASSERT_EQ(table.Standards().size(), 8u);
    for (const TExposureStandard &s : table.Standards()) {
        EXPECT_FALSE(s.Title.empty()) << s.Id;
        EXPECT_FALSE(table.Span(s.Id).empty()) << s.Id;
    }
}

TEST(ReferenceLevels, ADamagedTableIsReportedWithItsLine) {
    const struct {
        const char *Levels;
        const char *Says;
    } cases[] = {
        {"h\nx,1,2,MHz,1,1,1,W/m2,6,src\n", "line 2: unknown standard x"},
        {"h\na,1,2,MHz,1*g,1,1,W/m2,6,src\n", "line 2: bad value 1*g"},
        {"h\na,2,1,MHz,1,1,1,W/m2,6,src\n", "line 2: a band needs"},
        {"h\na,1,2,THz,1,1,1,W/m2,6,src\n", "line 2: a band needs"},
        {"h\na,1,2,MHz,1,1,1,W/m2,NA,src\n", "bad averaging time"},
        {"h\na,1,2,MHz,1,1,1,W/m2\n", "expected 10 fields"},
        {"h\n", "no rows"},
    };
    for (const auto &c : cases) {
        TReferenceLevels table("id,title\na,A\n", c.Levels);
        EXPECT_NE(table.Fault().find(c.Says), std::string::npos) << table.Fault();
        TReferenceLevel level;
        std::string error;
        EXPECT_FALSE(table.Find("a", E, 1.5e6, level, error));
        EXPECT_NE(error.find("damaged"), std::string::npos);
    }
}

TEST(ExposureUnits, UnitsTextsGiveTheirQuantityAndFactor) {
    const struct {
        const char *Units;
        ExposureQuantity Quantity;
        double ToSI;
    } cases[] = {
        {"V/m", E, 1},
        {"kV/m", E, 1000},
        {"A/m", H, 1},
        {"mA/m", H, 0.001},
        {"W/m2", S, 1},
        {"W/m\xB2", S, 1},
        {"W/m\xC2\xB2", S, 1},
        {"mW/cm2", S, 10},
        {"mW/cm\xB2", S, 10},
        {"uW/cm2", S, 0.01},
        {"\xB5W/cm\xB2", S, 0.01},
        {"\xC2\xB5W/cm\xC2\xB2", S, 0.01},
        {"\xCE\xBCW/cm2", S, 0.01},
        {" V/m ", E, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Units);
        ExposureQuantity q = ExposureQuantity::E;
        double toSI = 0;
        std::string error;
        ASSERT_TRUE(TExposureUnits::Quantity(c.Units, q, toSI, error)) << error;
        EXPECT_EQ(q, c.Quantity);
        EXPECT_DOUBLE_EQ(toSI, c.ToSI);
    }
}

TEST(ExposureUnits, OtherUnitsAreRefusedByName) {
    const struct {
        const char *Units;
        const char *Says;
    } cases[] = {
        {"mA", "the units \"mA\" are not a field strength or a power density"},
        {"%", "the units \"%\" are not"},
        {"", "the units (none) are not"},
        {"counts", "\"counts\""},
        {"(V/m)\xB2", "are a squared field"},
        {"(A/m)2", "are a squared field"},
        {"m(A/m)2", "are a squared field"},
    };
    for (const auto &c : cases) {
        ExposureQuantity q;
        double toSI;
        std::string error;
        EXPECT_FALSE(TExposureUnits::Quantity(c.Units, q, toSI, error));
        EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    }
}

TEST(ExposureUnits, FrequenciesInHertzOrWithASuffix) {
    const struct {
        const char *Text;
        double Hertz;
    } good[] = {
        {"900MHz", 900e6}, {"2.45GHz", 2.45e9}, {"2.45 GHz", 2.45e9},  {"150kHz", 150e3}, {"100khz", 100e3},
        {"900e6", 900e6},  {"50Hz", 50},        {"1800000000", 1.8e9}, {"0.9ghz", 0.9e9},
    };
    for (const auto &c : good) {
        double hz = 0;
        std::string error;
        ASSERT_TRUE(TExposureUnits::ParseFrequency(c.Text, hz, error)) << c.Text << ": " << error;
        EXPECT_NEAR(hz, c.Hertz, c.Hertz * 1e-12) << c.Text;
    }
    for (const char *bad : {"", "MHz", "900 MHz x", "9x00MHz", "-5MHz", "0", "inf", "nan", "900THz", "1,8GHz"}) {
        double hz = 7;
        std::string error;
        EXPECT_FALSE(TExposureUnits::ParseFrequency(bad, hz, error)) << bad;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(hz, 7) << bad;
    }
    EXPECT_EQ(TExposureUnits::FormatFrequency(900e6), "900 MHz");
    EXPECT_EQ(TExposureUnits::FormatFrequency(2.45e9), "2.45 GHz");
    EXPECT_EQ(TExposureUnits::FormatFrequency(150e3), "150 kHz");
}

TEST(ReferenceLevelsOverARange, OneFrequencyAnswersWhatFindAnswers) {
    // A range of one frequency is that frequency: every case of the table above.
    const TReferenceLevels &table = TReferenceLevels::Builtin();
    for (const LevelCase &c : LevelCases) {
        SCOPED_TRACE(std::string(c.Standard) + " " + TExposureUnits::Symbol(c.Quantity) + " at " +
                     std::to_string(c.Hertz) + " Hz");
        TReferenceLevel one, over;
        double at = 0, windowAt = 0;
        std::string error;
        ASSERT_TRUE(table.Find(c.Standard, c.Quantity, c.Hertz, one, error)) << error;
        ASSERT_TRUE(table.FindOver(c.Standard, c.Quantity, c.Hertz, c.Hertz, over, at, windowAt, error)) << error;
        EXPECT_EQ(over.Value, one.Value);
        EXPECT_EQ(over.AveragingSeconds, one.AveragingSeconds);
        EXPECT_EQ(over.PlaneWave, one.PlaneWave);
        EXPECT_EQ(over.Band, one.Band);
        EXPECT_EQ(at, c.Hertz);
    }
}

TEST(ReferenceLevelsOverARange, TheLowestLevelAndWhereItIsReached) {
    struct RangeCase {
        const char *Standard;
        ExposureQuantity Quantity;
        double Low, High;
        double Level;  // worked out by hand from the rows, below
        double At;
        const char *Band;
        bool PlaneWave;
        double Seconds, WindowAt;
    };
    const double pi = 3.14159265358979323846;
    const RangeCase cases[] = {
        // >30-400 MHz 27.7 V/m; >400-2000 MHz 1.375 f^0.5 falls to 1.375 * 20 = 27.5 just above 400 MHz;
        // above 2 GHz sqrt(10 * 120 pi) = 61.4. The excluded edge counts as reached.
        {"icnirp-2020-public", E, 80e6, 6e9, 27.5, 400e6, ">400-2000 MHz", false, 1800, 400e6},
        // 0.073 A/m below 400 MHz; 0.0037 * 20 = 0.074 above; sqrt(10 / 120 pi) = 0.163 above 2 GHz.
        {"icnirp-2020-public", H, 80e6, 6e9, 0.073, 80e6, ">30-400 MHz", false, 1800, 80e6},
        // 2 W/m2 below 400 MHz and 400 / 200 = 2 just above: a tie keeps the lower frequency.
        {"icnirp-2020-public", S, 80e6, 6e9, 2, 80e6, ">30-400 MHz", false, 1800, 80e6},
        // 1.375 * sqrt(900) = 41.25 at 900 MHz rising to 61.49 at 2 GHz, then 61; the averaging time is
        // 6 min up to 10 GHz and 68 / f^1.05 min above, shortest at 30 GHz: 68 / 30^1.05 = 1.913 min.
        {"icnirp-1998-public", E, 900e6, 30e9, 41.25, 900e6, "400-2000 MHz", false, 60 * 68 / std::pow(30.0, 1.05),
         30e9},
        // 27.5 V/m from 30 to 300 MHz; from 300 MHz only S = 300/1500 mW/cm2 = 2 W/m2, whose plane-wave
        // equivalent sqrt(2 * 120 pi) = 27.46 V/m at 300 MHz is lower.
        {"fcc-public", E, 100e6, 3e9, std::sqrt(2 * 120 * pi), 300e6, "300-1500 MHz", true, 1800, 300e6},
        // 0.2 mW/cm2 = 2 W/m2 from 30 to 300 MHz, f/1500 from 0.2 up, 1.0 mW/cm2 above 1500 MHz.
        {"fcc-public", S, 100e6, 3e9, 2, 100e6, "30-300 MHz", false, 1800, 100e6},
        // The whole span: the occupational 61 V/m of 10-400 MHz is lower than 3 f^0.5 (60 at 400 MHz,
        // which 10-400 MHz and 400-2000 MHz share: the stricter 60 holds there).
        {"icnirp-1998-occupational", E, 100e3, 300e9, 60, 400e6, "400-2000 MHz", false, 60 * 68 / std::pow(300.0, 1.05),
         300e9},
    };
    const TReferenceLevels &table = TReferenceLevels::Builtin();
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(std::string(c.Standard) + " " + TExposureUnits::Symbol(c.Quantity) + " over " +
                     TExposureUnits::FormatFrequency(c.Low) + " to " + TExposureUnits::FormatFrequency(c.High));
        TReferenceLevel level;
        double at = 0, windowAt = 0;
        std::string error;
        ASSERT_TRUE(table.FindOver(c.Standard, c.Quantity, c.Low, c.High, level, at, windowAt, error)) << error;
        EXPECT_NEAR(level.Value, c.Level, c.Level * 1e-9);
        EXPECT_NEAR(at, c.At, c.At * 1e-12);
        EXPECT_EQ(level.Band, c.Band);
        EXPECT_EQ(level.PlaneWave, c.PlaneWave);
        EXPECT_NEAR(level.AveragingSeconds, c.Seconds, 1e-9);
        EXPECT_NEAR(windowAt, c.WindowAt, c.WindowAt * 1e-12);
    }
}

TEST(ReferenceLevelsOverARange, ARangeLeavingTheBandsIsRefusedNamingThem) {
    const struct {
        const char *Standard;
        double Low, High;
        const char *Says;
    } cases[] = {
        {"icnirp-2020-public", 50e3, 6e9,
         "the frequency range 50 kHz to 6 GHz leaves the bands of icnirp-2020-public (100 kHz to 300 GHz)"},
        {"fcc-public", 1e9, 300e9, "leaves the bands of fcc-public (300 kHz to 100 GHz)"},
        {"fcc-public", 101e9, 101e9, "the frequency 101 GHz leaves the bands of fcc-public"},
        {"fcc-public", 2e9, 1e9, "the first not above the second"},
        {"fcc-public", 0, 1e9, "above zero"},
        {"nobody", 1e9, 2e9, "no exposure standard \"nobody\""},
    };
    const TReferenceLevels &table = TReferenceLevels::Builtin();
    for (const auto &c : cases) {
        TReferenceLevel level;
        double at = 0, windowAt = 0;
        std::string error;
        EXPECT_FALSE(table.FindOver(c.Standard, E, c.Low, c.High, level, at, windowAt, error)) << c.Says;
        EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    }
}

TEST(ExposureUnits, FrequencyRangesWithTheirEnds) {
    const struct {
        const char *Text;
        double Low, High;
    } good[] = {
        {"80MHz-6GHz", 80e6, 6e9},       {"80 MHz - 6 GHz", 80e6, 6e9},   {"400-2000MHz", 400e6, 2e9},
        {"900MHz", 900e6, 900e6},        {"1e9-2e9", 1e9, 2e9},           {"9e-1GHz-2GHz", 0.9e9, 2e9},
        {"2.4GHz-2.5GHz", 2.4e9, 2.5e9}, {"900MHz-900MHz", 900e6, 900e6},
    };
    for (const auto &c : good) {
        double low = 0, high = 0;
        std::string error;
        ASSERT_TRUE(TExposureUnits::ParseFrequencyRange(c.Text, low, high, error)) << c.Text << ": " << error;
        EXPECT_NEAR(low, c.Low, c.Low * 1e-12) << c.Text;
        EXPECT_NEAR(high, c.High, c.High * 1e-12) << c.Text;
    }
    const struct {
        const char *Text;
        const char *Says;
    } bad[] = {
        {"6GHz-80MHz", "starts above its end (6 GHz > 80 MHz)"},
        {"80MHz-", "is not a frequency range"},
        {"-6GHz", "not above zero"},
        {"80MHz-1GHz-2GHz", "is not a frequency range"},
        {"fast-slow", "is not a frequency range"},
        {"", "is not a frequency"},
    };
    for (const auto &c : bad) {
        double low = 7, high = 7;
        std::string error;
        EXPECT_FALSE(TExposureUnits::ParseFrequencyRange(c.Text, low, high, error)) << c.Text;
        EXPECT_NE(error.find(c.Says), std::string::npos) << c.Text << ": " << error;
        EXPECT_EQ(low, 7) << c.Text;
        EXPECT_EQ(high, 7) << c.Text;
    }
}

}  // namespace
