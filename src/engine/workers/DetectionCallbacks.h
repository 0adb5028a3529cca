#pragma once
// Reports of the account test and the web-server test, and the result of the
// removal task. Called on the worker thread; pages queue them as events.
#include <string>

class CHTTPDetectionCallback
{
  public:
    virtual ~CHTTPDetectionCallback() = default;
    // A status of the remote-account test (codes 80-89).
    virtual void OnDetectionStatus(int code) = 0;
    // The test passed (task 6 calls it with 1 before the capability test).
    virtual void OnDetectionResult(int value) = 0;
    virtual void OnDetectionError(int responseCode, int transferCode, const std::string& message) = 0;
    // The remote-account test finished without error.
    virtual void OnDetectionDone() = 0;
};

class CInstallerSimpleCallback
{
  public:
    virtual ~CInstallerSimpleCallback() = default;
    // The result of the removal task, after the worker left the registry.
    virtual void OnResult(bool ok) = 0;
};
