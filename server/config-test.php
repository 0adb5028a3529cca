<?php
// The installer's configuration script, placed in the work folder inside the package folder.
// "?cmd=<name>" answers one question about this PHP set-up as a short plain text (e, testmode,
// e-m, extensions-dir, can-write, can-append, get-bad-extensions, server-software,
// loaders-loaded, thread-safe, cgi, debug, test-dl, safe-mode, extension-dir-exists,
// test-url-open, test-gzip, test-unzip, php-version), and it acts for the installer:
// delete-files (leftovers inside the package folder), empty-loaders-dir (the package's
// "quarvel" folder) and transfer-loader (fetches the loader archive from the maker's download
// site and unpacks it into "quarvel"). "get-env-info" describes the server as JSON ("System
// Data"); the script writes loader-test.php beside itself, which answers that one command.

// Hosts ("name" or "name:port") the loader archive may come from, always over https. The
// packager may rewrite this line; a sibling config-test.local.php may override it (see below).
const TESSALY_DOWNLOAD_HOSTS = ['downloads.quarvel.com', 'downloads2.quarvel.com'];
// Certificate authorities for the download: '' trusts the system's store.
const TESSALY_DOWNLOAD_CAFILE = '';

const TESSALY_LOADER_EXTENSION = 'quarvel_loader';
const TESSALY_LOADER_FOLDER = 'quarvel';
const TESSALY_LOADER_TEST_SCRIPT = 'loader-test.php';
const TESSALY_LOCAL_SETTINGS = 'config-test.local.php';
const TESSALY_DIGEST_HEADER = 'x-tessaly-sha256';
const TESSALY_MAX_DOWNLOAD = 64 * 1024 * 1024;
const TESSALY_STALL_SECONDS = 30;

ini_set('display_errors', '0');
error_reporting(E_ALL);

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

// ---------------------------------------------------------------- settings

// config-test.local.php, when present beside this script, returns an array that may replace
// 'download_hosts' (list of "host" or "host:port") and 'download_cafile' (a PEM file).
function tessaly_settings(): array
{
    static $settings = null;
    if ($settings !== null) {
        return $settings;
    }
    $settings = ['download_hosts' => TESSALY_DOWNLOAD_HOSTS, 'download_cafile' => TESSALY_DOWNLOAD_CAFILE];
    $local = __DIR__ . '/' . TESSALY_LOCAL_SETTINGS;
    if (is_file($local) && !is_link($local)) {
        $override = include $local;
        if (is_array($override)) {
            if (isset($override['download_hosts']) && is_array($override['download_hosts'])) {
                $settings['download_hosts'] = array_values(array_filter($override['download_hosts'], 'is_string'));
            }
            if (isset($override['download_cafile']) && is_string($override['download_cafile'])) {
                $settings['download_cafile'] = $override['download_cafile'];
            }
        }
    }
    return $settings;
}

// ---------------------------------------------------------------- small helpers

function tessaly_flag(bool $value): string
{
    return $value ? '1' : '0';
}

function tessaly_ini_on(string $name): bool
{
    $value = strtolower(trim((string)ini_get($name)));
    return in_array($value, ['1', 'on', 'yes', 'true'], true);
}

function tessaly_package_folder(): string
{
    return dirname(__DIR__);
}

// One line of plain text for a reply. The installer decides by tokens in the reply, so a
// quoted message must not bring its own "ERROR:" or "404 Not Found".
function tessaly_reply_text(string $text, int $limit = 300): string
{
    $text = preg_replace('/[\x00-\x1f\x7f]+/', ' ', $text);
    $text = str_replace(['ERROR:', '404 Not Found'], ['ERROR -', '404 not found'], $text);
    $text = trim($text);
    if (strlen($text) > $limit) {
        $text = substr($text, 0, $limit) . '...';
    }
    return $text;
}

function tessaly_last_error(string $fallback): string
{
    $error = error_get_last();
    if ($error === null) {
        return $fallback;
    }
    return tessaly_reply_text(tessaly_plain_warning($error['message']));
}

// "fopen(https://...): Failed to open stream: x" -> "Failed to open stream: x".
function tessaly_plain_warning(string $message): string
{
    return preg_replace('/^[a-z_]+\([^)]*\):\s*/i', '', $message);
}

// Runs $call and returns [its result, the warnings it raised joined into one text], since a
// failed https open spreads its reason (the TLS error) over several warnings.
function tessaly_with_warnings(callable $call): array
{
    $warnings = [];
    set_error_handler(function (int $level, string $message) use (&$warnings): bool {
        $warnings[] = tessaly_plain_warning($message);
        return true;
    });
    try {
        $result = $call();
    } finally {
        restore_error_handler();
    }
    return [$result, implode('; ', array_unique($warnings))];
}

function tessaly_loader_loaded(): bool
{
    return extension_loaded(TESSALY_LOADER_EXTENSION)
        || in_array(TESSALY_LOADER_EXTENSION, get_loaded_extensions(true), true);
}

function tessaly_dl_allowed(): bool
{
    if (!function_exists('dl') || !tessaly_ini_on('enable_dl')) {
        return false;
    }
    $disabled = array_map('trim', explode(',', strtolower((string)ini_get('disable_functions'))));
    return !in_array('dl', $disabled, true);
}

function tessaly_url_open_allowed(): bool
{
    // The loader transfer speaks https only, so plain http wrappers are not enough.
    return tessaly_ini_on('allow_url_fopen') && in_array('https', stream_get_wrappers(), true);
}

