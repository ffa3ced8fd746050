// The interface every probe talks through, and the channel factory.
#pragma once
#include <memory>
#include <string>

#include "TSharedText.h"
#include "ZELTypes.h"

// Also the channel of last resort for a connection text that names no known
// kind of resource: it talks to nothing and answers every read "DummyRead".
class TProbeBaseCommChannel {
public:
    TProbeBaseCommChannel() = default;
    virtual ~TProbeBaseCommChannel();
    TProbeBaseCommChannel(const TProbeBaseCommChannel &) = delete;
    TProbeBaseCommChannel &operator=(const TProbeBaseCommChannel &) = delete;

    virtual StatusCode Close();
    // One reply line within timeoutMs (-1 the line's default, 0 no limit).
    virtual StatusCode Receive(std::string &reply, int32_t timeoutMs);
    virtual bool Send(const std::string &message);
    virtual void SetLineSettings(int32_t code);

    std::string GetLastResponse() const { return LastResponse.Get(); }

protected:
    TSharedText LastResponse;
};

// Never returns null. status is 0, or 20 when the text names no known kind of
// resource. A port that cannot be opened raises PSFlags.
std::unique_ptr<TProbeBaseCommChannel> CreateCommChannel(const char *connectionText, int familyCode,
                                                         StatusCode &status);
