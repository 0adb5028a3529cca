<?php
// Only the installer run that placed the work folder may use its scripts. Every script and
// command, asked without the key, with another key, with the key sent as a query parameter,
// after the key's six hours or with a key file dated ahead, answers 403 "FORBIDDEN" and changes
// nothing: no file deleted, no loader folder emptied, no download started, no loader-test.php
// written, nothing told about the server. The key file itself shows nothing when asked for, and
// the right key still works.

declare(strict_types=1);
require __DIR__ . '/lib/ServerTestKit.php';

$kit = new ServerTestKit();
$site = $kit->makeSite('key');
$package = $site['package'];
$work = $site['work'];
$work12 = basename($work);
$key = ServerTestKit::$key;

// What an attacker would like to see changed.
$kit->write("$package/index.php", '<?php echo "the application";');
$kit->write("$package/quarvel/loader.so", 'loader');
$kit->write("$work/loader-test.php", file_get_contents("{$kit->source}/server/loader-test.php"));
$kit->giveToServer("{$kit->scratch}/key");

$base = $kit->serve($site['web']);
$url = $base . $site['workPath'];

$requests = [
    'ping.php?cmd=ping',
    'encoded-test-1.php?cmd=version',
    'encoded-test-2.php?cmd=version',
    'config-test.php?cmd=e',
    'config-test.php?cmd=can-write',
    'config-test.php?cmd=php-version',
    'config-test.php?cmd=get-env-info',
    'config-test.php?cmd=delete-files&paths=index.php:quarvel/loader.so',
    'config-test.php?cmd=empty-loaders-dir',
    'config-test.php?cmd=transfer-loader&domain=downloads.quarvel.com/kdr&work-dir=x&attempt=0&package-folder=shop',
    'config-test.php?cmd=unknown',
    'loader-test.php?cmd=get-env-info',
];
$senders = [
    'no key' => [],
    'an empty key' => ['X-Tessaly-Key: '],
    'another key' => ['X-Tessaly-Key: ' . bin2hex(random_bytes(32))],
    'the key\'s hash' => ['X-Tessaly-Key: ' . hash('sha256', $key)],
];

$snapshot = function () use ($package): array {
    clearstatcache();
    $files = [];
    $walk = function (string $folder) use (&$walk, &$files, $package): void {
        foreach (scandir($folder) as $name) {
            if ($name === '.' || $name === '..') {
                continue;
            }
            $path = "$folder/$name";
            $files[substr($path, strlen($package))] = is_dir($path) ? 'dir' : md5_file($path);
            if (is_dir($path) && !is_link($path)) {
                $walk($path);
            }
        }
    };
    $walk($package);
    ksort($files);
    return $files;
};

$check = function (string $why, array $headers, string $query = '') use ($kit, $url, $requests, $snapshot): void {
    $before = $snapshot();
    $failed = [];
    foreach ($requests as $request) {
        $reply = ServerTestKit::anonymous("$url/$request$query", $headers);
        if ($reply['status'] !== 403 || $reply['body'] !== 'FORBIDDEN') {
            $failed[] = "$request: {$reply['status']} " . substr($reply['body'], 0, 80);
        }
    }
    $kit->check($failed === [], "with $why every script and command answers 403 FORBIDDEN", implode("\n    ", $failed));
    $kit->same($before, $snapshot(), "with $why nothing in the package folder changed");
};

foreach ($senders as $why => $headers) {
    $check($why, $headers);
}
$check('the key in the query', [], '&key=' . $key . '&X-Tessaly-Key=' . $key);

$keyFile = ServerTestKit::anonymous("$url/tessaly-key.php");
$kit->same('', $keyFile['body'], 'the key file shows nothing when asked for');
$kit->lacks($key, implode("\n", $keyFile['headers']) . file_get_contents("$work/tessaly-key.php"), 'the key itself is on the server nowhere');

// The right key works.
$kit->same('pong', ServerTestKit::get("$url/ping.php?cmd=ping"), 'with the key ping answers pong');
$kit->same('NO LOADER', ServerTestKit::get("$url/encoded-test-1.php?cmd=version"), 'with the key the version file answers');
$system = json_decode(ServerTestKit::get("$url/loader-test.php?cmd=get-env-info"), true);
$kit->check(is_array($system) && isset($system['php_version']), 'with the key loader-test.php answers the System Data');

// Six hours after the key file was placed, the key is worth nothing.
touch("$work/tessaly-key.php", time() - 6 * 3600 - 60);
$check('an expired key', ['X-Tessaly-Key: ' . $key]);
touch("$work/tessaly-key.php", time() - 6 * 3600 + 60);
$kit->same('pong', ServerTestKit::get("$url/ping.php?cmd=ping"), 'shortly before the six hours the key still works');

// A key file dated ahead would stay valid for longer than six hours; a little ahead is the
// clock of a file server that runs slightly fast.
touch("$work/tessaly-key.php", time() + 3600);
$check('a key file dated an hour ahead', ['X-Tessaly-Key: ' . $key]);
touch("$work/tessaly-key.php", time() + 30);
$kit->same('pong', ServerTestKit::get("$url/ping.php?cmd=ping"), 'a key file dated half a minute ahead still works');

// Without the key file no key is right.
rename("$work/tessaly-key.php", "$work/tessaly-key.php.away");
$check('no key file on the server', ['X-Tessaly-Key: ' . $key]);
file_put_contents("$work/tessaly-key.php", "<?php return '';\n");
$check('an empty key file', ['X-Tessaly-Key: ']);