// A file of our own in the work folder that no other request uses at the same time.
function tessaly_scratch_name(string $purpose): string
{
    return __DIR__ . '/.tessaly-' . $purpose . '-' . bin2hex(random_bytes(6));
}

// ---------------------------------------------------------------- capability answers

// The permission bits that uploads receive: this script was just uploaded by the installer,
// and "modetestdir" is a folder the installer created beside it over FTP. A file that PHP
// creates would show PHP's umask instead, which is not what the installer asks about.
function tessaly_cmd_testmode(): string
{
    clearstatcache();
    $folder = __DIR__ . '/modetestdir';
    if (!is_dir($folder) || is_link($folder)) {
        // Local installations have no such folder; the work folder was made the same way.
        $folder = __DIR__;
    }
    $fileMode = @fileperms(__FILE__);
    $folderMode = @fileperms($folder);
    if ($fileMode === false || $folderMode === false) {
        return '0:0';
    }
    return sprintf('%d:%d', $fileMode & 0777, $folderMode & 0777);
}

function tessaly_cmd_can_write(): string
{
    $name = tessaly_scratch_name('write');
    $handle = @fopen($name, 'xb');
    if ($handle === false) {
        return '0';
    }
    $written = fwrite($handle, 'tessaly');
    fclose($handle);
    $ok = $written === 7 && @file_get_contents($name) === 'tessaly';
    @unlink($name);
    return tessaly_flag($ok);
}

function tessaly_cmd_can_append(): string
{
    $name = tessaly_scratch_name('append');
    $handle = @fopen($name, 'xb');
    if ($handle === false) {
        return '0';
    }
    fwrite($handle, 'first');
    fclose($handle);
    $handle = @fopen($name, 'ab');
    $ok = false;
    if ($handle !== false) {
        $ok = fwrite($handle, '+second') === 7;
        fclose($handle);
    }
    $ok = $ok && @file_get_contents($name) === 'first+second';
    @unlink($name);
    return tessaly_flag($ok);
}

// Extensions that are known to clash with the loader: debuggers ("dbg") and another encoder's
// loader ("ixed"). The installer searches the reply for those two names.
function tessaly_cmd_bad_extensions(): string
{
    $loaded = array_merge(get_loaded_extensions(), get_loaded_extensions(true));
    $bad = array_filter($loaded, function (string $name): bool {
        return preg_match('/dbg|ixed/i', $name) === 1;
    });
    return implode(',', array_unique($bad));
}

function tessaly_cmd_server_software(): string
{
    $software = $_SERVER['SERVER_SOFTWARE'] ?? getenv('SERVER_SOFTWARE');
    return tessaly_reply_text((string)$software, 200);
}

function tessaly_cmd_cgi(): string
{
    // cgi-fcgi and fpm-fcgi both run PHP outside the web server's process.
    return tessaly_flag(strpos(PHP_SAPI, 'cgi') !== false);
}

function tessaly_cmd_test_gzip(): string
{
    if (!function_exists('gzencode') || !function_exists('gzdecode') || !function_exists('gzopen')) {
        return '0';
    }
    $sample = str_repeat('tessaly gzip test ', 20);
    return tessaly_flag(@gzdecode(gzencode($sample)) === $sample);
}

function tessaly_cmd_test_unzip(): string
{
    $zip = class_exists('ZipArchive');
    $tar = class_exists('PharData') && extension_loaded('zlib');
    return ($zip || $tar) ? 'UNZIP SUPPORTED' : 'NO UNZIP';
}

function tessaly_capabilities(): array
{
    return [
        'e' => function (): string {
            return php_uname();
        },
        'testmode' => 'tessaly_cmd_testmode',
        'e-m' => function (): string {
            return php_uname('m');
        },
        'extensions-dir' => function (): string {
            return (string)ini_get('extension_dir');
        },
        'can-write' => 'tessaly_cmd_can_write',
        'can-append' => 'tessaly_cmd_can_append',
        'get-bad-extensions' => 'tessaly_cmd_bad_extensions',
        'server-software' => 'tessaly_cmd_server_software',
        'loaders-loaded' => function (): string {
            return tessaly_flag(tessaly_loader_loaded());
        },
        'thread-safe' => function (): string {
            return tessaly_flag(PHP_ZTS === 1);
        },
        'cgi' => 'tessaly_cmd_cgi',
        'debug' => function (): string {
            return tessaly_flag(PHP_DEBUG === 1);
        },
        'test-dl' => function (): string {
            return tessaly_flag(tessaly_dl_allowed());
        },
        'safe-mode' => function (): string {
            // Gone since PHP 5.4; an old server still reports its setting.
            return tessaly_flag(tessaly_ini_on('safe_mode'));
        },
        'extension-dir-exists' => function (): string {
            $dir = (string)ini_get('extension_dir');
            return tessaly_flag($dir !== '' && is_dir($dir));
        },
        'test-url-open' => function (): string {
            return tessaly_flag(tessaly_url_open_allowed());
        },
        'test-gzip' => 'tessaly_cmd_test_gzip',
        'test-unzip' => 'tessaly_cmd_test_unzip',
        'php-version' => function (): string {
            return sprintf('%d.%d.%d', PHP_MAJOR_VERSION, PHP_MINOR_VERSION, PHP_RELEASE_VERSION);
        },
    ];
}

