#include "TFamily7106.h"

#include <cstring>

TFamily7106::TFamily7106(int variant) : TFamily71xx(variant != 0 ? variant : Variant7106) {
    std::strcpy(DataCommand, "Q2\r");
}
