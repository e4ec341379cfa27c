#pragma once
// The body of a request that is taken as it comes instead of read whole first (a job upload):
// where its bytes go. Every call comes on the page's thread.
#include <cstddef>

class IHttpBodySink {
public:
    virtual ~IHttpBodySink() = default;
    // Takes up to n bytes of the body and returns how many: fewer once it is full, and then the
    // body waits, in the sender's hands, until the sink says there is room again.
    virtual std::size_t Body(const char* p, std::size_t n) = 0;
    // Every byte the request announced has come.
    virtual void BodyEnd() = 0;
    // The connection ended (or the sender stopped sending) before the body's end and before an
    // answer went out: nobody will hear one.
    virtual void BodyBroken() = 0;
};
