<?php
// delete-files, empty-loaders-dir and the unpacking of transfer-loader while someone swaps a
// folder on the way for a symbolic link to elsewhere (anyone who may write in that folder's
// parent can, and the loader folder is open to others while PHP works in it): nothing outside
// the package folder is deleted or written, whenever the swap happens. The web server runs
// under strace, which holds PHP's deletions (or its look at the loader file's name) for half a
// second, so the swap lands between the script's check of the path and its action.

declare(strict_types=1);
require __DIR__ . '/lib/ServerTestKit.php';

ServerTestKit::requireTool('strace');
ServerTestKit::requireTool('socat');
ServerTestKit::requireTool('openssl');
$kit = new ServerTestKit();
$site = $kit->makeSite('swap');
$package = $site['package'];
$outside = "{$kit->scratch}/swap/outside";
$park = "{$kit->scratch}/swap/park";

// A server whose system calls $calls on the paths $paths (all paths when empty) wait half a
// second.
$serveHeld = function (array $calls, array $paths = []) use ($kit, $site): array {
    $strace = ['strace', '-f', '-qq', '-o', getenv('SWAP_TRACE') ?: '/dev/null'];
    foreach ($paths as $path) {
        array_push($strace, '-P', $path);
    }
    $calls = implode(',', $calls);
    array_push($strace, '-e', "trace=$calls", '-e', "inject=$calls:delay_enter=500000", '--');
    $base = $kit->serve($site['web'], '127.0.0.6', [], [], null, $strace);
    $php = ServerTestKit::descendants($kit->lastPid);
    return [$base . $site['workPath'] . '/config-test.php', (int)end($php)];
};

// Sends a request and answers the connection, whose reply is read later.
$send = function (string $url) {
    $parts = parse_url($url);
    $socket = stream_socket_client("tcp://{$parts['host']}:{$parts['port']}", $errno, $error, 10);
    fwrite($socket, "GET {$parts['path']}?{$parts['query']} HTTP/1.0\r\nHost: {$parts['host']}\r\n"
        . 'X-Tessaly-Key: ' . ServerTestKit::$key . "\r\nConnection: close\r\n\r\n");
    return $socket;
};
$body = function ($socket): string {
    stream_set_timeout($socket, 60);
    $reply = (string)stream_get_contents($socket);
    fclose($socket);
    $split = strpos($reply, "\r\n\r\n");
    return $split === false ? $reply : substr($reply, $split + 4);
};
// Waits until PHP has been stopped in a held system call for a while (strace keeps it in a
// tracing stop for half a second; other stops last microseconds).
$held = function (int $php): bool {
    $since = null;
    for ($i = 0; $i < 3000; $i++) {
        $status = (string)@file_get_contents("/proc/$php/status");
        if (preg_match('/^State:\s+t/m', $status) === 1) {
            $since = $since ?? microtime(true);
            if (microtime(true) - $since > 0.15) {
                return true;
            }
        } else {
            $since = null;
        }
        usleep(5000);
    }
    return false;
};
// Swaps $folder for a link to the outside folder; the real one waits in the park.
$swap = function (string $folder) use ($outside, $park): void {
    rename($folder, "$park/real");
    symlink($outside, $folder);
};
$prepare = function (string $folder, string $name) use ($kit, $outside, $park): void {
    foreach ([$outside, $folder, $park] as $path) {
        ServerTestKit::removeTree($path);
    }
    $kit->write("$outside/$name", 'keep me');
    $kit->write("$folder/$name", 'inside');
    mkdir($park, 0755);
    $kit->giveToServer("{$kit->scratch}/swap");
};

// ---------------------------------------------------------------- deletions

[$script, $php] = $serveHeld(['unlink', 'unlinkat', 'rmdir']);
$cases = [
    // [the folder that is swapped, the request, what happens]
    ["$package/app/sub", 'cmd=delete-files&paths=app/sub/f.txt', 'the folder of a file named in delete-files'],
    ["$package/quarvel/loaders", 'cmd=empty-loaders-dir', 'a folder inside the loader folder during empty-loaders-dir'],
];
foreach ($cases as [$swapped, $query, $what]) {
    $prepare($swapped, 'f.txt');
    $request = $send("$script?$query");
    $kit->check($held($php), "$what: the script reaches its first deletion");
    $swap($swapped);
    $reply = $body($request);

    clearstatcache();
    $kit->check(is_file("$outside/f.txt") && file_get_contents("$outside/f.txt") === 'keep me',
        "$what, swapped for a link: nothing outside is deleted", $reply);
    $kit->check(!file_exists("$park/real/f.txt"), "$what: the file goes from the folder that was checked", $reply);
    unlink($swapped);
}

// ---------------------------------------------------------------- the loader archive's files

// The download site double behind a TLS front, as in transfer_loader_test.php.
$data = "{$kit->scratch}/doubles-data";
mkdir($data, 0755);
$kit->giveToServer($data);
[$ca, $cert, $key] = $kit->makeCertificates('127.0.0.7');
$plain = $kit->serve("{$kit->source}/tests/hosting/www-download", '127.0.0.7', [], ['TESSALY_DOUBLES_DATA' => $data],
    __DIR__ . '/download-router.php');
$host = $kit->tlsFront('127.0.0.7', $plain, $cert, $key);
$kit->write("{$site['work']}/config-test.local.php", "<?php\nreturn ['download_hosts' => [" . var_export($host, true)
    . "], 'download_cafile' => " . var_export($ca, true) . "];\n");

$loader = 'quarvel_loader_lin_x86-64.so';
$swapped = "$package/quarvel/loaders";
// Held: the script's look at the loader file by its full path, or at the file that its data
// waits in before it is renamed into place.
$staged = "{$site['work']}/tmp/.tessaly-member-" . substr(hash('sha256', "quarvel/loaders/$loader"), 0, 16);
[$script, $php] = $serveHeld(['?lstat', '?stat', '?newfstatat', '?statx', '?open', 'openat'], ["$swapped/$loader", $staged]);
$prepare($swapped, $loader);
$request = $send("$script?cmd=transfer-loader&domain=" . rawurlencode("$host/kdr") . '&work-dir=x&attempt=0&package-folder=shop');
$kit->check($held($php), 'transfer-loader reaches the placing of the loader file');
$swap($swapped);
$reply = $body($request);

clearstatcache();
$kit->same('keep me', @file_get_contents("$outside/$loader"), 'the loader folder swapped for a link: nothing outside is written');
$kit->contains('Fake Quarvel loader', (string)@file_get_contents("$park/real/$loader"),
    'the loader file goes into the folder that was checked');
$kit->contains('LOADERS INSTALLED', $reply, 'and the transfer ends');