// ---------------------------------------------------------------- System Data

function tessaly_env_info(): array
{
    $extensionDir = (string)ini_get('extension_dir');
    $loader = tessaly_loader_loaded();
    return [
        'format' => 'tessaly-system-data-1',
        'php_version' => sprintf('%d.%d.%d', PHP_MAJOR_VERSION, PHP_MINOR_VERSION, PHP_RELEASE_VERSION),
        'php_version_id' => PHP_VERSION_ID,
        'php_sapi' => PHP_SAPI,
        'thread_safe' => PHP_ZTS === 1,
        'debug_build' => PHP_DEBUG === 1,
        'int_size' => PHP_INT_SIZE,
        'os' => php_uname('s'),
        'os_family' => PHP_OS_FAMILY,
        'os_release' => php_uname('r'),
        'machine' => php_uname('m'),
        'uname' => php_uname(),
        'server_software' => tessaly_cmd_server_software(),
        'extension_dir' => $extensionDir,
        'extension_dir_exists' => $extensionDir !== '' && is_dir($extensionDir),
        'dl_allowed' => tessaly_dl_allowed(),
        'php_ini' => (string)php_ini_loaded_file(),
        'php_ini_scan_dir' => PHP_CONFIG_FILE_SCAN_DIR,
        'extensions' => get_loaded_extensions(),
        'zend_extensions' => get_loaded_extensions(true),
        'loader_loaded' => $loader,
        'loader_version' => $loader ? (string)phpversion(TESSALY_LOADER_EXTENSION) : null,
    ];
}

function tessaly_env_info_json(): string
{
    return json_encode(tessaly_env_info(), JSON_UNESCAPED_SLASHES | JSON_PARTIAL_OUTPUT_ON_ERROR);
}

// The installer asks "loader-test.php?cmd=get-env-info" in the work folder but never uploads
// such a file, so this script leaves one there that hands that request back to itself. The
// installer removes it with delete-files. Without write access the file cannot exist, and the
// installer's relayed loader download then has no System Data.
function tessaly_provide_loader_test(): void
{
    $target = __DIR__ . '/' . TESSALY_LOADER_TEST_SCRIPT;
    if (file_exists($target) || is_link($target) || basename(__FILE__) === TESSALY_LOADER_TEST_SCRIPT) {
        return;
    }
    $text = "<?php\n"
        . "// Answers \"?cmd=get-env-info\" with the server's System Data (JSON) through the configuration\n"
        . "// script beside it, which wrote this file into the installer's work folder.\n"
        . "define('TESSALY_ENV_INFO_ONLY', true);\n"
        . 'require __DIR__ . ' . var_export('/' . basename(__FILE__), true) . ";\n";
    $handle = @fopen($target, 'xb');
    if ($handle === false) {
        return;
    }
    fwrite($handle, $text);
    fclose($handle);
}

// ---------------------------------------------------------------- paths inside the package folder

final class TessalyPathError extends Exception
{
}

// A path the installer names relative to the package folder, as its clean components.
function tessaly_relative_components(string $path): array
{
    if ($path === '' || strpos($path, "\0") !== false || strpos($path, '\\') !== false) {
        throw new TessalyPathError('not a usable path');
    }
    if ($path[0] === '/') {
        throw new TessalyPathError('absolute paths are refused');
    }
    $parts = [];
    foreach (explode('/', $path) as $part) {
        if ($part === '' || $part === '.') {
            continue;
        }
        if ($part === '..') {
            throw new TessalyPathError('".." is refused');
        }
        $parts[] = $part;
    }
    if ($parts === []) {
        throw new TessalyPathError('names no file');
    }
    return $parts;
}

// Deleting (and placing the loader files) inside the package folder is done from within the
// folder that holds the name: the script changes into each folder on the way, confirms with
// getcwd() that it arrived where the path says, and then acts on the bare name. The working
// folder is the folder itself, not its path, so a folder on the way that is swapped for a
// symbolic link after the check changes nothing: the deletion still happens in the folder that
// was checked, never through the link. (Thread-safe PHP builds keep the working folder as a
// path; there the check is made right before each action, but by path.)

// 'link', 'dir', 'file' (anything else that is there) or 'none', from lstat: a link is never
// followed.
function tessaly_kind(string $name): string
{
    clearstatcache();
    $info = @lstat($name);
    if ($info === false) {
        return 'none';
    }
    $type = $info['mode'] & 0170000;
    if ($type === 0120000) {
        return 'link';
    }
    return $type === 0040000 ? 'dir' : 'file';
}

// Changes into $path and answers whether the folder arrived at is $expected (a real path).
function tessaly_change_folder(string $path, string $expected): bool
{
    return @chdir($path) && getcwd() === $expected;
}

// Enters the folder $name of the current folder $here (a real path) and answers the real path
// arrived at. A link, anything but a folder, and a folder that is no longer where its name
// says are refused, and the walk stays in $here.
function tessaly_enter_folder(string $here, string $name): string
{
    $kind = tessaly_kind($name);
    if ($kind === 'link') {
        throw new TessalyPathError('goes through a symbolic link');
    }
    if ($kind !== 'dir') {
        throw new TessalyPathError('no such folder');
    }
    $expected = rtrim($here, '/') . '/' . $name;
    if (!tessaly_change_folder($name, $expected)) {
        tessaly_return_to($here);
        throw new TessalyPathError('goes through a folder that was replaced');
    }
    return $expected;
}

