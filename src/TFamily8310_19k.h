// 8310 probe that is identified at 9600 baud and then switched to 19200.
#pragma once
#include "TFamily8310.h"

class TFamily8310_19k : public TFamily8310 {
public:
    static constexpr int32_t FastLineSettings = 6;  // 19200 baud

    explicit TFamily8310_19k(int variant = 0);
    ~TFamily8310_19k() override;

    StatusCode Initialize() override;
    StatusCode SetRange(int range) override;
    void Choices(int setting, std::vector<Choice> &choices, int &current) override;
};
