<?php
// Stand-in for encoded version file 2 of the capability test: "?cmd=version" prints the loader's
// version as "major.minor" only where the loader extension is installed; anywhere else it prints
// "NO LOADER", which the installer does not read as a version.

ini_set('display_errors', '0');

// ---- installer key check: begin (kept identical in every helper script)

// Only the installer run that placed this work folder may use its scripts: each request carries
// that run's key in the X-Tessaly-Key header, whose SHA-256 the installer left in
// tessaly-key.php beside this script. A request without it, with another key, or later than six
// hours after the key was placed is refused before anything else happens; so is a key file
// dated ahead, which would keep the key alive for longer.
const TESSALY_KEY_FILE = 'tessaly-key.php';
const TESSALY_KEY_LIFETIME = 6 * 3600;
// The file server that dated the key file may run a little ahead of this web server's clock.
const TESSALY_KEY_CLOCK_LEEWAY = 120;

function tessaly_require_key(): void
{
    $file = __DIR__ . '/' . TESSALY_KEY_FILE;
    $given = $_SERVER['HTTP_X_TESSALY_KEY'] ?? '';
    clearstatcache();
    $placed = (is_file($file) && !is_link($file)) ? @filemtime($file) : false;
    $expected = $placed !== false ? @include $file : null;
    $age = $placed !== false ? time() - $placed : null;
    $fresh = $age !== null && $age >= -TESSALY_KEY_CLOCK_LEEWAY && $age <= TESSALY_KEY_LIFETIME;
    if (!is_string($given) || $given === '' || !is_string($expected) || strlen($expected) !== 64
        || !$fresh || !hash_equals($expected, hash('sha256', $given))) {
        http_response_code(403);
        header('Content-Type: text/plain; charset=us-ascii');
        header('Cache-Control: no-store');
        echo 'FORBIDDEN';
        exit;
    }
}

tessaly_require_key();

// ---- installer key check: end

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
