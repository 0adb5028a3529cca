#pragma once
// libcurl's hooks of the transfer session. Internal to the session's own
// source files; nothing outside src/transfer includes this header.
#include "transfer/CurlManager.h"

#include <curl/curl.h>

struct CCurlHooks {
    static size_t Write(char* data, size_t size, size_t count, void* self);
    static size_t Read(char* buffer, size_t size, size_t count, void* self);
    static size_t Header(char* data, size_t size, size_t count, void* self);
    // FTP: each reply line of the control connection.
    static size_t FtpReply(char* data, size_t size, size_t count, void* self);
    static int Progress(void* self, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                        curl_off_t uploadNow);
    static int Activity(void* self, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                        curl_off_t uploadNow);
    static int HostKey(CURL* curl, const struct curl_khkey* known, const struct curl_khkey* found,
                       enum curl_khmatch match, void* self);
};