// Back to the folder $here after working below it; when that path no longer leads there, the
// walk has lost its place and stops.
function tessaly_return_to(string $here): void
{
    if (!tessaly_change_folder($here, $here)) {
        throw new TessalyPathError('a folder on the way was replaced');
    }
}

// Runs $act(real path) inside the folder that $folders (clean components) name below $base,
// and returns to the working folder of the request afterwards, whatever happens.
function tessaly_in_folder(string $base, array $folders, callable $act)
{
    $previous = getcwd();
    try {
        $here = realpath($base);
        if ($here === false || !tessaly_change_folder($here, $here)) {
            throw new TessalyPathError('the package folder cannot be entered');
        }
        foreach ($folders as $folder) {
            $here = tessaly_enter_folder($here, $folder);
        }
        return $act($here);
    } finally {
        if ($previous !== false) {
            @chdir($previous);
        }
    }
}

// "paths" is the last parameter and the installer does not escape it, so it is taken raw from
// the query: a "+" stays a "+", "%XX" is decoded.
function tessaly_delete_paths_parameter(): string
{
    $query = (string)($_SERVER['QUERY_STRING'] ?? '');
    $at = strpos($query, 'paths=');
    while ($at !== false && $at > 0 && $query[$at - 1] !== '&' && $query[$at - 1] !== '?') {
        $at = strpos($query, 'paths=', $at + 1);
    }
    if ($at === false) {
        return '';
    }
    return rawurldecode(substr($query, $at + strlen('paths=')));
}

function tessaly_delete_one(string $path): string
{
    $shown = tessaly_reply_text($path, 200);
    try {
        $parts = tessaly_relative_components($path);
        $name = array_pop($parts);
        return tessaly_in_folder(tessaly_package_folder(), $parts, function () use ($name, $shown): string {
            $kind = tessaly_kind($name);
            if ($kind === 'none') {
                return 'MISSING ' . $shown;
            }
            if ($kind === 'dir') {
                return 'REFUSED ' . $shown . ' - a folder, not a file';
            }
            // A symbolic link is removed itself; its target is never touched.
            if (@unlink($name)) {
                return 'DELETED ' . $shown;
            }
            return 'FAILED ' . $shown . ' - ' . tessaly_last_error('cannot delete');
        });
    } catch (TessalyPathError $e) {
        return 'REFUSED ' . $shown . ' - ' . $e->getMessage();
    }
}

function tessaly_cmd_delete_files(): string
{
    $lines = [];
    foreach (explode(':', tessaly_delete_paths_parameter()) as $path) {
        if ($path !== '') {
            $lines[] = tessaly_delete_one($path);
        }
    }
    if ($lines === []) {
        return 'NO PATHS';
    }
    return implode("\n", $lines);
}

// Removes everything inside the current folder $here (a real path; $shown is its name in
// replies) without following links; answers what could not go.
function tessaly_empty_current(string $here, string $shown, int &$removed): array
{
    $names = @scandir('.');
    if ($names === false) {
        return [$shown];
    }
    $failed = [];
    foreach ($names as $name) {
        if ($name === '.' || $name === '..') {
            continue;
        }
        if (tessaly_kind($name) === 'dir') {
            try {
                $inner = tessaly_enter_folder($here, $name);
            } catch (TessalyPathError $e) {
                $failed[] = $shown . '/' . $name;
                continue;
            }
            try {
                $failed = array_merge($failed, tessaly_empty_current($inner, $shown . '/' . $name, $removed));
            } finally {
                tessaly_return_to($here);
            }
            $ok = @rmdir($name);
        } else {
            $ok = @unlink($name);
        }
        if ($ok) {
            $removed++;
        } else {
            $failed[] = $shown . '/' . $name;
        }
    }
    return $failed;
}

function tessaly_cmd_empty_loaders_dir(): string
{
    $removed = 0;
    try {
        return tessaly_in_folder(tessaly_package_folder(), [], function (string $package) use (&$removed): string {
            $kind = tessaly_kind(TESSALY_LOADER_FOLDER);
            if ($kind === 'link') {
                return 'REFUSED - the loader folder is a symbolic link';
            }
            if ($kind !== 'dir') {
                return 'NO LOADER FOLDER';
            }
            $loaders = tessaly_enter_folder($package, TESSALY_LOADER_FOLDER);
            $failed = tessaly_empty_current($loaders, TESSALY_LOADER_FOLDER, $removed);
            if ($failed !== []) {
                return 'LOADER FOLDER NOT EMPTIED - cannot remove ' . tessaly_reply_text(implode(', ', $failed));
            }
            return 'LOADER FOLDER EMPTIED - ' . $removed . ' items removed';
        });
    } catch (TessalyPathError $e) {
        return 'LOADER FOLDER NOT EMPTIED - ' . tessaly_reply_text($e->getMessage());
    }
}

// ---- archive reader: begin

final class TessalyArchiveError extends Exception
{
}

const TESSALY_TAR_MAX_ENTRIES = 10000;
const TESSALY_TAR_MAX_BYTES = 256 * 1024 * 1024;

