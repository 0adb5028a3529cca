/*
 * Sorts curl results into final ones and ones worth another attempt; two refusal results are final
 * only for response 550 or 553, and every unlisted result is retried.
 */
#include "transfer/RetryPolicy.h"

#include <curl/curl.h>

bool IsFinalTransferResult(int result, long response)
{
    switch (result) {
    case CURLE_OK:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_REMOTE_ACCESS_DENIED:
    case 10: // the FTP "accept failed" result, historically the password refusal
    case CURLE_QUOTE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
        return true;
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_UPLOAD_FAILED:
        return response == 550 || response == 553;
    default:
        return false;
    }
}
