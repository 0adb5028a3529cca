<?php
// The maker-site doubles on their own: the loader controller (cmd=test, cmd=dl for a known and
// an unknown platform, the archive's members and digest) and the report endpoint, which stores
// the posted fields whether or not the client percent-encoded them.

declare(strict_types=1);
require __DIR__ . '/lib/ServerTestKit.php';

$kit = new ServerTestKit();
$data = "{$kit->scratch}/doubles-data";
mkdir($data, 0755);
$kit->giveToServer($data);
$hosting = "{$kit->source}/tests/hosting";

// ---------------------------------------------------------------- loader controller

$download = $kit->serve("$hosting/www-download", '127.0.0.6', [], ['TESSALY_DOUBLES_DATA' => $data], __DIR__ . '/download-router.php');
$kit->same('OK', ServerTestKit::get("$download/loader-controller-4.php?cmd=test"), 'cmd=test answers OK');
$kit->same('OK', ServerTestKit::get("$download/kdr/loader-controller-4.php?cmd=test"), 'a host path such as /kdr reaches the controller');

$linux = json_encode(['os' => 'Linux', 'machine' => 'x86_64', 'php_version' => '8.2.7', 'thread_safe' => false]);
$post = function (string $folder, string $body) use ($download): array {
    return ServerTestKit::request("$download$folder/loader-controller-4.php?cmd=dl", 'POST', $body, ['Content-Type: application/json']);
};
$reply = $post('/kdr', $linux);
$kit->same(200, $reply['status'], 'cmd=dl for Linux x86-64 answers');
$kit->same('application/x-gzip', ServerTestKit::header($reply, 'Content-Type'), 'with a gzip archive');
$kit->same(hash('sha256', $reply['body']), ServerTestKit::header($reply, 'X-Tessaly-Sha256'), 'whose SHA-256 is in X-Tessaly-Sha256');

$archive = "{$kit->scratch}/loaders.tar.gz";
file_put_contents($archive, $reply['body']);
exec('tar -tzvf ' . escapeshellarg($archive) . ' 2>&1', $listing, $rc);
$kit->same(0, $rc, 'tar reads the archive', implode("\n", $listing));
$names = array_map(function (string $line): string {
    return (string)preg_replace('/^.*\s(\S+)$/', '$1', $line);
}, $listing);
$kit->same(['quarvel/', 'quarvel/loaders/', 'quarvel/loaders/quarvel_loader_lin_x86-64.so', 'quarvel/README.txt', 'quarvel/loader-wizard.php'],
    $names, 'the members lie below quarvel/');
exec('tar -xzOf ' . escapeshellarg($archive) . ' quarvel/loaders/quarvel_loader_lin_x86-64.so', $loader);
$kit->same('Fake Quarvel loader for PHP 8.2.7 (non-thread-safe) on Linux x86-64.', implode("\n", $loader), 'the loader names the PHP it is for');

$platforms = [
    [json_encode(['os' => 'Linux', 'machine' => 'aarch64']), 'Linux aarch64'],
    [json_encode(['os' => 'Darwin', 'machine' => 'x86_64']), 'Darwin x86_64'],
    [json_encode(['os' => 'Windows NT', 'machine' => 'AMD64']), 'Windows NT amd64'],
];
foreach ($platforms as [$system, $shown]) {
    $reply = $post('/kdr', $system);
    $kit->same("ERROR: LOADERS NOT AVAILABLE for $shown", $reply['body'], "no loader for $shown");
}
$kit->contains('ERROR:', $post('/kdr', 'not json')['body'], 'a request without System Data is refused with ERROR:');
$kit->same(405, ServerTestKit::request("$download/kdr/loader-controller-4.php?cmd=dl")['status'], 'cmd=dl wants a POST');
$kit->contains('ERROR:', ServerTestKit::get("$download/loader-controller-4.php?cmd=nothing"), 'an unknown command is refused');

$records = glob("$data/loader-controller/*.json") ?: [];
$kit->check(count($records) >= 5, 'each cmd=dl request is recorded');
$first = json_decode((string)file_get_contents($records[0]), true);
$kit->same($linux, $first['system_data'] ?? null, 'the record holds the System Data as posted');

// ---------------------------------------------------------------- report endpoint

$report = $kit->serve("$hosting/www-report", '127.0.0.6', [], ['TESSALY_DOUBLES_DATA' => $data]);
$mailer = "$report/kdr/mailer.php";
$fields = [
    'name' => 'Ada Lovelace',
    'email' => 'ada@example.com',
    'tel' => '+44 20 1234',
    'msg' => 'Upload failed: 550 Permission denied',
    'log' => "[2024/01/02 03:04:05] Connecting to ftp://host/\n[2024/01/02 03:04:06] a=1&b=2 passed through\n",
    'package-name' => 'Demo Notes',
];
// The body as the installer builds it: keys in order, "manufacturer" keys without "=".
$body = function (bool $encode) use ($fields): string {
    $value = function (string $text) use ($encode): string {
        return $encode ? rawurlencode($text) : $text;
    };
    $parts = [];
    foreach ($fields as $key => $text) {
        $parts[] = $key . '=' . $value($text);
    }
    return implode('&', $parts) . '&manufacturer' . $value('not set') . '&manufacturer-email' . $value('support@example.com') . '&';
};
foreach (['percent-encoded' => true, 'sent raw' => false] as $how => $encode) {
    $before = glob("$data/reports/*.json") ?: [];
    $reply = ServerTestKit::request($mailer, 'POST', $body($encode), ['Content-Type: application/x-www-form-urlencoded']);
    $kit->same('OK', $reply['body'], "a report $how is answered with exactly OK");
    $stored = array_values(array_diff(glob("$data/reports/*.json") ?: [], $before));
    $kit->same(1, count($stored), "a report $how is stored once");
    $saved = json_decode((string)@file_get_contents($stored[0] ?? ''), true) ?? [];
    $kit->same($body($encode), $saved['raw'] ?? null, "$how: the raw body is kept");
    $expected = $fields + ['manufacturer' => 'not set', 'manufacturer-email' => 'support@example.com'];
    $kit->same($expected, $saved['fields'] ?? null, "$how: every field arrives whole");
}
$kit->same(405, ServerTestKit::request($mailer)['status'], 'the endpoint wants a POST');

// Without a place to store reports the double must not claim success.
$nowhere = $kit->serve("$hosting/www-report", '127.0.0.6', [], ['TESSALY_DOUBLES_DATA' => "{$kit->scratch}/no-such-folder"]);
$reply = ServerTestKit::request("$nowhere/kdr/mailer.php", 'POST', $body(true));
$kit->check($reply['body'] !== 'OK' && $reply['status'] === 500, 'a report that cannot be stored is not answered OK');
