// The exported critical-section class is declared in the public header.
#pragma once
#include "ZELProbe.h"