// The clean relative path of an archive member, or null for the archive's own "./". With a
// $top folder every member must lie inside it.
function tessaly_member_path(string $name, string $top): ?string
{
    if (strpos($name, "\0") !== false || strpos($name, '\\') !== false) {
        throw new TessalyArchiveError('member name with a NUL or backslash refused');
    }
    if ($name !== '' && $name[0] === '/') {
        throw new TessalyArchiveError('absolute member name refused: ' . $name);
    }
    $parts = [];
    foreach (explode('/', $name) as $part) {
        if ($part === '' || $part === '.') {
            continue;
        }
        if ($part === '..') {
            throw new TessalyArchiveError('member name with ".." refused: ' . $name);
        }
        $parts[] = $part;
    }
    if ($parts === []) {
        return null;
    }
    if ($top !== '' && $parts[0] !== $top) {
        throw new TessalyArchiveError('member outside the ' . $top . ' folder refused: ' . $name);
    }
    return implode('/', $parts);
}

// The gzip data of the open file $handle from its start, inflated: answers read(length), which
// returns the next bytes (fewer only at the end). The archive is read through the handle the
// download was written and checked through, never opened again by its name.
function tessaly_gz_reader($handle): callable
{
    $inflate = @inflate_init(ZLIB_ENCODING_GZIP);
    if ($inflate === false || !rewind($handle)) {
        throw new TessalyArchiveError('cannot read the archive');
    }
    $buffer = '';
    $at = 0;
    $ended = false;
    return function (int $length) use ($handle, $inflate, &$buffer, &$at, &$ended): string {
        while (strlen($buffer) - $at < $length && !$ended) {
            // Small input steps keep what one step can inflate to a few megabytes.
            $raw = fread($handle, 8192);
            $last = $raw === false || $raw === '';
            $out = @inflate_add($inflate, $last ? '' : $raw, $last ? ZLIB_FINISH : ZLIB_SYNC_FLUSH);
            if ($out === false) {
                throw new TessalyArchiveError('not a gzip archive or damaged');
            }
            $buffer = substr($buffer, $at) . $out;
            $at = 0;
            $ended = $last || inflate_get_status($inflate) === ZLIB_STREAM_END;
        }
        $data = substr($buffer, $at, $length);
        $at += strlen($data);
        return $data;
    };
}

function tessaly_tar_number(string $field): int
{
    if ($field !== '' && (ord($field[0]) & 0x80) !== 0) {
        throw new TessalyArchiveError('member too large');
    }
    $field = trim($field, " \0");
    if ($field === '') {
        return 0;
    }
    if (preg_match('/^[0-7]+$/', $field) !== 1) {
        throw new TessalyArchiveError('damaged header');
    }
    return (int)octdec($field);
}

function tessaly_tar_checksum_ok(string $header): bool
{
    $stored = tessaly_tar_number(substr($header, 148, 8));
    $sum = 0;
    for ($i = 0; $i < 512; $i++) {
        $sum += ($i >= 148 && $i < 156) ? 32 : ord($header[$i]);
    }
    return $sum === $stored;
}

// Calls $visit(name, kind, size, read) for each file ('file') and folder ('dir') of the tar.gz
// file open as $handle; read(max) returns the next bytes of a file's data. Links, devices and
// damaged headers end the walk with a TessalyArchiveError.
function tessaly_tar_walk($handle, callable $visit): int
{
    $gz = tessaly_gz_reader($handle);
    $entries = 0;
    $bytes = 0;
    $longName = null;
    while (true) {
        $header = $gz(512);
        if ($header === '' || $header === str_repeat("\0", 512)) {
            break;
        }
        if (strlen($header) < 512 || !tessaly_tar_checksum_ok($header)) {
            throw new TessalyArchiveError('not a tar archive or damaged');
        }
        $size = tessaly_tar_number(substr($header, 124, 12));
        $type = $header[156];
        $padded = (int)(ceil($size / 512) * 512);
        if ($type === 'L' || $type === 'x' || $type === 'g') {
            if ($size > 65536) {
                throw new TessalyArchiveError('extended header too large');
            }
            $data = $gz($padded);
            if (strlen($data) < $padded) {
                throw new TessalyArchiveError('archive ends early');
            }
            $data = substr($data, 0, $size);
            if ($type === 'L') {
                $longName = rtrim($data, "\0");
            } elseif ($type === 'x' && preg_match('/(?:^|\n)\d+ path=([^\n]*)\n/', $data, $m) === 1) {
                $longName = $m[1];
            }
            continue;
        }
        $name = rtrim(substr($header, 0, 100), "\0");
        if (substr($header, 257, 5) === 'ustar') {
            $prefix = rtrim(substr($header, 345, 155), "\0");
            if ($prefix !== '') {
                $name = $prefix . '/' . $name;
            }
        }
        if ($longName !== null) {
            $name = $longName;
            $longName = null;
        }
        if ($type === '0' || $type === "\0" || $type === '7') {
            $kind = 'file';
        } elseif ($type === '5') {
            $kind = 'dir';
        } else {
            throw new TessalyArchiveError('links and special files are refused: ' . $name);
        }
        if (++$entries > TESSALY_TAR_MAX_ENTRIES) {
            throw new TessalyArchiveError('too many members');
        }
        $bytes += $size;
        if ($bytes > TESSALY_TAR_MAX_BYTES) {
            throw new TessalyArchiveError('members too large');
        }
        $left = $kind === 'file' ? $size : 0;
        $read = function (int $max) use ($gz, &$left): string {
            $chunk = $gz(min($max, $left));
            $left -= strlen($chunk);
            return $chunk;
        };
        $visit($name, $kind, $size, $read);
        // Whatever the visitor left unread, and the padding to the next header.
        $rest = $kind === 'file' ? $left + ($padded - $size) : $padded;
        if ($rest > 0 && strlen($gz($rest)) < $rest) {
            throw new TessalyArchiveError('archive ends early');
        }
    }
    return $entries;
}

