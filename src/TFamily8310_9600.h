// 8310 probe at 9600 baud whose range cannot be changed.
#pragma once
#include "TFamily8310.h"

class TFamily8310_9600 : public TFamily8310 {
public:
    explicit TFamily8310_9600(int variant = 0);

    StatusCode SetRange(int range) override;
    void Choices(int setting, std::vector<Choice> &choices, int &current) override;
};
