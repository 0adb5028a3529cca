<?php
// Test double of the maker's loader controller on the download site. "?cmd=test" answers "OK".
// "?cmd=dl", a POST of the server's System Data (JSON), answers the loader archive (tar.gz,
// members below "quarvel/") for Linux on x86-64, with its SHA-256 in the X-Tessaly-Sha256
// header, and a text with "ERROR:" for other platforms or unusable requests.
//
// A folder "mode-<name>" in the request path picks a faulty variant for tests: no-platform,
// error, http-500, traversal, absolute, outside, symlink, bad-digest, no-digest, not-gzip,
// large, slow (the large archive in four parts, 0.3 s apart). Each request to cmd=dl is recorded in $TESSALY_DOUBLES_DATA/loader-controller/ when
// that folder can be written.

ini_set('display_errors', '0');
header('Cache-Control: no-store');

const LOADER_FILE = 'quarvel_loader_lin_x86-64.so';

function controller_mode(): string
{
    $path = (string)parse_url($_SERVER['REQUEST_URI'] ?? '', PHP_URL_PATH);
    foreach (explode('/', $path) as $folder) {
        if (strncmp($folder, 'mode-', 5) === 0) {
            return substr($folder, 5);
        }
    }
    return 'normal';
}

function data_folder(): string
{
    $data = $_SERVER['TESSALY_DOUBLES_DATA'] ?? getenv('TESSALY_DOUBLES_DATA');
    return is_string($data) ? $data : '';
}

function record_request(string $mode, string $body): void
{
    $data = data_folder();
    if ($data === '' || !is_dir($data)) {
        return;
    }
    $folder = $data . '/loader-controller';
    if (!is_dir($folder) && !@mkdir($folder, 0777)) {
        return;
    }
    $record = ['time' => microtime(true), 'mode' => $mode, 'uri' => $_SERVER['REQUEST_URI'] ?? '',
        'content_type' => $_SERVER['CONTENT_TYPE'] ?? '', 'system_data' => $body];
    $name = sprintf('%s/%.6f-%s.json', $folder, microtime(true), bin2hex(random_bytes(4)));
    @file_put_contents($name, json_encode($record, JSON_UNESCAPED_SLASHES | JSON_PRETTY_PRINT));
}

function text_reply(int $status, string $text): void
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    echo $text;
}

// One ustar header and the padded data of a member.
function tar_member(string $name, string $type, string $data = '', string $link = ''): string
{
    $size = $type === '0' ? strlen($data) : 0;
    $header = str_pad($name, 100, "\0")
        . sprintf("%07o\0", $type === '5' ? 0755 : 0644)
        . sprintf("%07o\0", 0) . sprintf("%07o\0", 0)
        . sprintf("%011o\0", $size)
        . sprintf("%011o\0", 1700000000)
        . '        '
        . $type
        . str_pad($link, 100, "\0")
        . "ustar\0" . '00'
        . str_pad('tessaly', 32, "\0") . str_pad('tessaly', 32, "\0")
        . str_repeat("\0", 16)
        . str_repeat("\0", 155);
    $header = str_pad($header, 512, "\0");
    $sum = 0;
    for ($i = 0; $i < 512; $i++) {
        $sum += ord($header[$i]);
    }
    $header = substr_replace($header, sprintf("%06o\0 ", $sum), 148, 8);
    $padding = $size % 512 === 0 ? '' : str_repeat("\0", 512 - $size % 512);
    return $header . ($type === '0' ? $data : '') . $padding;
}

function loader_archive(array $system, string $mode): string
{
    $php = (string)($system['php_version'] ?? 'unknown');
    $ts = !empty($system['thread_safe']) ? 'thread-safe' : 'non-thread-safe';
    $loader = "Fake Quarvel loader for PHP $php ($ts) on Linux x86-64.\n";
    if ($mode === 'large' || $mode === 'slow') {
        // Barely compressible, so the download takes many progress steps.
        $seed = 'tessaly';
        while (strlen($loader) < 600000) {
            $seed = hash('sha256', $seed, true);
            $loader .= $seed;
        }
    }
    $tar = tar_member('quarvel/', '5')
        . tar_member('quarvel/loaders/', '5')
        . tar_member('quarvel/loaders/' . LOADER_FILE, '0', $loader)
        . tar_member('quarvel/README.txt', '0', "Copy loaders/" . LOADER_FILE . " into the extension folder\nand add it to php.ini, then restart the web server.\n")
        . tar_member('quarvel/loader-wizard.php', '0', "<?php\necho extension_loaded('quarvel_loader') ? 'Loader installed' : 'Loader not installed yet';\n");
    $extra = [
        'traversal' => tar_member('quarvel/../escaped.php', '0', "<?php echo 'escaped';\n"),
        'absolute' => tar_member('/tmp/tessaly-escaped.txt', '0', "escaped\n"),
        'outside' => tar_member('elsewhere/escaped.php', '0', "<?php echo 'escaped';\n"),
        'symlink' => tar_member('quarvel/etc', '2', '', '/etc'),
    ];
    $tar .= $extra[$mode] ?? '';
    return gzencode($tar . str_repeat("\0", 1024), 9);
}

function answer_download(): void
{
    $mode = controller_mode();
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
        text_reply(405, 'ERROR: cmd=dl needs a POST of the System Data');
        return;
    }
    $body = (string)file_get_contents('php://input');
    record_request($mode, $body);
    $system = json_decode($body, true);
    if (!is_array($system)) {
        text_reply(200, 'ERROR: the request carries no System Data');
        return;
    }
    if ($mode === 'error') {
        text_reply(200, 'ERROR: the download service is closed for maintenance');
        return;
    }
    if ($mode === 'http-500') {
        text_reply(500, 'Internal Server Error');
        return;
    }
    $os = (string)($system['os'] ?? '');
    $machine = strtolower((string)($system['machine'] ?? ''));
    if ($mode === 'no-platform' || $os !== 'Linux' || !in_array($machine, ['x86_64', 'amd64'], true)) {
        text_reply(200, "ERROR: LOADERS NOT AVAILABLE for $os $machine");
        return;
    }
    $archive = $mode === 'not-gzip' ? 'this is not an archive' : loader_archive($system, $mode);
    $digest = hash('sha256', $archive);
    if ($mode === 'bad-digest') {
        $digest = hash('sha256', $archive . 'tampered');
    }
    header('Content-Type: application/x-gzip');
    header('Content-Length: ' . strlen($archive));
    if ($mode !== 'no-digest') {
        header('X-Tessaly-Sha256: ' . $digest);
    }
    if ($mode !== 'slow') {
        echo $archive;
        return;
    }
    // A slow site, so a client can see whether progress reaches it while the download runs.
    $part = (int)ceil(strlen($archive) / 4);
    for ($at = 0; $at < strlen($archive); $at += $part) {
        echo substr($archive, $at, $part);
        flush();
        usleep(300000);
    }
}

switch ($_GET['cmd'] ?? '') {
    case 'test':
        text_reply(200, 'OK');
        break;
    case 'dl':
        answer_download();
        break;
    default:
        text_reply(400, 'ERROR: unknown command');
}
