<?php
// The installer's unpack script, placed in the work folder inside the package folder.
// "?cmd=unpack&archive=NAME" unpacks the tar.gz (or tar) file NAME that was uploaded into the
// work folder's "tmp" folder into the package folder, and answers "UNPACKED <n> files" or a
// line starting with "TAR ERROR" or "UNPACK FAILED". Every member name is checked before
// anything is written: absolute names, "..", links and device files are refused, and no
// symbolic link on the server is followed, so nothing lands outside the package folder.

ini_set('display_errors', '0');
error_reporting(E_ALL);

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

// ---- shared archive reader: begin (kept identical in config-test.php and unpack.php)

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

function tessaly_gz_read($gz, int $length): string
{
    $data = '';
    while (strlen($data) < $length) {
        $chunk = gzread($gz, $length - strlen($data));
        if ($chunk === false || $chunk === '') {
            break;
        }
        $data .= $chunk;
    }
    return $data;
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

// Calls $visit(name, kind, size, read) for each file ('file') and folder ('dir') of a tar or
// tar.gz file; read(max) returns the next bytes of a file's data. Links, devices and damaged
// headers end the walk with a TessalyArchiveError.
function tessaly_tar_walk(string $archive, callable $visit): int
{
    $gz = @gzopen($archive, 'rb');
    if ($gz === false) {
        throw new TessalyArchiveError('cannot open the archive');
    }
    $entries = 0;
    $bytes = 0;
    $longName = null;
    try {
        while (true) {
            $header = tessaly_gz_read($gz, 512);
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
                $data = tessaly_gz_read($gz, $padded);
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
                $chunk = tessaly_gz_read($gz, min($max, $left));
                $left -= strlen($chunk);
                return $chunk;
            };
            $visit($name, $kind, $size, $read);
            // Whatever the visitor left unread, and the padding to the next header.
            $rest = $kind === 'file' ? $left + ($padded - $size) : $padded;
            if ($rest > 0 && strlen(tessaly_gz_read($gz, $rest)) < $rest) {
                throw new TessalyArchiveError('archive ends early');
            }
        }
    } finally {
        gzclose($gz);
    }
    return $entries;
}

// Makes the folders of $relative below $base, refusing links and files on the way.
function tessaly_make_folders(string $base, string $relative): void
{
    $current = $base;
    foreach ($relative === '' ? [] : explode('/', $relative) as $part) {
        $current .= '/' . $part;
        if (is_link($current)) {
            throw new TessalyArchiveError('a symbolic link is in the way: ' . $relative);
        }
        if (is_dir($current)) {
            continue;
        }
        if (file_exists($current)) {
            throw new TessalyArchiveError('a file is in the way: ' . $relative);
        }
        if (!@mkdir($current, 0755)) {
            throw new TessalyArchiveError('cannot create the folder ' . $relative);
        }
    }
}

function tessaly_write_member(string $path, string $relative, callable $read): void
{
    if (is_link($path) || (file_exists($path) && !is_dir($path))) {
        // A link is replaced, never written through.
        if (!@unlink($path)) {
            throw new TessalyArchiveError('cannot replace ' . $relative);
        }
    } elseif (is_dir($path)) {
        throw new TessalyArchiveError('a folder is in the way: ' . $relative);
    }
    $out = @fopen($path, 'xb');
    if ($out === false) {
        throw new TessalyArchiveError('cannot write ' . $relative);
    }
    try {
        while (($chunk = $read(65536)) !== '') {
            if (fwrite($out, $chunk) !== strlen($chunk)) {
                throw new TessalyArchiveError('cannot write ' . $relative);
            }
        }
    } finally {
        fclose($out);
    }
    @chmod($path, 0644);
}

// Unpacks a tar.gz file below $base; with $top every member must lie in that folder. All names
// are checked before anything is written. Returns the relative paths of the files written.
function tessaly_unpack_archive(string $archive, string $base, string $top): array
{
    tessaly_tar_walk($archive, function (string $name) use ($top): void {
        tessaly_member_path($name, $top);
    });
    $written = [];
    tessaly_tar_walk($archive, function (string $name, string $kind, int $size, callable $read) use ($base, $top, &$written): void {
        $relative = tessaly_member_path($name, $top);
        if ($relative === null) {
            return;
        }
        if ($kind === 'dir') {
            tessaly_make_folders($base, $relative);
            return;
        }
        $slash = strrpos($relative, '/');
        tessaly_make_folders($base, $slash === false ? '' : substr($relative, 0, $slash));
        tessaly_write_member($base . '/' . $relative, $relative, $read);
        $written[] = $relative;
    });
    return $written;
}

// ---- shared archive reader: end

function tessaly_cmd_unpack(string $name): string
{
    if (preg_match('/^[A-Za-z0-9_-][A-Za-z0-9._-]*\.(tar\.gz|tgz|tar)$/', $name) !== 1) {
        return 'UNPACK FAILED - the archive must be a .tar.gz, .tgz or .tar file name in tmp';
    }
    $tmp = __DIR__ . '/tmp';
    $archive = $tmp . '/' . $name;
    if (is_link($tmp) || is_link($archive) || !is_file($archive)) {
        return 'UNPACK FAILED - no archive ' . $name . ' in tmp';
    }
    if (!function_exists('gzopen')) {
        return 'TAR ERROR - PHP has no zlib';
    }
    try {
        $written = tessaly_unpack_archive($archive, dirname(__DIR__), '');
    } catch (TessalyArchiveError $e) {
        return 'TAR ERROR - ' . tessaly_reply_text($e->getMessage());
    }
    return 'UNPACKED ' . count($written) . ' files';
}

header('Content-Type: text/plain; charset=utf-8');
header('Cache-Control: no-store');
$cmd = $_GET['cmd'] ?? '';
if ($cmd === 'unpack' && is_string($_GET['archive'] ?? null)) {
    echo tessaly_cmd_unpack($_GET['archive']);
} else {
    http_response_code(400);
    echo 'UNKNOWN COMMAND';
}