// Enters the folder $name of the current folder $here, making it first when it is missing; a
// link or a file in the way is refused (see tessaly_enter_folder).
function tessaly_enter_or_make_folder(string $here, string $name): string
{
    if (tessaly_kind($name) === 'none' && !@mkdir($name, 0755) && tessaly_kind($name) !== 'dir') {
        throw new TessalyPathError('cannot create the folder');
    }
    return tessaly_enter_folder($here, $name);
}

// Writes a member as $name into the current folder. PHP opens a file by its full path, so a
// folder on the way swapped for a link after the check could redirect the write; the data
// goes into a new file in $staging (a folder of the installer's that nobody else can swap)
// and is renamed into place by the bare name, which lands in the folder that was checked and
// replaces a link of that name instead of writing through it.
function tessaly_write_member(string $name, string $relative, callable $read, string $staging): void
{
    if (tessaly_kind($name) === 'dir') {
        throw new TessalyArchiveError('a folder is in the way: ' . $relative);
    }
    // Named after the member, so that what a broken-off transfer left is replaced.
    $staged = $staging . '/.tessaly-member-' . substr(hash('sha256', $relative), 0, 16);
    if ((is_link($staged) || file_exists($staged)) && !@unlink($staged)) {
        throw new TessalyArchiveError('cannot write ' . $relative);
    }
    $out = @fopen($staged, 'xb');
    if ($out === false) {
        throw new TessalyArchiveError('cannot write ' . $relative);
    }
    try {
        try {
            while (($chunk = $read(65536)) !== '') {
                if (fwrite($out, $chunk) !== strlen($chunk)) {
                    throw new TessalyArchiveError('cannot write ' . $relative);
                }
            }
        } finally {
            fclose($out);
        }
        @chmod($staged, 0644);
        if (!@rename($staged, $name)) {
            throw new TessalyArchiveError('cannot write ' . $relative);
        }
    } finally {
        if (file_exists($staged)) {
            @unlink($staged);
        }
    }
}

// Unpacks the tar.gz file open as $archive below $base; with $top every member must lie in that
// folder. All names are checked before anything is written; $staging holds each file's data
// until it is renamed into place. Returns the relative paths of the files written.
function tessaly_unpack_archive($archive, string $base, string $top, string $staging): array
{
    tessaly_tar_walk($archive, function (string $name) use ($top): void {
        tessaly_member_path($name, $top);
    });
    $written = [];
    tessaly_tar_walk($archive, function (string $name, string $kind, int $size, callable $read) use ($base, $top, $staging, &$written): void {
        $relative = tessaly_member_path($name, $top);
        if ($relative === null) {
            return;
        }
        $folders = explode('/', $relative);
        $file = $kind === 'dir' ? null : array_pop($folders);
        try {
            tessaly_in_folder($base, [], function (string $here) use ($folders, $file, $relative, $read, $staging): void {
                foreach ($folders as $folder) {
                    $here = tessaly_enter_or_make_folder($here, $folder);
                }
                if ($file !== null) {
                    tessaly_write_member($file, $relative, $read, $staging);
                }
            });
        } catch (TessalyPathError $e) {
            throw new TessalyArchiveError($e->getMessage() . ': ' . $relative);
        }
        if ($file !== null) {
            $written[] = $relative;
        }
    });
    return $written;
}

// ---- archive reader: end

// ---------------------------------------------------------------- transfer-loader

final class TessalyTransferFailure extends Exception
{
}

// "host[:port][/path]" from the installer, checked against the allowed hosts. Returns
// [authority, host name, path].
function tessaly_download_site(string $domain): array
{
    if (preg_match('#^([A-Za-z0-9.-]+)(:[0-9]{1,5})?(/[A-Za-z0-9._~-]+)*/?$#', $domain, $m) !== 1
        || strpos($domain, '..') !== false) {
        throw new TessalyTransferFailure('INSTALLER-FAIL - the download host "' . tessaly_reply_text($domain, 100) . '" is not a host name');
    }
    $authority = strtolower($m[1] . ($m[2] ?? ''));
    $path = rtrim(substr($domain, strlen($authority)), '/');
    $allowed = array_map('strtolower', tessaly_settings()['download_hosts']);
    if (!in_array($authority, $allowed, true)) {
        throw new TessalyTransferFailure('INSTALLER-FAIL - the download host ' . $authority . ' is not one this package may download from');
    }
    return [$authority, strtolower($m[1]), $path];
}

function tessaly_progress(int $done, int $total): void
{
    echo '(' . $done . '/' . $total . ")\n";
    flush();
}

function tessaly_header_value(array $headers, string $name): ?string
{
    $value = null;
    foreach ($headers as $line) {
        $colon = strpos($line, ':');
        if ($colon !== false && strtolower(trim(substr($line, 0, $colon))) === $name) {
            // Later headers belong to the final reply when there were several.
            $value = trim(substr($line, $colon + 1));
        }
    }
    return $value;
}

