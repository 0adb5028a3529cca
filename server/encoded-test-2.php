<?php
// Stand-in for encoded version file 2 of the capability test: "?cmd=version" prints the loader's
// version as "major.minor" only where the loader extension is installed; anywhere else it prints
// "NO LOADER", which the installer does not read as a version.

ini_set('display_errors', '0');
header('Content-Type: text/plain; charset=us-ascii');
header('Cache-Control: no-store');

const TESSALY_LOADER_EXTENSION = 'quarvel_loader';

function tessaly_loader_version(): ?string
{
    $loaded = extension_loaded(TESSALY_LOADER_EXTENSION)
        || in_array(TESSALY_LOADER_EXTENSION, get_loaded_extensions(true), true);
    if (!$loaded) {
        return null;
    }
    // An extension that reports no version still is a loader; 0.0 keeps the reply a version.
    $version = (string)phpversion(TESSALY_LOADER_EXTENSION);
    if (preg_match('/^(\d+)\.(\d+)/', $version, $m) !== 1) {
        return '0.0';
    }
    return ((int)$m[1]) . '.' . ((int)$m[2]);
}

if (($_GET['cmd'] ?? '') === 'version') {
    echo tessaly_loader_version() ?? 'NO LOADER';
} else {
    http_response_code(400);
    echo 'UNKNOWN COMMAND';
}
