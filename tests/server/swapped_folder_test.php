<?php
// delete-files and empty-loaders-dir while someone swaps a folder on the way for a symbolic link
// to elsewhere (anyone who may write in that folder's parent can, and the loader folder is open
// to others while PHP works in it): nothing outside the package folder is deleted, whenever the
// swap happens. The web server runs under strace, which holds every unlink and rmdir of PHP for
// a second, so the swap lands between the script's last look at the path and its deletion.

declare(strict_types=1);
require __DIR__ . '/lib/ServerTestKit.php';

ServerTestKit::requireTool('strace');
$kit = new ServerTestKit();
$site = $kit->makeSite('swap');
$package = $site['package'];
$outside = "{$kit->scratch}/swap/outside";
$park = "{$kit->scratch}/swap/park";

$held = ['strace', '-f', '-qq', '-o', '/dev/null', '-e', 'trace=unlink,unlinkat,rmdir',
    '-e', 'inject=unlink,unlinkat,rmdir:delay_enter=1000000', '--'];
$base = $kit->serve($site['web'], '127.0.0.6', [], [], null, $held);
$script = $base . $site['workPath'] . '/config-test.php';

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

$cases = [
    // [the folder that is swapped, the request, what happens]
    ["$package/app/sub", 'cmd=delete-files&paths=app/sub/f.txt', 'the folder of a file named in delete-files'],
    ["$package/quarvel/loaders", 'cmd=empty-loaders-dir', 'a folder inside the loader folder during empty-loaders-dir'],
];
foreach ($cases as [$swapped, $query, $what]) {
    foreach ([$outside, $swapped, $park] as $folder) {
        ServerTestKit::removeTree($folder);
    }
    $kit->write("$outside/f.txt", 'keep me');
    $kit->write("$swapped/f.txt", 'inside');
    mkdir($park, 0755);
    $kit->giveToServer("{$kit->scratch}/swap");

    $request = $send("$script?$query");
    // The script has looked at the path and waits in its first deletion.
    usleep(400000);
    rename($swapped, "$park/real");
    symlink($outside, $swapped);
    $reply = $body($request);

    clearstatcache();
    $kit->check(is_file("$outside/f.txt"), "$what, swapped for a link: nothing outside is deleted", $reply);
    // Which also shows that the swap came after the script's look at the path.
    $kit->check(!file_exists("$park/real/f.txt"), "$what: the file goes from the folder that was checked", $reply);
    unlink($swapped);
}
