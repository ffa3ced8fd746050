// `zelprobe serve`: the live monitor in the browser, built where the Boost
// headers and Chart.js are at hand (ServeMissing.cpp stands in elsewhere).
#pragma once
#include "../common/Context.h"

int RunServe(Context &c);