// POSTs the System Data and streams the reply into the open file $out while reporting progress.
// Returns [status, digest header, first bytes of the body].
function tessaly_download(string $url, string $systemData, $out): array
{
    $ssl = ['verify_peer' => true, 'verify_peer_name' => true, 'allow_self_signed' => false];
    $cafile = tessaly_settings()['download_cafile'];
    if ($cafile !== '') {
        $ssl['cafile'] = $cafile;
    }
    $context = stream_context_create([
        'http' => [
            'method' => 'POST',
            'header' => "Content-Type: application/json\r\nAccept: application/x-gzip, text/plain\r\n",
            'content' => $systemData,
            'timeout' => TESSALY_STALL_SECONDS,
            'follow_location' => 0,
            'ignore_errors' => true,
            'user_agent' => 'tessaly-config-script',
        ],
        'ssl' => $ssl,
    ]);
    [$in, $why] = tessaly_with_warnings(function () use ($url, $context) {
        return fopen($url, 'rb', false, $context);
    });
    if ($in === false) {
        throw new TessalyTransferFailure('INSTALLER-FAIL - cannot download from ' . $url . ': ' . tessaly_reply_text($why !== '' ? $why : 'no connection'));
    }
    $headers = stream_get_meta_data($in)['wrapper_data'] ?? [];
    $status = 0;
    foreach ($headers as $line) {
        if (preg_match('#^HTTP/\S+\s+(\d{3})#', $line, $m) === 1) {
            $status = (int)$m[1];
        }
    }
    $length = tessaly_header_value($headers, 'content-length');
    $total = ($length !== null && ctype_digit($length)) ? (int)$length : 0;
    if ($total > TESSALY_MAX_DOWNLOAD) {
        fclose($in);
        throw new TessalyTransferFailure('INSTALLER-FAIL - the loader archive is too large');
    }
    $done = 0;
    $head = '';
    $reported = 0;
    // Only an archive is counted out in progress lines; a text reply is an answer to show.
    $archive = null;
    try {
        while (!feof($in)) {
            $chunk = fread($in, 65536);
            if ($chunk === false) {
                break;
            }
            if (stream_get_meta_data($in)['timed_out']) {
                throw new TessalyTransferFailure('INSTALLER-FAIL - the download from ' . $url . ' stalled');
            }
            if ($chunk === '') {
                continue;
            }
            $done += strlen($chunk);
            if ($done > TESSALY_MAX_DOWNLOAD) {
                throw new TessalyTransferFailure('INSTALLER-FAIL - the loader archive is too large');
            }
            if (strlen($head) < 4096) {
                $head .= substr($chunk, 0, 4096 - strlen($head));
            }
            if ($archive === null && strlen($head) >= 2) {
                $archive = strncmp($head, "\x1f\x8b", 2) === 0;
                if ($archive) {
                    tessaly_progress(0, $total);
                }
            }
            if (fwrite($out, $chunk) !== strlen($chunk)) {
                throw new TessalyTransferFailure('INSTALLER-FAIL - cannot write the download to the work folder');
            }
            if ($archive && $done - $reported >= 65536) {
                tessaly_progress($done, max($total, $done));
                $reported = $done;
            }
        }
    } finally {
        fclose($in);
    }
    if ($total > 0 && $done !== $total && $status === 200) {
        throw new TessalyTransferFailure('INSTALLER-FAIL - the download from ' . $url . ' ended after ' . $done . ' of ' . $total . ' bytes');
    }
    if ($archive) {
        tessaly_progress($done, max($total, $done));
    }
    return [$status, tessaly_header_value($headers, TESSALY_DIGEST_HEADER), $head];
}

// A new file at $path that only this PHP user may read and write, open for writing and reading
// back. Whatever was at the name goes first; the file is created exclusively, so no link or
// file that someone else put there is opened instead.
function tessaly_private_file(string $path)
{
    if ((is_link($path) || file_exists($path)) && !@unlink($path)) {
        throw new TessalyTransferFailure('INSTALLER-FAIL - cannot replace ' . basename($path) . ' in the tmp folder');
    }
    $handle = @fopen($path, 'x+b');
    if ($handle === false) {
        throw new TessalyTransferFailure('INSTALLER-FAIL - cannot write the download to the work folder: ' . tessaly_last_error('no write access'));
    }
    @chmod($path, 0600);
    $info = fstat($handle);
    if ($info === false || ($info['mode'] & 0077) !== 0 || $info['nlink'] !== 1) {
        fclose($handle);
        throw new TessalyTransferFailure('INSTALLER-FAIL - the download in the tmp folder cannot be kept private');
    }
    return $handle;
}

// The SHA-256 of everything in the open file $handle, read through the handle itself.
function tessaly_handle_sha256($handle): string
{
    $hash = hash_init('sha256');
    if (!rewind($handle) || hash_update_stream($hash, $handle) === false) {
        throw new TessalyTransferFailure('INSTALLER-FAIL - cannot read the download back');
    }
    return hash_final($hash);
}

