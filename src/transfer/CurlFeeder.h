#pragma once
// Upload sources of the transfer session. A feeder is read from libcurl's read
// hook on the thread that runs the transfer.
#include <cstddef>

class CCurlFeeder
{
  public:
    virtual ~CCurlFeeder() = default;
    // True stops the retry loop of an upload: the source has given up.
    virtual bool IsAborted() = 0;
    // Copies at most size * count bytes into buffer; answers their number, 0 at
    // the end of the data, or CURL_READFUNC_ABORT to end the transfer.
    virtual size_t Read(char* buffer, size_t size, size_t count) = 0;
    // Starts the data again from its first byte for another attempt; false
    // for sources that cannot go back (an archive read front to back).
    virtual bool Restart() { return false; }
};

// A source without data: uploads an empty file.
class CCurlEmptyFeeder : public CCurlFeeder
{
  public:
    bool IsAborted() override { return false; }
    size_t Read(char*, size_t, size_t) override { return 0; }
};
