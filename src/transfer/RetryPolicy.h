#pragma once
// Which transfer results are final and which are worth another attempt on a
// fresh connection.

// Number of attempts of a transfer that may be retried.
constexpr int kTransferAttempts = 3;

// Success, name resolution, refused connections, login failures, rejected
// commands and aborts are final; a refused retrieve or upload is final only
// when the server said the file is unavailable or not allowed (550, 553).
bool IsFinalTransferResult(int result, long response);