// Decides what the download site's reply means before anything is unpacked.
function tessaly_check_reply(string $url, int $status, ?string $digest, string $actual, string $head): void
{
    $isGzip = strncmp($head, "\x1f\x8b", 2) === 0;
    if (!$isGzip && strpos($head, 'LOADERS NOT AVAILABLE') !== false) {
        $says = tessaly_reply_text(str_replace('ERROR:', '', $head));
        throw new TessalyTransferFailure('INSTALLER-FAIL LOADERS NOT AVAILABLE - the download site has no loader for this server: ' . $says);
    }
    if (!$isGzip && strpos($head, 'ERROR:') !== false) {
        throw new TessalyTransferFailure('ERROR: the download site refused the loader request: ' . tessaly_reply_text(substr($head, strpos($head, 'ERROR:') + 6)));
    }
    if ($status !== 200) {
        throw new TessalyTransferFailure('INSTALLER-FAIL - the download site answered HTTP status ' . $status . ' at ' . $url);
    }
    if ($head === '') {
        throw new TessalyTransferFailure('INSTALLER-FAIL - the download site sent an empty reply');
    }
    if ($digest === null || preg_match('/^[0-9a-fA-F]{64}$/', $digest) !== 1) {
        throw new TessalyTransferFailure('ERROR: the loader archive came without a valid SHA-256 digest and was not unpacked');
    }
    if (!hash_equals(strtolower($digest), $actual)) {
        throw new TessalyTransferFailure('ERROR: the loader archive does not match its SHA-256 digest and was not unpacked');
    }
}

function tessaly_cmd_transfer_loader(): void
{
    @set_time_limit(300);
    @ini_set('zlib.output_compression', '0');
    header('X-Accel-Buffering: no');
    while (ob_get_level() > 0) {
        ob_end_flush();
    }
    $state = ['finished' => false];
    register_shutdown_function(function () use (&$state): void {
        if (!$state['finished']) {
            echo "\nINSTALLER-FAIL - the loader transfer stopped early: " . tessaly_last_error('unknown reason');
        }
    });
    $file = null;
    try {
        [$authority, $host, $path] = tessaly_download_site((string)($_GET['domain'] ?? ''));
        if (!tessaly_url_open_allowed()) {
            throw new TessalyTransferFailure('INSTALLER-FAIL OPEN-URL-READ - PHP may not open https addresses (allow_url_fopen or openssl missing)');
        }
        if (!function_exists('inflate_init')) {
            throw new TessalyTransferFailure('TAR ERROR - PHP has no zlib to unpack the loader archive');
        }
        $tmp = __DIR__ . '/tmp';
        if (is_link($tmp) || (!is_dir($tmp) && !@mkdir($tmp, 0755))) {
            throw new TessalyTransferFailure('INSTALLER-FAIL - no usable tmp folder in the work folder');
        }
        // The installer records "tmp/<host>.tmp" and deletes it itself when the transfer fails,
        // so the file is there from now on; only a successful transfer removes it. The digest
        // check and the unpacking both read the download through this one handle: a file put
        // at that name meanwhile is never read.
        $download = $tmp . '/' . $host . '.tmp';
        $file = tessaly_private_file($download);
        $url = 'https://' . $authority . $path . '/loader-controller-4.php?cmd=dl';
        [$status, $digest, $head] = tessaly_download($url, tessaly_env_info_json(), $file);
        tessaly_check_reply($url, $status, $digest, tessaly_handle_sha256($file), $head);

        $loaders = tessaly_package_folder() . '/' . TESSALY_LOADER_FOLDER;
        if (is_link($loaders)) {
            throw new TessalyTransferFailure('TAR ERROR - the loader folder is a symbolic link');
        }
        try {
            $written = tessaly_unpack_archive($file, tessaly_package_folder(), TESSALY_LOADER_FOLDER, $tmp);
        } catch (TessalyArchiveError $e) {
            throw new TessalyTransferFailure('TAR ERROR - ' . tessaly_reply_text($e->getMessage()));
        }
        fclose($file);
        $file = null;
        @unlink($download);
        echo 'LOADERS INSTALLED - ' . count($written) . ' files in ' . TESSALY_LOADER_FOLDER;
    } catch (TessalyTransferFailure $e) {
        if ($file !== null) {
            // Nothing unchecked stays readable on the web server.
            ftruncate($file, 0);
        }
        echo $e->getMessage();
    } finally {
        if ($file !== null) {
            fclose($file);
        }
    }
    $state['finished'] = true;
}

// ---------------------------------------------------------------- dispatch

function tessaly_answer(int $status, string $type, string $body): void
{
    http_response_code($status);
    header('Content-Type: ' . $type);
    echo $body;
}

function tessaly_main(): void
{
    header('Cache-Control: no-store');
    $cmd = $_GET['cmd'] ?? '';
    if (!is_string($cmd)) {
        $cmd = '';
    }
    if (defined('TESSALY_ENV_INFO_ONLY') && $cmd !== 'get-env-info') {
        tessaly_answer(400, 'text/plain; charset=utf-8', 'UNKNOWN COMMAND');
        return;
    }
    $capabilities = tessaly_capabilities();
    if (isset($capabilities[$cmd])) {
        tessaly_provide_loader_test();
        tessaly_answer(200, 'text/plain; charset=utf-8', $capabilities[$cmd]());
        return;
    }
    switch ($cmd) {
        case 'get-env-info':
            tessaly_answer(200, 'application/json', tessaly_env_info_json());
            return;
        case 'delete-files':
            tessaly_answer(200, 'text/plain; charset=utf-8', tessaly_cmd_delete_files());
            return;
        case 'empty-loaders-dir':
            tessaly_answer(200, 'text/plain; charset=utf-8', tessaly_cmd_empty_loaders_dir());
            return;
        case 'transfer-loader':
            header('Content-Type: text/plain; charset=utf-8');
            tessaly_cmd_transfer_loader();
            return;
    }
    tessaly_answer(400, 'text/plain; charset=utf-8', 'UNKNOWN COMMAND');
}

tessaly_main();
