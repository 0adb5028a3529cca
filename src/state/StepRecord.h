#pragma once
// The progress of an installation: what a previous or the current run has
// done. The installer core holds one; saved installations store all but the
// second flag.
#include <array>

enum EInstallStep {
    STEP_PACKAGE_UPLOADED = 0,
    // Never saved: when set, the upload succeeds without sending anything.
    STEP_UPLOAD_SKIPPED = 1,
    STEP_PRODUCT_VERIFIED = 2,
    STEP_POST_INSTALL_SCRIPT = 3,
    STEP_PRODUCT_CONFIGURED = 4,
    STEP_COUNT = 5,
};

using CStepRecord = std::array<bool, STEP_COUNT>;

// Which of the current settings have been tested and accepted.
enum EVerifiedSetting {
    VERIFIED_OVERWRITE_ACCEPTED = 0,
    VERIFIED_REMOTE_ACCOUNT = 1,
    VERIFIED_WEB_SERVER_PING = 2,
    VERIFIED_WORK_TMP_FOLDER = 3,
    VERIFIED_WEB_SERVER_AND_CAPABILITIES = 4,
    VERIFIED_LOADER_TRANSFER_FAILED = 5,
    VERIFIED_COUNT = 6,
};

using CVerifiedSettings = std::array<bool, VERIFIED_COUNT>;
